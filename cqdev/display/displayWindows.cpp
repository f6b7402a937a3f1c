// The display windows: their records and list, their class and keys, and the window thread.
#include "displayWindows.h"
#include "allocator.h"
#include "cqdisplay.h"
#include "traceLog.h"

#include "plat/text.h"

#include <cstring>
#include <new>
#include <mutex>

// Holds the DisplayContext records; the functions here walk it under displayListMutex.
ObjectList displayWindowList{};
std::atomic<gui::Hwnd> activeDisplay{nullptr};

namespace {

// The application sets these callbacks from its own threads while window threads read them, hence
// atomic. Null means none is set.
std::atomic<DisplayCallback> displayedFileFn{nullptr};
std::atomic<DisplayCallback> leftButtonFn{nullptr};
std::atomic<DisplayCallback> rightButtonFn{nullptr};

// Guards displayedName and displayedSet together.
std::mutex displayedLock;
char displayedName[kDisplayTextSize];
// Tells "no file shown yet" from an empty name: cqGetDisplayedImage returns null until the first
// dispSetDisplayedFile.
bool displayedSet = false;

using namespace gui;

// The key table, built once on first use and shared by the window threads. The ids are the same
// window commands that cqDisplayCommand posts: the left arrow gives 200, as does display command
// 920.
const Accelerators& accelerators() {
    static const Accelerators table = [] {
        Accelerators t;
        auto key = [&t](uint32_t k, uint16_t id) { t.push_back({kAccelVirtKey, k, id}); };
        key(VK_LEFT, 200), key(VK_RIGHT, 201), key(VK_UP, 202), key(VK_DOWN, 203);
        key('E', 305), key(VK_NEXT, 306), key(VK_PRIOR, 307), key(VK_SPACE, 308), key('F', 400);
        // Without kAccelVirtKey these two match the typed character, not a key position, so they
        // work wherever the keyboard layout puts plus and minus.
        t.push_back({0, '+', 401});
        t.push_back({0, '-', 402});
        key('R', 40001), key(VK_F1, 40001), key('G', 40002), key(VK_F1 + 1, 40002);
        key('B', 40003), key(VK_F1 + 2, 40003), key('L', 40005), key('N', 40012);
        key('0', 40013), key('3', 40014), key('6', 40015), key('9', 40016), key('D', 40017);
        key(VK_F1 + 3, 40020), key('I', 40027);
        t.push_back({kAccelVirtKey | kAccelControl, VK_F1 + 7, 40029});
        t.push_back({kAccelVirtKey | kAccelControl, 'T', 40030});
        // Keys whose commands have no action.
        key('A', 40026), key('C', 40004), key('J', 40011), key('P', 40009), key('Q', 40023);
        key('S', 40025), key('T', 40010), key('W', 40024), key('X', 40018), key('Y', 40019);
        key(VK_F1 + 4, 40021), key(VK_F1 + 5, 40022);
        t.push_back({kAccelVirtKey | kAccelControl, VK_F1 + 8, 40028});
        return t;
    }();
    return table;
}

} // namespace

// Created on first use and never destroyed, so a window thread still running while the program's
// statics are torn down can go on locking it.
plat::Mutex& displayListMutex() {
    static plat::Mutex* m = new plat::Mutex;
    return *m;
}

plat::Mutex& monitoringMutex() {
    static plat::Mutex* m = new plat::Mutex;
    return *m;
}

// The field must hold kDisplayTextSize bytes, so 511 bytes of text fit and 512 are refused. Null
// counts as an empty text. memmove allows the text to be the field itself or to lie inside it.
bool dispCopyText(char* field, const char* text) {
    const size_t n = text ? strlen(text) : 0;
    if (n >= size_t(kDisplayTextSize)) return false;
    if (n) std::memmove(field, text, n);
    field[n] = '\0';
    return true;
}

void dispCopyTextCut(char* field, const char* text) {
    // Cut between characters, never inside one.
    const std::string_view t = text ? text : "";
    // n is the end of the last character that fits, next the end of the one being tried. A
    // two-byte character at bytes 510 and 511 takes next to 512, past the limit of 511, so the
    // text is cut at 510.
    size_t n = 0;
    for (size_t next = 0; n < t.size(); n = next) {
        plat::nextCharacter(t, next);
        if (next > size_t(kDisplayTextSize) - 1) break;
    }
    if (n) std::memmove(field, text, n);
    field[n] = '\0';
}

DisplayContext* dispCtxCreate(gui::Hwnd window) {
    auto* c = static_cast<DisplayContext*>(Lmalloc(sizeof(DisplayContext)));
    if (!c) return nullptr;
    // Lmalloc gives raw memory; the placement new sets every field to zero or null, so only the
    // fields with another default need setting below.
    new (c) DisplayContext{};
    c->hwnd = window;
    c->overlayColour = 0xC80000;
    c->browseEnabled = 1;
    c->latestEnabled = 1;
    c->documentNumber = 1;
    c->zoomStep = kZoomFit;
    c->defaultZoomStep = kZoomFit;
    // 8 is the middle of the 0..16 scale that display commands 931 and 932 store, meaning no
    // change.
    c->contrast = 8;
    c->brightness = 8;
    return c;
}

// Takes no lock itself: for displayWindowList the caller holds displayListMutex, as dispCtxOf and
// neighbour do.
DisplayContext* dispCtxFind(ObjectList* list, gui::Hwnd window) {
    if (!listIsValid(list)) return nullptr;
    for (void* p = listFirst(list); p; p = listNext(list, p))
        if (static_cast<DisplayContext*>(p)->hwnd == window) return static_cast<DisplayContext*>(p);
    return nullptr;
}

DisplayContext* dispCtxOf(gui::Hwnd window) {
    std::lock_guard<plat::Mutex> g(displayListMutex());
    return dispCtxFind(&displayWindowList, window);
}

// Answers for the moment of the call only, since the window may close right after; callers reach
// the record by message rather than by pointer.
bool isDisplayWindow(gui::Hwnd window) {
    return window && dispCtxOf(window) != nullptr;
}

// Writes at most max handles and returns how many it wrote.
int dispWindows(gui::Hwnd* out, int max) {
    std::lock_guard<plat::Mutex> g(displayListMutex());
    int n = 0;
    if (!listIsValid(&displayWindowList)) return 0;
    for (void* p = listFirst(&displayWindowList); p && n < max; p = listNext(&displayWindowList, p))
        out[n++] = static_cast<DisplayContext*>(p)->hwnd;
    return n;
}

namespace {
// Finding the record and stepping to its neighbour happen under one lock, so the record cannot
// leave the list in between. Null for an unknown window as well as at either end of the list.
gui::Hwnd neighbour(gui::Hwnd window, bool after) {
    std::lock_guard<plat::Mutex> g(displayListMutex());
    DisplayContext* c = dispCtxFind(&displayWindowList, window);
    if (!c) return nullptr;
    void* n = after ? listNext(&displayWindowList, c) : listPrev(&displayWindowList, c);
    return n ? static_cast<DisplayContext*>(n)->hwnd : nullptr;
}
} // namespace

gui::Hwnd dispWindowBefore(gui::Hwnd window) {
    return neighbour(window, false);
}
gui::Hwnd dispWindowAfter(gui::Hwnd window) {
    return neighbour(window, true);
}

gui::Hwnd dispFirstWindow() {
    std::lock_guard<plat::Mutex> g(displayListMutex());
    if (!listIsValid(&displayWindowList)) return nullptr;
    void* p = listFirst(&displayWindowList);
    return p ? static_cast<DisplayContext*>(p)->hwnd : nullptr;
}

bool dispSnapshot(gui::Hwnd window, DisplaySnapshot& out) {
    if (!isDisplayWindow(window)) return false;
    // sendMessage waits for the window's thread, so `out` may be a local of the caller. Only the
    // answer 1 means that it was filled.
    return gui::sendMessage(window, snapshotMessage, 0, reinterpret_cast<intptr_t>(&out)) == 1;
}

void dispSetDisplayedFile(const char* name) {
    std::lock_guard<std::mutex> g(displayedLock);
    dispCopyTextCut(displayedName, name);
    displayedSet = true;
}

DisplayCallback displayedFileCallback() {
    return displayedFileFn;
}
DisplayCallback leftButtonCallback() {
    return leftButtonFn;
}
DisplayCallback rightButtonCallback() {
    return rightButtonFn;
}

uint16_t dispRegisterClass() {
    return gui::registerClass(kDisplayClassName, dispWndProc, gui::kLightGrey);
}

// Takes over the heap holder from openWindow: copies the share, then deletes the holder. The
// parameters then last until both the opener and this thread have let go.
unsigned dispWindowThread(void* arg) {
    auto* holder = static_cast<std::shared_ptr<OpenParameters>*>(arg);
    std::shared_ptr<OpenParameters> p = *holder;
    delete holder;
    const int result = dispWindowRun(*p);
    // The result is stored before ended, because the opener reads it once it sees ended set.
    p->result = result;
    p->ended = true;
    return unsigned(result);
}

// Creates the window and runs its message loop until it quits, all on this thread. Returns 0 when
// the class is not registered, the refusal when creation fails, otherwise the exit code of the
// quit message.
int dispWindowRun(OpenParameters& p) {
    if (!dispRegisterClass()) {
        logPrintf("E\tdispWindowRun: the window class is not registered");
        return 0;
    }
    const uint32_t style = p.style ? p.style : gui::WS_BORDER;
    // Cleared first, so that the value logged and returned after a failure belongs to this
    // creation.
    dispCreateRefusal = 0;
    gui::Hwnd h = gui::createWindow(kDisplayClassName, p.title.c_str(), style, p.x, p.y, p.width, p.height);
    if (!h) {
        logPrintf("E\tdispWindowRun: window not created (%d)", dispCreateRefusal);
        return dispCreateRefusal;
    }
    // The record has to be in displayWindowList by the time createWindow returns.
    DisplayContext* c = dispCtxOf(h);
    c->zoomStep = zoomStepFromArgument(p.zoom, c->defaultZoomStep);
    // The opening zoom becomes the default, so display command 902 returns to it.
    c->defaultZoomStep = c->zoomStep;
    gui::dragAcceptFiles(h, true);
    gui::showWindow(h, gui::Show::Normal);
    gui::updateWindow(h);
    gui::setForegroundWindow(h);
    if (p.topmost) gui::setTopmost(h, true);
    // Published last: the opener returns the handle as soon as it sees it, and by then zoom, file
    // dropping and topmost are set.
    p.opened = h;
    gui::Msg m;
    // A key found in the accelerator table becomes a command and is not dispatched as a key press
    // too. The loop ends at the quit message, whose wParam is the exit code.
    while (gui::getMessage(m))
        if (!gui::translateAccelerator(h, accelerators(), m)) gui::dispatchMessage(m);
    return int(m.wParam);
}

// One per thread, so windows being opened at the same time do not mix up their refusals.
thread_local int dispCreateRefusal = 0;

// The function must take one intptr_t and return nothing, as the cast assumes. The return value is
// the new pointer, not the one it replaces; the two button calls below work the same way.
CQ_EXTERN_C CQ_EXPORT void* cqOnDisplayedFileChanged(void* fn) {
    displayedFileFn = reinterpret_cast<DisplayCallback>(fn);
    return fn;
}

CQ_EXTERN_C CQ_EXPORT void* cqOnRButtonDown(void* fn) {
    rightButtonFn = reinterpret_cast<DisplayCallback>(fn);
    return fn;
}

CQ_EXTERN_C CQ_EXPORT void* cqOnLButtonDown(void* fn) {
    leftButtonFn = reinterpret_cast<DisplayCallback>(fn);
    return fn;
}

CQ_EXTERN_C CQ_EXPORT const char* cqGetDisplayedImage(void) {
    std::lock_guard<std::mutex> g(displayedLock);
    return displayedSet ? displayedName : nullptr;
}
