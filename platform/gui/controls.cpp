// Controls, modal dialogs, the file-open dialog and dropped files.
#include "guiState.h"

#include "plat/thread.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

namespace gui {
using namespace detail;

namespace {

// The caller holds the state lock. A handle of another kind gives null just like an unknown one,
// so a list box call on a combo box fails cleanly instead of touching the wrong fields.
std::shared_ptr<Window> controlLocked(Hwnd h, Kind kind) {
    auto w = findLocked(h);
    return w && w->kind == kind ? w : nullptr;
}

// A control of a dialog changed: the dialog is drawn again.
void touchLocked(const Window& control) {
    auto parent = findLocked(reinterpret_cast<Hwnd>(control.parent));
    // Controls on an ordinary window stop here, as it is the dialog that paints its controls on
    // its own canvas.
    if (!parent || parent->kind != Kind::Dialog) return;
    parent->invalid = true;
    changedLocked();
    state().changed.notify_all();
}

// Takes the state lock itself, so callers must not hold it. The parent is kept as a plain number
// and is not checked here.
Hwnd createControl(Kind kind, Hwnd parent, int id, uint32_t style, const char* text) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = addWindowLocked(kind);
    w->parent = reinterpret_cast<uintptr_t>(parent);
    w->controlId = id;
    w->style = style;
    w->title = text ? text : "";
    return handleOf(*w);
}

// Matches the whole name without regard to case; '?' stands for one byte. For "a*.txt" and
// "ab.txt" the star first tries ".txt" against "b.txt", fails, then succeeds one byte further on.
bool wildcardMatch(const char* p, const char* s) {
    for (; *p; ++p, ++s) {
        if (*p == '*') {
            while (p[1] == '*') ++p;
            // The tail is also tried at the terminating zero, so a star can match nothing and a
            // trailing star matches whatever is left.
            for (const char* t = s;; ++t) {
                if (wildcardMatch(p + 1, t)) return true;
                if (!*t) return false;
            }
        }
        if (!*s) return false;
        // The casts matter: tolower on a negative char, as in a UTF-8 name, is undefined.
        if (*p != '?' && std::tolower((unsigned char)*p) != std::tolower((unsigned char)*s)) return false;
    }
    return *s == '\0';
}

// Posts the command rather than sending it, so the parent handles it later from its own message
// loop and the result tells only whether it was queued.
bool notifyParent(Hwnd control, uint16_t code) {
    Hwnd parent;
    int id;
    {
        std::lock_guard<std::mutex> g(state().lock);
        auto w = findLocked(control);
        if (!w) return false;
        parent = reinterpret_cast<Hwnd>(w->parent);
        id = w->controlId;
    }
    // Low word is the id, high word the code: id 5 with code 1 gives 0x10005. Cutting the id to 16
    // bits keeps a negative one from spilling into the code.
    return postMessage(parent, WM_COMMAND, uintptr_t(uint16_t(id)) | uintptr_t(code) << 16,
                       reinterpret_cast<intptr_t>(control));
}

OpenFileHook openFileHook = nullptr;
// Guards openFileHook alone, apart from the state lock.
std::mutex openFileLock;

// Its address travels as the wParam of WM_DROPFILES. Once the message is posted the receiver owns
// the list and frees it with dragFinish.
struct DropList {
    std::vector<std::string> paths;
};

} // namespace

Hwnd createListBox(Hwnd parent, int id, uint32_t style) {
    return createControl(Kind::ListBox, parent, id, style, nullptr);
}

int listBoxAdd(Hwnd h, const char* text) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = controlLocked(h, Kind::ListBox);
    if (!w) return -1;
    w->lines.emplace_back(text ? text : "");
    touchLocked(*w);
    // The index of the new line, which goes at the end; the list is not sorted here.
    return int(w->lines.size()) - 1;
}

bool listBoxDelete(Hwnd h, int index) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = controlLocked(h, Kind::ListBox);
    if (!w || index < 0 || size_t(index) >= w->lines.size()) return false;
    w->lines.erase(w->lines.begin() + index);
    if (w->selection == index) w->selection = -1;
    else if (w->selection > index) --w->selection;
    if (w->top > index) --w->top;
    touchLocked(*w);
    return true;
}

int listBoxCount(Hwnd h) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = controlLocked(h, Kind::ListBox);
    return w ? int(w->lines.size()) : -1;
}

std::string listBoxText(Hwnd h, int index) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = controlLocked(h, Kind::ListBox);
    if (!w || index < 0 || size_t(index) >= w->lines.size()) return {};
    return w->lines[size_t(index)];
}

bool listBoxSetTop(Hwnd h, int index) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = controlLocked(h, Kind::ListBox);
    if (!w || index < 0 || size_t(index) >= w->lines.size()) return false;
    w->top = index;
    touchLocked(*w);
    return true;
}

int listBoxTop(Hwnd h) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = controlLocked(h, Kind::ListBox);
    return w ? w->top : -1;
}

int listBoxSelect(Hwnd h, int index) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = controlLocked(h, Kind::ListBox);
    if (!w) return -1;
    // An index out of range clears the selection instead of failing, so -1 comes back both for
    // that and for a handle that is no list box. The parent is not notified; chooseListEntry does
    // that.
    w->selection = index >= 0 && size_t(index) < w->lines.size() ? index : -1;
    touchLocked(*w);
    return w->selection;
}

int listBoxSelection(Hwnd h) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = controlLocked(h, Kind::ListBox);
    return w ? w->selection : -1;
}

int listBoxFindPrefix(Hwnd h, const char* prefix) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = controlLocked(h, Kind::ListBox);
    if (!w || !prefix) return -1;
    const size_t n = strlen(prefix);
    // Returns the first match in list order, ignoring case. An empty prefix matches the first line
    // of a list that has one.
    for (size_t i = 0; i < w->lines.size(); ++i)
        if (w->lines[i].size() >= n && strncasecmp(w->lines[i].c_str(), prefix, n) == 0) return int(i);
    return -1;
}

int listBoxDir(Hwnd h, const char* wildcardPath) {
    // The count is used as a test that h is a list box, before the disk is read. The state lock is
    // not held during the directory scan, so other threads can go on using their windows.
    if (!wildcardPath || listBoxCount(h) < 0) return -1;
    const std::string all(wildcardPath);
    const size_t cut = all.rfind('/');
    const std::string folder = cut == std::string::npos ? "." : all.substr(0, cut + 1);
    const std::string pattern = cut == std::string::npos ? all : all.substr(cut + 1);
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            struct stat st {};
            const std::string full = folder + "/" + e->d_name;
            // stat follows symbolic links, so a link to a regular file is listed, while
            // directories and broken links are passed over.
            if (stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            // "*.*" is taken to mean all files, as on Windows; wildcardMatch would leave out names
            // without a dot.
            if (pattern == "*.*" || wildcardMatch(pattern.c_str(), e->d_name)) names.emplace_back(e->d_name);
        }
        closedir(d);
    }
    // readdir gives names in no useful order, and listBoxAdd appends, so the sorting has to happen
    // before the names are added.
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    for (const auto& n : names) listBoxAdd(h, n.c_str());
    // The number of files found, not the index of the last line. A folder that cannot be opened
    // gives 0.
    return int(names.size());
}

int listBoxRepaints(Hwnd h) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = controlLocked(h, Kind::ListBox);
    return w ? w->repaints : 0;
}

void listBoxRepaint(Hwnd h) {
    std::lock_guard<std::mutex> g(state().lock);
    if (auto w = controlLocked(h, Kind::ListBox)) ++w->repaints;
}

Hwnd createComboBox(Hwnd parent, int id) {
    return createControl(Kind::ComboBox, parent, id, 0, nullptr);
}

int comboAdd(Hwnd h, const char* text) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = controlLocked(h, Kind::ComboBox);
    if (!w) return -1;
    w->lines.emplace_back(text ? text : "");
    // Grows together with lines, so one index serves for both; anything that adds or removes combo
    // lines has to keep them the same length.
    w->itemData.push_back(0);
    return int(w->lines.size()) - 1;
}

bool comboSetItemData(Hwnd h, int index, intptr_t data) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = controlLocked(h, Kind::ComboBox);
    if (!w || index < 0 || size_t(index) >= w->itemData.size()) return false;
    w->itemData[size_t(index)] = data;
    return true;
}

intptr_t comboItemData(Hwnd h, int index) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = controlLocked(h, Kind::ComboBox);
    // A failed lookup gives -1, which looks the same as an entry whose stored data is -1.
    if (!w || index < 0 || size_t(index) >= w->itemData.size()) return -1;
    return w->itemData[size_t(index)];
}

int comboSetSelection(Hwnd h, int index) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = controlLocked(h, Kind::ComboBox);
    if (!w) return -1;
    w->selection = index >= 0 && size_t(index) < w->lines.size() ? index : -1;
    return w->selection;
}

int comboCount(Hwnd h) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = controlLocked(h, Kind::ComboBox);
    return w ? int(w->lines.size()) : -1;
}

std::string comboText(Hwnd h, int index) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = controlLocked(h, Kind::ComboBox);
    if (!w || index < 0 || size_t(index) >= w->lines.size()) return {};
    return w->lines[size_t(index)];
}

Hwnd createCheckBox(Hwnd parent, int id, const char* text) {
    return createControl(Kind::CheckBox, parent, id, 0, text);
}

Hwnd createButton(Hwnd parent, int id, const char* text) {
    return createControl(Kind::Button, parent, id, 0, text);
}

bool setChecked(Hwnd h, bool on) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = controlLocked(h, Kind::CheckBox);
    if (!w) return false;
    w->checked = on;
    // Only the dialog is redrawn. No BN_CLICKED goes out, unlike when the user toggles the box
    // through toggle().
    touchLocked(*w);
    return true;
}

bool isChecked(Hwnd h) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = controlLocked(h, Kind::CheckBox);
    return w && w->checked;
}

int controlId(Hwnd h) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = findLocked(h);
    return w ? w->controlId : 0;
}

Hwnd parentOf(Hwnd h) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = findLocked(h);
    return w ? reinterpret_cast<Hwnd>(w->parent) : nullptr;
}

namespace detail {
// An unknown handle is reported as Kind::Window, so a comparison with a control kind is simply
// false.
Kind controlKindOf(Hwnd h) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = findLocked(h);
    return w ? w->kind : Kind::Window;
}
} // namespace detail

intptr_t dialogBox(const DialogTemplate& t, DlgProc proc) {
    // The template is const and measured in dialog units, so a copy is converted to pixels and
    // handed to runDialog, which expects pixels.
    DialogTemplate pixels = t;
    // Multiplying before dividing keeps the fraction: with a unit of 7, 10 units give 70 / 4 = 17,
    // where 7 / 4 first would give 10.
    const auto px = [](int units) { return units * kDialogUnitX / 4; };
    const auto py = [](int units) { return units * kDialogUnitY / 8; };
    pixels.width = px(t.width);
    pixels.height = py(t.height);
    for (DialogControl& c : pixels.controls) {
        c.x = px(c.x), c.y = py(c.y);
        c.width = px(c.width), c.height = py(c.height);
    }
    return runDialog(pixels, proc);
}

// Runs the dialog modally on the calling thread: creates it and its controls, pumps messages until
// endDialog is called or the thread is told to quit, then destroys it and returns the stored
// result. The template is in pixels. A null proc gives -1 and creates nothing.
intptr_t detail::runDialog(const DialogTemplate& t, DlgProc proc) {
    if (!proc) return -1;
    presenting();
    std::shared_ptr<Window> dialog;
    {
        auto& s = state();
        std::lock_guard<std::mutex> g(s.lock);
        dialog = addWindowLocked(Kind::Dialog);
        dialog->className = "#32770";
        dialog->proc = proc;
        dialog->title = t.caption ? t.caption : "";
        dialog->width = std::max(t.width, 0);
        dialog->height = std::max(t.height, 0);
        dialog->x = std::max(0, (s.screenWidth - dialog->width) / 2);
        // A third of the spare height goes above: 768 lines of screen and a dialog of 168 give y =
        // 200. A dialog larger than the screen starts at 0.
        dialog->y = std::max(0, (s.screenHeight - dialog->height) / 3);
        dialog->cancelId = t.cancelId;
        dialog->invalid = true;
        // The canvas lock is taken inside the state lock here, so code holding a canvas lock must
        // not wait for the state lock, or two threads could block each other.
        std::lock_guard<std::mutex> c(dialog->canvas.lock);
        dialog->canvas.resize(dialog->width, dialog->height, toCanvasColour(dialog->background));
    }
    Hwnd h = handleOf(*dialog);
    Hwnd notifying = nullptr, focus = nullptr;
    for (const DialogControl& c : t.controls) {
        Kind kind = c.kind == ControlKind::ListBox    ? Kind::ListBox
                    : c.kind == ControlKind::CheckBox ? Kind::CheckBox
                    : c.kind == ControlKind::Text     ? Kind::Text
                                                      : Kind::Button;
        Hwnd child = createControl(kind, h, c.id, c.style, c.text);
        {
            // createControl locks and unlocks by itself, so the position needs a second turn of
            // the lock.
            std::lock_guard<std::mutex> g(state().lock);
            if (auto w = findLocked(child)) w->x = c.x, w->y = c.y, w->width = c.width, w->height = c.height;
        }
        // Remembers the first list box that asks for notifications; it is told LBN_SETFOCUS after
        // WM_INITDIALOG.
        if (!notifying && kind == Kind::ListBox && (c.style & LBS_NOTIFY)) notifying = child;
        const bool defaultButton = kind == Kind::Button && (c.style & BS_DEFPUSHBUTTON);
        // Focus starts on the first control that is not text, and a default button takes it over
        // unless a list box has it. A check box followed by the default button gives the button; a
        // list box followed by it keeps the list.
        if ((!focus && kind != Kind::Text) || (defaultButton && (!focus || controlKindOf(focus) != Kind::ListBox)))
            focus = child;
    }
    Hwnd before;
    {
        std::lock_guard<std::mutex> g(state().lock);
        dialog->focusControl = reinterpret_cast<uintptr_t>(focus);
        dialog->show = Show::Normal;
        // Has to be read before setForegroundWindow replaces it; it is needed again when the
        // dialog closes.
        before = reinterpret_cast<Hwnd>(state().foreground);
        changedLocked();
    }
    setForegroundWindow(h);
    // Sent before the loop starts, so the proc can fill the controls. If it calls endDialog here,
    // the loop leaves on its first test without waiting for a message.
    sendMessage(h, WM_INITDIALOG, 0, 0);
    if (notifying)
        sendMessage(h, WM_COMMAND, uintptr_t(uint16_t(controlId(notifying))) | uintptr_t(LBN_SETFOCUS) << 16,
                    reinterpret_cast<intptr_t>(notifying));
    Msg m;
    bool quit = false;
    int quitCode = 0;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(state().lock);
            // Tested before each wait. endDialog sets the flag first and then posts WM_NULL, so a
            // loop already waiting in getMessage wakes and comes back to this test.
            if (dialog->dialogEnded) break;
        }
        // A false return is the thread's quit request. It has been taken from the queue now, so
        // its code is kept and posted again below for the loop that called the dialog.
        if (!getMessage(m)) {
            quit = true;
            quitCode = int(m.wParam);
            break;
        }
        // Messages for other windows of this thread are dispatched as well, so these keep working
        // behind the dialog. The dialog's own input goes to dialogInput first, and to the proc
        // only if that declines it.
        if (m.window != h || !dialogInput(h, m)) dispatchMessage(m);
    }
    intptr_t result;
    {
        std::lock_guard<std::mutex> g(state().lock);
        result = dialog->dialogResult;
    }
    destroyWindow(h);
    {
        std::lock_guard<std::mutex> g(state().lock);
        releaseQueueLocked(plat::currentThreadId());
    }
    // The window that was in front before the dialog comes back to the front.
    if (before && foregroundWindow() == nullptr) setForegroundWindow(before);
    if (quit) postQuitMessage(quitCode);
    return result;
}

// Only records the result and sets the flag; runDialog destroys the window once its loop has
// stopped. If called twice before that, the later result counts.
bool endDialog(Hwnd h, intptr_t result) {
    {
        std::lock_guard<std::mutex> g(state().lock);
        auto w = controlLocked(h, Kind::Dialog);
        if (!w) return false;
        w->dialogEnded = true;
        w->dialogResult = result;
    }
    return postMessage(h, WM_NULL, 0, 0); // wakes the dialog's loop
}

Hwnd dialogItem(Hwnd dialog, int id) {
    std::lock_guard<std::mutex> g(state().lock);
    for (auto& [key, w] : state().windows)
        if (!w->destroyed && w->parent == reinterpret_cast<uintptr_t>(dialog) && w->controlId == id) return handleOf(*w);
    return nullptr;
}

bool clickButton(Hwnd button) {
    return notifyParent(button, BN_CLICKED);
}

bool chooseListEntry(Hwnd list, int index) {
    // listBoxSelect returns a different value when the index is out of range or the handle is no
    // list box, and then the parent hears nothing.
    if (listBoxSelect(list, index) != index) return false;
    return notifyParent(list, LBN_SELCHANGE);
}

void setOpenFileHook(OpenFileHook hook) {
    std::lock_guard<std::mutex> g(openFileLock);
    openFileHook = hook;
}

// Without a hook the request ends as if the user had cancelled. path and title are written on
// success alone, so the caller's old values survive a failure.
bool getOpenFileName(const OpenFileRequest& request, std::string& path, std::string& title) {
    OpenFileHook hook;
    {
        std::lock_guard<std::mutex> g(openFileLock);
        // Copied so that the hook runs without the lock, which lets it call setOpenFileHook or
        // take its time without blocking others.
        hook = openFileHook;
    }
    std::string chosen;
    if (!hook || !hook(request, chosen) || chosen.empty()) return false;
    path = chosen;
    // Either kind of slash ends the folder part: "C:\maps\a.raw" gives the title "a.raw".
    const size_t cut = chosen.find_last_of("/\\");
    title = cut == std::string::npos ? chosen : chosen.substr(cut + 1);
    return true;
}

bool dropFiles(Hwnd h, const std::vector<std::string>& paths) {
    {
        std::lock_guard<std::mutex> g(state().lock);
        auto w = findLocked(h);
        if (!w || !w->acceptFiles || paths.empty()) return false;
    }
    auto* d = new DropList{paths};
    // After a successful post the list must not be touched again, as the receiver may already have
    // freed it. If the post fails nobody else knows the pointer, so it is deleted here.
    if (postMessage(h, WM_DROPFILES, reinterpret_cast<uintptr_t>(d), 0)) return true;
    delete d;
    return false;
}

int dragQueryCount(uintptr_t drop) {
    return drop ? int(reinterpret_cast<DropList*>(drop)->paths.size()) : 0;
}

std::string dragQueryFile(uintptr_t drop, int index) {
    auto* d = reinterpret_cast<DropList*>(drop);
    // An index out of range gives an empty string; files count from 0 up to dragQueryCount - 1.
    if (!d || index < 0 || size_t(index) >= d->paths.size()) return {};
    return d->paths[size_t(index)];
}

// Ends the life of the handle, so dragQueryCount and dragQueryFile must not be called with it
// afterwards. A zero handle does nothing.
void dragFinish(uintptr_t drop) {
    delete reinterpret_cast<DropList*>(drop);
}

} // namespace gui
