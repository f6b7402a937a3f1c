// The settings form on a screen: a virtual X server shows it as real widgets, a person's keys and clicks
// reach it through the server, and the component's message boxes are shown and answered there too.
#include "com/formsScreen.h"
#include "componentFixture.h"
#include "frmConfigKardeno.h"
#include "gui/gui.h"
#include "plat/clock.h"
#include "plat/ini.h"
#include "plat/msgbox.h"
#include "xvfbServer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <cctype>
#include <future>
#include <sys/stat.h>

// Tk draws its fonts through fontconfig, which keeps a cache allocated to the end of the process.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this hook by its exact name, hence the C linkage and the visible symbol.
    // The pattern covers leaks whose stack passes through fontconfig; others are still reported.
    return "leak:libfontconfig.so\n";
}

using namespace cqctltest;

namespace {

// The form's save question bears the same caption as the form, so the tests look for both under
// it.
const char* const kCaption = cqctl::frmConfigKardeno::kCaption;

// A corner and a size in pixels, unlike gui::Rect, which holds four edges.
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
};

// The call that shows the form holds the test's thread until the form closes, so the clicks and
// keys come from a second thread, which finds the windows by title and the controls by position.
// The component talks to a recording control in place of a scanner, and the tests read the calls
// it noted.
class FormOnScreen : public ::testing::Test, public Component {
  protected:
    void SetUp() override {
        std::string why;
        x = cqtest::XvfbServer::shared(&why);
        if (!x) GTEST_SKIP() << "no virtual X server, the form on the screen is not tested: " << why;
        // The display has to be chosen before Tk is asked whether it can show anything.
        x->showHere();
        ASSERT_TRUE(com::forms::screen::available()) << "Tk does not show on " << x->name();
        ASSERT_EQ(callEntry(tellerLibrary(), "DllRegisterServer"), com::kOk);
        // The recording control is selected and its notes emptied before the component is created,
        // so the calls made at creation belong to this test.
        ASSERT_TRUE(selectRecordingControl());
        teller().reset();
        reader = createComunica();
        ASSERT_TRUE(reader);
    }
    void TearDown() override {
        // TearDown also runs after SetUp has skipped or failed, when there may be no reader yet.
        if (reader) release(reader);
        closeConnections();
    }

    // A top-level window whose title (in UTF-8) is the text; 0 when none is viewable.
    unsigned long windowTitled(const std::string& title) {
        // Looks just at the direct children of the root window, where top-level windows lie when
        // no window manager wraps them in frames.
        Display* d = x->display();
        Atom utf8 = XInternAtom(d, "UTF8_STRING", False), netName = XInternAtom(d, "_NET_WM_NAME", False);
        ::Window root, parent, *children = nullptr;
        unsigned n = 0;
        unsigned long found = 0;
        if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) return 0;
        for (unsigned i = 0; i < n && !found; ++i) {
            Atom type;
            int format;
            unsigned long items, after;
            unsigned char* data = nullptr;
            // The length is counted in units of four bytes, so up to 4096 bytes of title are read.
            // A window without the property still gives Success, but with null data. Xlib puts a
            // zero byte after the data, so it can be compared as a C string.
            if (XGetWindowProperty(d, children[i], netName, 0, 1024, False, utf8, &type, &format, &items, &after,
                                   &data) == Success &&
                data) {
                if (title == reinterpret_cast<char*>(data) && x->viewable(children[i])) found = children[i];
                XFree(data);
            }
        }
        if (children) XFree(children);
        return found;
    }
    // The window of that title once it is shown; 0 when it never is.
    unsigned long waitForWindow(const std::string& title) {
        unsigned long w = 0;
        // 4000 tries 5 ms apart wait about twenty seconds before giving up.
        for (int i = 0; i < 4000 && !w; ++i, plat::sleepMs(5))
            w = windowTitled(title);
        return w;
    }
    // Whether a viewable window of exactly that rectangle (relative to the form) lies in the form.
    bool shownIn(unsigned long w, const Rect& form, const Rect& r) {
        ::Window root, parent, *children = nullptr;
        unsigned n = 0;
        bool found = false;
        if (!XQueryTree(x->display(), w, &root, &parent, &children, &n)) return false;
        for (unsigned i = 0; i < n && !found; ++i) {
            Rect c = rectOf(children[i]);
            // Both rectangles are in root coordinates, so the form's corner is taken off first:
            // with the form at 100,50, a control placed at 230,61 must lie at 330,111. A child
            // that does not match is searched in turn, since the controls may sit inside frames.
            found = (c.x - form.x == r.x && c.y - form.y == r.y && c.width == r.width && c.height == r.height &&
                     x->viewable(children[i])) ||
                    shownIn(children[i], form, r);
        }
        if (children) XFree(children);
        return found;
    }
    Rect rectOf(unsigned long w) {
        XWindowAttributes a{};
        ::Window child;
        Rect r;
        // The position among the attributes is relative to the parent window, so the window's own
        // 0,0 is translated to the root instead.
        if (XGetWindowAttributes(x->display(), w, &a) &&
            XTranslateCoordinates(x->display(), w, DefaultRootWindow(x->display()), 0, 0, &r.x, &r.y, &child)) {
            r.width = a.width;
            r.height = a.height;
        }
        return r;
    }
    // Clicks the middle of a control once its widget is on the screen, from its place in the form.
    bool clickControl(unsigned long form, const char* name) {
        // Positions count from the form's corner. Where there is a sum, the first term is the
        // offset of the group around the control: txtAncho lies at 10 + 220, 8 + 53, that is
        // 230,61. If the form's layout changes, these numbers must follow, or the control is never
        // found.
        static const std::map<std::string, Rect> places = {
            {"txtAncho", {10 + 220, 8 + 53, 70, 24}},  {"txtAlto", {10 + 220, 8 + 82, 70, 24}},
            {"cmdGuardar", {420, 442, 110, 30}},       {"cmdOK", {540, 442, 110, 30}},
            {"cmdSelDirectorio", {10 + 592, 314 + 54, 34, 24}},
        };
        // A name that is not in the table throws std::out_of_range.
        const Rect& p = places.at(name);
        // The form's place is read once, before the wait, so the form must not move until the
        // click.
        Rect f = rectOf(form);
        bool shown = false;
        for (int i = 0; i < 4000 && !(shown = shownIn(form, f, p)); ++i)
            plat::sleepMs(5);
        if (!shown) return false;
        // For cmdGuardar this is 420 + 55, 442 + 15: the point 475,457 from the form's corner.
        x->click(f.x + p.x + p.width / 2, f.y + p.y + p.height / 2);
        return true;
    }
    void type(const std::string& text) {
        for (char c : text) {
            // Letters and digits are their own key names, but punctuation needs the name X gives
            // it. Text with another sign needs an entry here first.
            static const std::map<char, const char*> names = {{'/', "slash"}, {'-', "minus"}, {'.', "period"}};
            if (auto it = names.find(c); it != names.end())
                x->key(it->second);
            else
                x->key(std::string(1, c).c_str(), std::isupper(static_cast<unsigned char>(c)) != 0);
        }
    }
    // Clears a box that has the focus: to its end, then back over what it holds.
    void clear(size_t characters) {
        // The count has to cover what the box holds, or the start of the old value stays in front
        // of the text typed next.
        x->key("End");
        for (size_t i = 0; i < characters; ++i)
            x->key("BackSpace");
    }
    void shoot(unsigned long w, const std::string& what) {
        ::mkdir("screenshots", 0755);
        // The folder is relative to the working directory; one left by an earlier run is used
        // again.
        cqtest::XvfbServer::savePng(x->grabWindow(w), "screenshots/" + what + ".png");
    }
    // Presses a button of the message box of that caption that the component shows now.
    bool answerBox(const char* caption, int button, const std::string& shot = {}) {
        gui::Hwnd box = nullptr;
        for (int i = 0; i < 4000 && !box; ++i, plat::sleepMs(5))
            box = gui::findWindowByTitle(caption);
        // The box can be found before it is drawn, so the picture and the click wait until it has
        // been presented.
        if (!box || !gui::waitPresented(box)) return false;
        if (!shot.empty()) {
            ::mkdir("screenshots", 0755);
            const gui::Rect r = gui::windowRect(box);
            cqtest::XvfbServer::savePng(x->grab(r.left, r.top, r.right - r.left, r.bottom - r.top),
                                        "screenshots/" + shot + ".png");
        }
        gui::Hwnd item = gui::dialogItem(box, button);
        if (!item) return false;
        const gui::Rect r = gui::windowRect(box), c = gui::windowRect(item);
        // The button's rectangle is relative to the box, so the box's corner is added to reach the
        // screen point of its middle.
        x->click(r.left + (c.left + c.right) / 2, r.top + (c.top + c.bottom) / 2);
        return gui::presenterSync();
    }
    // Shows the form while the person's actions run beside it; what they found. A person who finds the
    // form not as expected closes it, so that the test ends.
    std::string show(const std::function<std::string()>& person) {
        // Started before the form is shown, because the call below does not return while the form
        // is open. The person therefore has to wait for the window first.
        auto acting = std::async(std::launch::async, [&] {
            std::string found = person();
            // An empty text means that all went as expected. Otherwise the form is closed from
            // here, or the call showing it would go on waiting.
            if (!found.empty())
                if (unsigned long form = windowTitled(kCaption)) x->closeWindow(form);
            return found;
        });
        com::call(reader.get(), cqctl::dispid::MostrarConfiguracion);
        // These sixty seconds start once the form has closed, so they cover just what the person
        // still has to finish.
        if (acting.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return "the person is still acting";
        return acting.get();
    }

    cqtest::XvfbServer* x = nullptr;
    com::ComPtr<com::Dispatch> reader;
};

TEST_F(FormOnScreen, AValueTypedAndAceptarSavedWithYesReachConfigIni) {
    std::string found = show([&]() -> std::string {
        unsigned long form = waitForWindow(kCaption);
        if (!form) return "the form never mapped";
        Rect r = rectOf(form);
        // The positions in clickControl are measured on a form of this size, so another size is
        // reported before any click.
        if (r.width != 660 || r.height != 482) return "the form is " + std::to_string(r.width) + "x" + std::to_string(r.height);
        // The click also gives the box the focus, which the keys that follow need.
        if (!clickControl(form, "txtAncho")) return "no width box";
        shoot(form, "form-shown");
        clear(3);
        type("215");
        if (!clickControl(form, "cmdGuardar")) return "no Aceptar";
        if (!answerBox(kCaption, plat::IDYES, "form-save-question")) return "no save question to answer";
        return "";
    });
    EXPECT_EQ(found, "");
    EXPECT_EQ(plat::ini::File::load(configPath()).find("Kardeno", "Ancho"), "215");
    std::vector<std::string> calls = teller().calls();
    // Guards the step back by two from the end below.
    ASSERT_GE(calls.size(), 2u);
    // Once the form has closed, reading is enabled and then started, in that order.
    EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
              (std::vector<std::string>{"ReadingEnabled = True", "StartReading()"}));
}

TEST_F(FormOnScreen, TheSaveQuestionAnsweredNoOrCancelarWriteNothing) {
    const std::string before = dir.read("Config.ini");
    struct Case {
        const char* button;
        int answer;
    };
    // Two ways to drop the change: Aceptar with its question answered No, and Cancelar, which is
    // cmdOK, with its question answered Yes. Each types 99 as the height, which must not reach the
    // file.
    for (const Case& c : {Case{"cmdGuardar", plat::IDNO}, Case{"cmdOK", plat::IDYES}}) {
        std::string found = show([&]() -> std::string {
            unsigned long form = waitForWindow(kCaption);
            if (!form) return "the form never mapped";
            if (!clickControl(form, "txtAlto")) return "no height box";
            clear(3);
            type("99");
            if (!clickControl(form, c.button)) return std::string("no ") + c.button;
            if (!answerBox(kCaption, c.answer)) return "no question to answer";
            return "";
        });
        EXPECT_EQ(found, "") << c.button;
        EXPECT_EQ(dir.read("Config.ini"), before) << c.button;
        std::vector<std::string> calls = teller().calls();
        EXPECT_EQ(calls.back(), "StartReading()") << c.button << ": reading resumes";
    }
}

TEST_F(FormOnScreen, TheFolderButtonBrowsesOnTheScreen) {
    // The path is typed key by key, so it has to keep to the signs that type() can spell.
    const std::string folder = dir.file("elegida");
    ::mkdir(folder.c_str(), 0755);
    std::string found = show([&]() -> std::string {
        unsigned long form = waitForWindow(kCaption);
        if (!form) return "the form never mapped";
        if (!clickControl(form, "cmdSelDirectorio")) return "no folder button";
        unsigned long browser = waitForWindow("Seleccione el directorio donde guardar las imágenes.");
        if (!browser) return "the folder browser never mapped";
        shoot(browser, "folder-browser");
        // Keys go where the pointer is when no window manager gives the focus.
        Rect b = rectOf(browser);
        x->moveTo(b.x + b.width / 2, b.y + b.height / 2);
        // The selection takes the typed folder; Enter goes into it, Enter again chooses it.
        type(folder);
        x->key("Return");
        x->key("Return");
        // Aceptar is clicked once the browser has gone, as the form cannot take the click while
        // the browser is still open over it.
        for (int i = 0; i < 4000 && windowTitled("Seleccione el directorio donde guardar las imágenes."); ++i)
            plat::sleepMs(5);
        if (!clickControl(form, "cmdGuardar")) return "no Aceptar";
        if (!answerBox(kCaption, plat::IDYES)) return "no save question to answer";
        return "";
    });
    EXPECT_EQ(found, "");
    // The folder shows up in the file only if the browser handed it to the form and the form then
    // saved it.
    EXPECT_EQ(plat::ini::File::load(configPath()).find("Kardeno", "DirectorioImg"), folder);
}

TEST_F(FormOnScreen, AHandledScannerErrorIsShownAndAnsweredOnTheScreen) {
    // The person waits for the box before the error is raised, since readerError may not return
    // until the box is answered.
    auto person = std::async(std::launch::async, [&] {
        return answerBox("Lectora de Cheques", plat::IDOK, "jam-message-box");
    });
    // The count before the error marks where the calls that answer it begin; those of the
    // component's start are left out.
    size_t from = teller().calls().size();
    teller().newest()->readerError(1024);
    ASSERT_EQ(person.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_TRUE(person.get());
    std::vector<std::string> calls = teller().calls();
    std::vector<std::string> after(calls.begin() + long(from), calls.end());
    // Four calls at least, so that the third can be looked at below.
    ASSERT_GE(after.size(), 4u);
    EXPECT_EQ(after[2], "ResetReader(1)") << "the recovery follows the box";
    EXPECT_EQ(after.back(), "FinishDocument()");
}

} // namespace
