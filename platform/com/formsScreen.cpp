/*
 * Shows a form as a Tk window and keeps its widgets in step with the form's model until it hides
 * or unloads. showModal builds the widgets, sends them the model's state and then runs Tk's event
 * loop. A widget reports an action through the Tcl command cqForm with its control's index;
 * formCommand hands it to the innermost form's control and marks the form dirty, and the loop then
 * refreshes it. That index also names the widget and its saved state, so the list of controls must
 * keep its order while the form is shown. Each thread has its own interpreter and stack of shown
 * forms.
 */
#include "com/formsScreen.h"

#include "com/forms.h"
#include "com/messageLoop.h"
#include "com/vb.h"
#include "plat/msgbox.h"
#include "plat/settings.h"
#include "plat/tclLibrary.h"

#include <cctype>
#include <cstdlib>
#include <dlfcn.h>
#include <map>
#include <vector>

namespace com::forms::screen {
namespace {

void trace(const std::string& line) {
    plat::trace(line.c_str());
}

// A Tcl word that stands for the text exactly: every character that means something to Tcl is escaped.
std::string word(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        unsigned char b = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (b < 0x20) {
            continue; // no control character reaches a widget
        } else if (b < 0x80 && !std::isalnum(b)) {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    // An empty text still has to be a word, or the script would lose an argument and the next one
    // would take its place.
    return out.empty() ? "{}" : out;
}

// One form on the screen.
struct Shown {
    Form* form = nullptr;
    std::string top;
    // These belong to the form and die when it unloads, so gone must be tested before one is used.
    std::vector<Control*> controls;
    struct State {
        // Starting values that no control can report (a list index is never below -1), so the
        // first refresh sends every property.
        int enabled = -1, index = -2, value = -1, highlighted = -1;
        std::string text;
        bool textKnown = false;
    };
    std::vector<State> state;
    std::map<std::string, std::string> groups; // the selected option of each group, as shown
    bool dirty = true;
    bool gone = false; // the form unloaded: its controls no longer exist
};

struct Tk {
    bool tried = false;
    bool ok = false;
    const TclLibrary* t = nullptr;
    Tcl_Interp* interp = nullptr;
    // Points at locals of the showModal calls still running; each call removes its own entry
    // before it returns.
    std::vector<Shown*> shown; // innermost last
    int nextForm = 0;
    int messageHandlers = 0;

    // On failure the result receives Tcl's error message, so a caller must test the return value
    // before using the text.
    bool eval(const std::string& script, std::string* result = nullptr) {
        int r = t->Eval(interp, script.c_str());
        if (result) *result = t->GetStringResult(interp);
        if (r != TCL_OK) {
            trace(std::string("E\tformsScreen\t") + t->GetStringResult(interp) + " in: " + script.substr(0, 200));
            return false;
        }
        return true;
    }
};

Tk& tk();

int formCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]);

// Tk's own X connection may be used beside the window services' presenter thread: Xlib must know of
// threads before the first connection opens.
void xlibThreads() {
    if (void* x = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL))
        if (auto init = reinterpret_cast<int (*)()>(::dlsym(x, "XInitThreads"))) init();
}

// cqSetEntry switches validation off while it writes, or a text coming from the model would return
// as a person's edit. It also makes the entry normal for that time, since a disabled entry ignores
// insert and delete.
const char* const kProcs = R"TCL(
wm withdraw .
font create cqBold {*}[font actual TkDefaultFont] -weight bold
proc cqTip {w text} {
    bind $w <Enter> [list after 600 [list cqTipShow $w $text]]
    bind $w <Leave> {after cancel [after info]; destroy .cqtip}
    bind $w <ButtonPress> {after cancel [after info]; destroy .cqtip}
}
proc cqTipShow {w text} {
    destroy .cqtip
    if {![winfo exists $w]} return
    toplevel .cqtip -bd 1 -bg black
    wm overrideredirect .cqtip 1
    pack [label .cqtip.l -text $text -bg lightyellow -padx 3]
    wm geometry .cqtip +[expr {[winfo rootx $w] + 8}]+[expr {[winfo rooty $w] + [winfo height $w] + 2}]
}
proc cqSetEntry {w text} {
    set v [$w cget -validate]
    $w configure -validate none
    set s [$w cget -state]
    $w configure -state normal
    $w delete 0 end
    $w insert 0 $text
    $w configure -state $s -validate $v
}
)TCL";

bool start(Tk& s) {
    if (!plat::screenWanted()) return false;
    xlibThreads();
    s.t = plat::tcl::load(true);
    if (!s.t) return false;
    s.interp = s.t->CreateInterp();
    if (!s.interp) return false;
    // The error text belongs to the interpreter, so it is traced before the interpreter is
    // deleted.
    if (s.t->Init(s.interp) != TCL_OK || s.t->TkInit(s.interp) != TCL_OK) {
        trace(std::string("W\tformsScreen\tno screen: ") + s.t->GetStringResult(s.interp));
        s.t->DeleteInterp(s.interp);
        s.interp = nullptr;
        return false;
    }
    s.t->CreateCommand(s.interp, "cqForm", &formCommand, nullptr, nullptr);
    if (!s.eval(kProcs)) return false;
    return true;
}

Tk& tk() {
    thread_local Tk s;
    if (!s.tried) {
        // Set before the attempt, so a thread without a screen tries only once and later calls get
        // the same answer.
        s.tried = true;
        s.ok = start(s);
    }
    return s;
}

std::string path(const Shown& sh, size_t i) {
    return sh.top + ".c" + std::to_string(i);
}

Control* containerOf(const Shown& sh, const Control& c) {
    if (c.place.in.empty()) return nullptr;
    return sh.form->find(c.place.in);
}

// The widgets are all children of the window, not of their frames, so the offsets of the enclosing
// frames are added up: a control at left 10 in a frame at left 20 is placed at x 30. The guard
// stops the walk if frames name each other in a circle.
void absolute(const Shown& sh, const Control& c, int& x, int& y) {
    x = c.place.left;
    y = c.place.top;
    int guard = 0;
    for (Control* in = containerOf(sh, c); in && guard < 16; in = containerOf(sh, *in), ++guard) {
        x += in->place.left;
        y += in->place.top;
    }
}

// "&Aceptar": the text without the mark, and the position of the marked letter (-1: none).
std::string withoutMnemonic(const std::string& caption, int& underline) {
    // A doubled mark gives one plain & and a mark at the very end stays as text. "R&&D &Go"
    // becomes "R&D Go" with underline 4, counted in the text already cleaned. If several letters
    // are marked, the last one counts.
    underline = -1;
    std::string out;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size()) {
            if (caption[i + 1] == '&') {
                out += '&';
                ++i;
                continue;
            }
            underline = int(vb::length(out));
            continue;
        }
        out += caption[i];
    }
    return out;
}

std::string buttonCaption(Control& c) {
    if (auto* b = dynamic_cast<CommandButton*>(&c)) return b->caption;
    if (auto* b = dynamic_cast<ButtonX*>(&c)) return b->caption();
    return {};
}

void create(Tk& s, Shown& sh) {
    std::string top = sh.top;
    s.eval("toplevel " + top + " -width " + std::to_string(sh.form->width) + " -height " +
           std::to_string(sh.form->height));
    // Hidden while it is built; showModal brings it up once it is filled and placed.
    s.eval("wm withdraw " + top);
    s.eval("wm title " + top + " " + word(sh.form->caption()));
    s.eval("wm resizable " + top + " 0 0");
    // The close box asks the form instead of letting Tk destroy the window, because the form may
    // cancel the unload.
    s.eval("wm protocol " + top + " WM_DELETE_WINDOW {cqForm close}");
    // Tk stacks later siblings above earlier ones, so a frame has to come before the controls that
    // stand inside it. A hidden control gets no widget but keeps its index.
    for (size_t i = 0; i < sh.controls.size(); ++i) {
        Control& c = *sh.controls[i];
        if (!c.visible) continue;
        const std::string w = path(sh, i), n = std::to_string(i);
        if (auto* f = dynamic_cast<Frame*>(&c)) {
            s.eval("labelframe " + w + " -text " + word(f->caption));
        } else if (auto* l = dynamic_cast<Label*>(&c)) {
            s.eval("label " + w + " -anchor w -text " + word(l->caption));
        } else if (dynamic_cast<TextBox*>(&c)) {
            // Tk fills in %d (1 insert, 0 delete), %S (the text inserted or deleted) and %P (the
            // text as it would become), and makes the edit only if cqForm answers 1.
            s.eval("entry " + w + " -validate key -validatecommand {cqForm edit " + n + " %d %S %P}");
        } else if (auto* cb = dynamic_cast<ComboBox*>(&c)) {
            std::string items;
            for (const std::string& item : cb->items())
                items += " " + word(item);
            s.eval("ttk::combobox " + w + " -state readonly -values [list" + items + "]");
            // The braces delay the bracketed command until the event fires, so it reads the new
            // choice and not the one at binding time.
            s.eval("bind " + w + " <<ComboboxSelected>> {cqForm choose " + n + " [" + w + " current]}");
        } else if (auto* ch = dynamic_cast<CheckBox*>(&c)) {
            s.eval("checkbutton " + w + " -anchor w -text " + word(ch->caption) + " -variable ::cqValue(" + n +
                   ") -command {cqForm click " + n + "}");
        } else if (auto* o = dynamic_cast<OptionButton*>(&c)) {
            // The button's value is its control index; refresh selects it by writing that same
            // number to the group's variable.
            s.eval("radiobutton " + w + " -anchor w -text " + word(o->caption) + " -variable ::cqGroup(" +
                   word(o->group) + ") -value " + n + " -command {cqForm click " + n + "}");
        } else if (dynamic_cast<CommandButton*>(&c) || dynamic_cast<ButtonX*>(&c)) {
            int underline = -1;
            std::string text = withoutMnemonic(buttonCaption(c), underline);
            s.eval("button " + w + " -text " + word(text) + " -underline " + std::to_string(underline) +
                   " -command {cqForm click " + n + "}");
            if (underline >= 0) {
                std::string letter = vb::mid(text, underline + 1, 1);
                // Tk tells the two cases of a letter apart, so both are bound. A marked letter
                // outside ASCII is underlined but gets no Alt key.
                if (letter.size() == 1 && std::isalpha(static_cast<unsigned char>(letter[0])))
                    for (char k : {char(std::tolower(letter[0])), char(std::toupper(letter[0]))})
                        s.eval("bind " + top + " <Alt-" + std::string(1, k) + "> {cqForm click " + n + "}");
            }
        } else {
            continue;
        }
        int x = 0, y = 0;
        absolute(sh, c, x, y);
        s.eval("place " + w + " -x " + std::to_string(x) + " -y " + std::to_string(y) + " -width " +
               std::to_string(c.place.width) + " -height " + std::to_string(c.place.height));
        if (!c.toolTip.empty()) s.eval("cqTip " + w + " " + word(c.toolTip));
    }
}

// The widgets show the model again; only what changed is sent.
void refresh(Tk& s, Shown& sh) {
    // Cleared before the work, so a mark made during it leads to another pass.
    sh.dirty = false;
    if (sh.gone) return;
    for (size_t i = 0; i < sh.controls.size(); ++i) {
        Control& c = *sh.controls[i];
        if (!c.visible) continue;
        Shown::State& st = sh.state[i];
        const std::string w = path(sh, i), n = std::to_string(i);
        if (int on = c.enabled() ? 1 : 0; on != st.enabled) {
            st.enabled = on;
            // A labelframe has no -state option, so a disabled frame is shown by greying its
            // caption.
            if (dynamic_cast<Frame*>(&c))
                s.eval(w + " configure -fg " + (on ? "black" : "gray55"));
            else if (dynamic_cast<ComboBox*>(&c))
                s.eval(w + " configure -state " + (on ? "readonly" : "disabled"));
            else
                s.eval(w + " configure -state " + (on ? "normal" : "disabled"));
        }
        if (auto* t = dynamic_cast<TextBox*>(&c)) {
            if (!st.textKnown || st.text != t->text()) {
                std::string now;
                // After typing, the entry usually holds the model's text already. Rewriting it
                // would move the insertion cursor, so it is written only when the two differ.
                s.eval(w + " get", &now);
                if (now != t->text()) s.eval("cqSetEntry " + w + " " + word(t->text()));
                st.text = t->text();
                st.textKnown = true;
            }
        } else if (auto* cb = dynamic_cast<ComboBox*>(&c)) {
            // With nothing chosen the index stays -1 while the free text may change, so the text
            // is compared as well.
            if (cb->listIndex() != st.index || (cb->listIndex() < 0 && cb->text() != st.text)) {
                st.index = cb->listIndex();
                st.text = cb->text();
                if (st.index >= 0)
                    s.eval(w + " current " + std::to_string(st.index));
                else
                    s.eval(w + " set " + word(st.text));
            }
        } else if (auto* ch = dynamic_cast<CheckBox*>(&c)) {
            if (ch->value() != st.value) {
                st.value = ch->value();
                s.eval("set ::cqValue(" + n + ") " + std::to_string(st.value));
            }
        } else if (auto* b = dynamic_cast<ButtonX*>(&c)) {
            if (int h = b->highlighted() ? 1 : 0; h != st.highlighted) {
                st.highlighted = h;
                s.eval(w + " configure -default " + (h ? "active -font cqBold" : "normal -font TkDefaultFont"));
            }
        }
    }
    // Each group of option buttons shows the one the model selected, or none.
    std::map<std::string, std::string> groups;
    for (size_t i = 0; i < sh.controls.size(); ++i)
        if (auto* o = dynamic_cast<OptionButton*>(sh.controls[i]); o && o->visible) {
            // Makes an entry even when no option is selected; the empty value then matches no
            // button and clears the group.
            std::string& selected = groups[o->group];
            if (o->value()) selected = std::to_string(i);
        }
    for (const auto& [group, selected] : groups)
        if (auto it = sh.groups.find(group); it == sh.groups.end() || it->second != selected) {
            sh.groups[group] = selected;
            s.eval("set ::cqGroup(" + word(group) + ") " + word(selected));
        }
}

// A person's action on a control: it runs as the control's own, and a failure ends only that handler.
template <class F> void act(Shown& sh, const char* what, F&& f) {
    // Exceptions stop here because the callers above are Tcl's C functions, which they must not
    // cross.
    try {
        f();
    } catch (const Error& e) {
        trace(std::string("W\tformsScreen\t") + what + ": " + std::to_string(e.number()) + " " + e.description());
    } catch (const std::exception& e) {
        trace(std::string("E\tformsScreen\t") + what + ": " + e.what());
    }
    // Marked after a failure too, since the handler may have changed the model before it failed.
    sh.dirty = true;
    if (!sh.form->loaded()) sh.gone = true;
}

// A typed or pasted text as the box's key handler and length limit allow it.
bool allowEdit(TextBox& box, int action, std::string_view inserted, std::string_view proposed) {
    if (action == 1) {
        // Goes character by character: bytes of the form 10xxxxxx continue the one before. The two
        // bytes of é make one step and reach the key handler as 255, like every character outside
        // ASCII.
        for (size_t i = 0; i < inserted.size();) {
            unsigned char b = static_cast<unsigned char>(inserted[i]);
            size_t n = 1;
            if (b >= 0x80)
                while (i + n < inserted.size() && (static_cast<unsigned char>(inserted[i + n]) & 0xC0) == 0x80)
                    ++n;
            int16_t k = b < 0x80 ? int16_t(b) : int16_t(255);
            int16_t before = k;
            if (box.onKeyPress) box.onKeyPress(k);
            // The entry can only take or refuse an insertion whole, so one key swallowed or
            // changed by the handler refuses the entire paste.
            if (k == 0 || k != before) return false;
            if (k == 10 || k == 13) return false;
            i += n;
        }
        // The limit applies to the whole resulting text, not to the inserted part. Deletions skip
        // both the key handler and the limit.
        if (box.maxLength && vb::length(proposed) > box.maxLength) return false;
    }
    if (action == 0 || action == 1) box.setText(proposed);
    return true;
}

int formCommand(ClientData, Tcl_Interp* interp, int argc, const char* argv[]) {
    Tk& s = tk();
    if (s.shown.empty() || argc < 2) return TCL_OK;
    // Only the innermost form is acted on; those below wait for it to close.
    Shown& sh = *s.shown.back();
    if (sh.gone) return TCL_OK;
    std::string op = argv[1];
    if (op == "close") {
        act(sh, "close", [&] { sh.form->closeFromTitleBar(); });
        return TCL_OK;
    }
    if (argc < 3) return TCL_OK;
    size_t i = std::strtoul(argv[2], nullptr, 10);
    if (i >= sh.controls.size()) return TCL_OK;
    Control& c = *sh.controls[i];
    if (op == "click") {
        act(sh, "click", [&] { c.click(); });
    } else if (op == "choose" && argc >= 4) {
        int index = std::atoi(argv[3]);
        act(sh, "choose", [&] { c.choose(index); });
    } else if (op == "edit" && argc >= 6) {
        auto* box = dynamic_cast<TextBox*>(&c);
        bool ok = true;
        if (box) act(sh, "type", [&] { ok = allowEdit(*box, std::atoi(argv[3]), argv[4], argv[5]); });
        s.t->AppendResult(interp, ok ? "1" : "0", nullptr);
    }
    return TCL_OK;
}

void messagesWaiting(ClientData, int) {
    runPendingMessages();
    Tk& s = tk();
    // A message may change the model without passing through act, so the form is marked here.
    if (!s.shown.empty()) s.shown.back()->dirty = true;
}

// The thread's messages run while Tk waits for input (a dialog inside a form shares the form's handler).
struct MessagesBesideTk {
    explicit MessagesBesideTk(Tk& s) : s_(s), fd_(currentQueue()->readableWhilePending()) {
        // Tcl keeps one handler per descriptor. The first user creates it and the last deletes it,
        // so an inner dialog that ends doesn't cut off the form around it. A negative descriptor
        // means there is nothing to watch.
        if (fd_ >= 0 && s_.messageHandlers++ == 0) s_.t->CreateFileHandler(fd_, TCL_READABLE, &messagesWaiting, nullptr);
    }
    ~MessagesBesideTk() {
        if (fd_ >= 0 && --s_.messageHandlers == 0) s_.t->DeleteFileHandler(fd_);
    }
    MessagesBesideTk(const MessagesBesideTk&) = delete;
    MessagesBesideTk& operator=(const MessagesBesideTk&) = delete;
    Tk& s_;
    int fd_;
};

} // namespace

bool available() {
    return tk().ok;
}

void showModal(Form& form) {
    Tk& s = tk();
    if (!s.ok) return;
    Shown sh;
    sh.form = &form;
    sh.top = ".form" + std::to_string(++s.nextForm);
    // A snapshot: controls added later get no widget.
    sh.controls = form.controls();
    sh.state.resize(sh.controls.size());
    s.shown.push_back(&sh);
    create(s, sh);
    refresh(s, sh);
    // In the middle of the screen, in front, with the input to itself.
    s.eval("update idletasks");
    // Tcl works out the centre: a form 400 wide on a screen 1920 wide gets x = (1920 - 400) / 2 =
    // 760.
    s.eval("wm geometry " + sh.top + " +[expr {([winfo screenwidth .] - " + std::to_string(form.width) +
           ") / 2}]+[expr {([winfo screenheight .] - " + std::to_string(form.height) + ") / 2}]");
    s.eval("wm deiconify " + sh.top);
    s.eval("raise " + sh.top);
    // The keyboard goes to the form once it is on the screen.
    s.eval("tkwait visibility " + sh.top);
    s.eval("focus -force " + sh.top);
    // If the grab is refused, the form still works, without holding the input to itself.
    s.eval("catch {grab set " + sh.top + "}");
    {
        MessagesBesideTk messages(s);
        while (!sh.gone && form.loaded() && form.visible()) {
            // Sleeps until there is an event; the handler set up above lets a waiting message wake
            // it too.
            s.t->DoOneEvent(TCL_ALL_EVENTS);
            // A message may have unloaded the form outside act. This has to be noted before
            // refresh, which would otherwise touch deleted controls.
            if (!form.loaded()) sh.gone = true;
            if (sh.dirty) refresh(s, sh);
        }
    }
    s.eval("catch {grab release " + sh.top + "}");
    s.eval("destroy .cqtip " + sh.top);
    s.shown.pop_back();
    s.eval("update idletasks");
}

std::optional<std::string> chooseFolder(std::string_view title) {
    Tk& s = tk();
    if (!s.ok) return std::nullopt;
    // The dialog belongs to the innermost form, or to the hidden main window when no form is
    // shown.
    std::string parent = s.shown.empty() ? "." : s.shown.back()->top;
    std::string chosen;
    MessagesBesideTk messages(s);
    // Rooted at the person's own folder.
    std::string home = plat::setting("HOME");
    std::string initial = home.empty() ? "" : " -initialdir " + word(home);
    if (!s.eval("tk_chooseDirectory -mustexist 1 -parent " + parent + initial + " -title " + word(title), &chosen))
        return std::nullopt;
    if (!s.shown.empty()) s.shown.back()->dirty = true;
    // Tk returns an empty text when the person cancels.
    if (chosen.empty()) return std::nullopt;
    return chosen;
}

} // namespace com::forms::screen
