// Window registry, classes, thread queues and the message loop.
#include "guiState.h"

#include "plat/thread.h"

#include <chrono>

namespace gui {
using namespace detail;

namespace detail {

State& state() {
    static State* s = new State; // lives as long as the process: window threads may outlive main
    return *s;
}

// The caller holds state().lock. A window marked destroyed counts as missing even where someone
// still holds a pointer to it.
std::shared_ptr<Window> findLocked(Hwnd h) {
    auto& s = state();
    auto it = s.windows.find(reinterpret_cast<uintptr_t>(h));
    if (it == s.windows.end() || it->second->destroyed) return nullptr;
    return it->second;
}

std::shared_ptr<Window> find(Hwnd h) {
    // The lock is released on return: the pointer keeps the object alive, but the window may be
    // destroyed in the meantime.
    std::lock_guard<std::mutex> g(state().lock);
    return findLocked(h);
}

// q refers to the map's own slot, so filling it stores the new queue. The caller holds
// state().lock.
std::shared_ptr<ThreadQueue> queueLocked(uint64_t thread) {
    auto& q = state().queues[thread];
    if (!q) {
        q = std::make_shared<ThreadQueue>();
        q->thread = thread;
    }
    return q;
}

std::shared_ptr<Window> addWindowLocked(Kind kind) {
    auto& s = state();
    auto w = std::make_shared<Window>();
    w->id = s.nextId;
    s.nextId += 4;
    w->kind = kind;
    // The calling thread becomes the owner: only it runs the window's procedure or may destroy the
    // window.
    w->thread = plat::currentThreadId();
    s.windows[w->id] = w;
    // Makes sure the owner has a queue from the start, so waitIdle does not take a thread without
    // one as finished.
    queueLocked(w->thread);
    return w;
}

uint32_t toCanvasColour(uint32_t c) {
    // Swaps red and blue: rgb(0x12, 0x34, 0x56) is 0x563412 and becomes 0x123456, the order the
    // canvas uses.
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

void Canvas::resize(int w, int h, uint32_t fill) {
    // Negative sizes count as 0 and give an empty canvas. The callers here hold the canvas lock.
    width = w > 0 ? w : 0;
    height = h > 0 ? h : 0;
    pixels.assign(size_t(width) * size_t(height), fill);
    texts.clear();
    // A higher version is what makes the presenter copy the canvas again.
    ++version;
}

void changedLocked() {
    // Wakes the presenter only; threads waiting on state().changed need their own notification.
    presenterWake();
}

void changed() {
    std::lock_guard<std::mutex> g(state().lock);
    changedLocked();
}

} // namespace detail

namespace {

intptr_t callProc(const std::shared_ptr<Window>& w, uint32_t message, uintptr_t wp, intptr_t lp) {
    // Called without the registry lock, because a procedure calls back into functions that take
    // it.
    if (!w->proc) return 0;
    Hwnd h = handleOf(*w);
    intptr_t r = w->proc(h, message, wp, lp);
    // A dialog's own procedure has run by now, so paintDialog comes after whatever it drew.
    if (w->kind == Kind::Dialog && message == WM_PAINT) paintDialog(h);
    return r;
}

// Completes a sent message on the thread that owns its window.
void handleSent(const std::shared_ptr<Sent>& sm) {
    // The window is looked up again, as it may have been destroyed while the message waited. The
    // send is completed with 0 then, or its sender would wait on.
    auto w = find(sm->msg.window);
    intptr_t r = 0;
    if (w && w->thread == plat::currentThreadId()) r = callProc(w, sm->msg.message, sm->msg.wParam, sm->msg.lParam);
    auto& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    sm->result = r;
    sm->done = true;
    s.changed.notify_all();
}

// Ends waiting sends without running a procedure, for one window or, with 0, for the whole queue.
// The caller holds the registry lock.
void completeLocked(ThreadQueue& q, uintptr_t window) {
    for (auto it = q.sent.begin(); it != q.sent.end();) {
        if (window == 0 || reinterpret_cast<uintptr_t>((*it)->msg.window) == window) {
            (*it)->done = true;
            it = q.sent.erase(it);
        } else {
            ++it;
        }
    }
    state().changed.notify_all();
}

} // namespace

// A thread whose loop ended, and that owns no window any more, answers no more sends.
void detail::releaseQueueLocked(uint64_t thread) {
    auto& s = state();
    // While the thread still owns a window its queue stays, as a later loop on that thread may
    // serve it.
    for (auto& [id, w] : s.windows)
        if (w->thread == thread) return;
    auto it = s.queues.find(thread);
    if (it == s.queues.end()) return;
    // A sender may still hold this queue after it has left the map; the flag tells it that no
    // answer will come.
    it->second->closed = true;
    completeLocked(*it->second, 0);
    s.queues.erase(it);
}

namespace {

bool threadHasWorkLocked(const ThreadQueue& q) {
    if (!q.sent.empty() || !q.posted.empty() || q.quit) return true;
    // A window that is still to be painted counts as work although no message for it is queued.
    for (auto& [id, w] : state().windows)
        if (w->thread == q.thread && w->invalid && !w->destroyed) return true;
    return false;
}

} // namespace

uint32_t rgb(int r, int g, int b) {
    // Red is in the lowest byte: rgb(255, 128, 0) is 0x0080FF. Only the low 8 bits of each value
    // count, so 256 becomes 0.
    return uint32_t(r & 0xFF) | uint32_t(g & 0xFF) << 8 | uint32_t(b & 0xFF) << 16;
}

uint16_t registerClass(const char* name, WndProc proc, uint32_t background) {
    if (!name || !*name || !proc) return 0;
    auto& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.classes.find(name);
    // Registering a name again changes nothing: the first procedure and background stay, and the
    // first atom is returned.
    if (it != s.classes.end()) return it->second.atom;
    // Atoms follow the number of classes: the first is 0xC000, the second 0xC001.
    const uint16_t atom = uint16_t(0xC000 + s.classes.size());
    s.classes[name] = {atom, proc, background};
    return atom;
}

Hwnd createWindow(const char* className, const char* title, uint32_t style, int x, int y, int width,
                  int height) {
    auto& s = state();
    std::shared_ptr<Window> w;
    {
        std::lock_guard<std::mutex> g(s.lock);
        auto it = className ? s.classes.find(className) : s.classes.end();
        if (it == s.classes.end()) return nullptr;
        // From here on the window is in the registry, so its handle already works inside
        // WM_CREATE.
        w = addWindowLocked(Kind::Window);
        w->className = className;
        w->proc = it->second.proc;
        w->background = it->second.background;
        w->title = title ? title : "";
        w->style = style;
        w->x = x;
        w->y = y;
        w->width = width > 0 ? width : 0;
        w->height = height > 0 ? height : 0;
        w->show = (style & WS_VISIBLE) ? Show::Normal : Show::Hidden;
        // Marks the whole window for a first WM_PAINT, which getMessage makes from this flag.
        w->invalid = w->erase = true;
        std::lock_guard<std::mutex> c(w->canvas.lock);
        w->canvas.resize(w->width, w->height, toCanvasColour(w->background));
    }
    // The registry lock has to be free here, since opening a display calls setScreenSize, which
    // takes it.
    presenting(); // a first window: a presenter starts when a display is there
    Hwnd h = handleOf(*w);
    // A negative answer to WM_CREATE refuses the window; it is removed without a WM_DESTROY.
    if (callProc(w, WM_CREATE, 0, 0) < 0) {
        std::lock_guard<std::mutex> g(s.lock);
        w->destroyed = true;
        s.windows.erase(w->id);
        s.changed.notify_all();
        return nullptr;
    }
    callProc(w, WM_SIZE, 0, pointWord(w->width, w->height));
    changed();
    return h;
}

bool destroyWindow(Hwnd h) {
    auto w = find(h);
    // Only the owner may destroy a window, as WM_DESTROY has to run on its thread.
    if (!w || w->thread != plat::currentThreadId()) return false;
    // Sent while the window is still registered, so the procedure can go on using its handle.
    callProc(w, WM_DESTROY, 0, 0);
    auto& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    w->destroyed = true;
    for (auto it = s.windows.begin(); it != s.windows.end();) {
        // Windows whose parent is this one go with it, without a WM_DESTROY of their own.
        if (it->first == w->id || it->second->parent == w->id) {
            it->second->destroyed = true;
            it = s.windows.erase(it);
        } else {
            ++it;
        }
    }
    if (s.foreground == w->id) s.foreground = 0;
    if (s.focus == w->id) s.focus = 0;
    auto q = s.queues.find(w->thread);
    // Threads still waiting for an answer from this window are released here with the send's
    // initial result.
    if (q != s.queues.end()) completeLocked(*q->second, w->id);
    changedLocked();
    s.changed.notify_all();
    return true;
}

bool isWindow(Hwnd h) {
    return find(h) != nullptr;
}

intptr_t defWindowProc(Hwnd h, uint32_t message, uintptr_t wp, intptr_t) {
    switch (message) {
    case WM_PAINT:
        endPaint(h, beginPaint(h));
        return 0;
    case WM_CLOSE:
        destroyWindow(h);
        return 0;
    case WM_MOUSEWHEEL: {
        // A window that does not take the wheel scrolls as with its arrow keys, or with Control zooms
        // as with + and -.
        const bool away = int16_t(uint16_t(wp >> 16)) > 0;
        // Control wins over Shift. A turn of 120 with Control posts '+', with Shift VK_LEFT, and
        // with neither VK_UP.
        if (wp & MK_CONTROL) postMessage(h, WM_CHAR, away ? '+' : '-', 0);
        else if (wp & MK_SHIFT) postMessage(h, WM_KEYDOWN, away ? VK_LEFT : VK_RIGHT, 0);
        else postMessage(h, WM_KEYDOWN, away ? VK_UP : VK_DOWN, 0);
        return 0;
    }
    default:
        return 0;
    }
}

bool postMessage(Hwnd h, uint32_t message, uintptr_t wp, intptr_t lp) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    auto w = findLocked(h);
    if (!w) return false;
    queueLocked(w->thread)->posted.push_back({h, message, wp, lp});
    // All threads share one condition variable, so each waiter wakes and looks at its own queue.
    s.changed.notify_all();
    return true;
}

intptr_t sendMessage(Hwnd h, uint32_t message, uintptr_t wp, intptr_t lp) {
    auto w = find(h);
    if (!w) return 0;
    const uint64_t me = plat::currentThreadId();
    // On the owner's thread the procedure is called directly, ahead of anything queued.
    if (w->thread == me) return callProc(w, message, wp, lp);
    auto& s = state();
    std::unique_lock<std::mutex> l(s.lock);
    auto target = queueLocked(w->thread);
    if (target->closed) return 0;
    auto sm = std::make_shared<Sent>();
    sm->msg = {h, message, wp, lp};
    target->sent.push_back(sm);
    s.changed.notify_all();
    auto mineIt = s.queues.find(me);
    // Looked up but not created: without a queue nobody can have sent this thread anything.
    std::shared_ptr<ThreadQueue> mine = mineIt == s.queues.end() ? nullptr : mineIt->second;
    while (!sm->done) {
        // While waiting, this thread answers sends made to it. Otherwise two threads sending to
        // each other would both wait for ever.
        if (mine && !mine->sent.empty()) {
            auto in = mine->sent.front();
            mine->sent.pop_front();
            // handleSent runs a window procedure and takes the lock itself, so it must be free.
            l.unlock();
            handleSent(in);
            l.lock();
            continue;
        }
        // The window or its queue can go away before an answer comes; the result is then 0.
        if (w->destroyed || target->closed) break;
        s.changed.wait(l);
    }
    return sm->done ? sm->result : 0;
}

void postQuitMessage(int code) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    auto q = queueLocked(plat::currentThreadId());
    // A flag and not a queued message, so messages already posted are still delivered before the
    // loop ends.
    q->quit = true;
    q->quitCode = code;
    s.changed.notify_all();
}

bool getMessage(Msg& m) {
    auto& s = state();
    const uint64_t me = plat::currentThreadId();
    std::unique_lock<std::mutex> l(s.lock);
    auto q = queueLocked(me);
    for (;;) {
        // The order is fixed: sent messages, posted ones, quit, and painting last. After each sent
        // message the search starts over, as its procedure may have changed everything.
        if (!q->sent.empty()) {
            auto sm = q->sent.front();
            q->sent.pop_front();
            l.unlock();
            handleSent(sm);
            l.lock();
            continue;
        }
        if (!q->posted.empty()) {
            m = q->posted.front();
            q->posted.pop_front();
            return true;
        }
        if (q->quit) {
            m = {nullptr, WM_QUIT, uintptr_t(q->quitCode), 0};
            // Cleared so that the thread can run another loop later. The queue itself goes only if
            // the thread owns no window any more.
            q->quit = false;
            releaseQueueLocked(me);
            return false;
        }
        for (auto& [id, w] : s.windows) {
            // WM_PAINT is made from the flag and not queued, so it comes back on each call until
            // the window is no longer invalid, and many changes lead to one paint.
            if (w->thread == me && w->invalid && !w->destroyed &&
                (w->kind == Kind::Window || w->kind == Kind::Dialog)) {
                m = {handleOf(*w), WM_PAINT, 0, 0};
                return true;
            }
        }
        // Set before the notification so that waitIdle sees it; the wait then releases the lock.
        q->idle = true;
        s.changed.notify_all();
        s.changed.wait(l);
        q->idle = false;
    }
}

intptr_t dispatchMessage(const Msg& m) {
    auto w = find(m.window);
    // A window of another thread is not served here, since its procedure belongs to its owner.
    if (!w || w->thread != plat::currentThreadId()) return 0;
    return callProc(w, m.message, m.wParam, m.lParam);
}

bool translateAccelerator(Hwnd h, const Accelerators& table, const Msg& m) {
    if (m.message != WM_KEYDOWN && m.message != WM_CHAR) return false;
    const bool control = (m.lParam & kKeyControl) != 0;
    for (const Accel& a : table) {
        const bool virt = (a.flags & kAccelVirtKey) != 0;
        // Virtual key entries match WM_KEYDOWN only, and Control must be held exactly when the
        // entry asks for it. The other entries match the character of a WM_CHAR.
        if (m.message == WM_KEYDOWN && (!virt || a.key != m.wParam || ((a.flags & kAccelControl) != 0) != control))
            continue;
        if (m.message == WM_CHAR && (virt || a.key != m.wParam)) continue;
        // The 1 in the high word marks a command from an accelerator: command 7 is sent as
        // 0x10007. The first matching entry wins.
        sendMessage(h, WM_COMMAND, uintptr_t(a.command) | uintptr_t(1) << 16, 0);
        return true;
    }
    return false;
}

bool setWindowText(Hwnd h, const char* text) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = findLocked(h);
    if (!w) return false;
    w->title = text ? text : "";
    // No message goes to the window; the presenter compares the title on its next pass.
    changedLocked();
    return true;
}

std::string windowText(Hwnd h) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = findLocked(h);
    return w ? w->title : std::string();
}

Rect clientRect(Hwnd h) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = findLocked(h);
    return w ? Rect{0, 0, w->width, w->height} : Rect{};
}

Rect windowRect(Hwnd h) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = findLocked(h);
    return w ? Rect{w->x, w->y, w->x + w->width, w->y + w->height} : Rect{};
}

bool moveWindow(Hwnd h, int x, int y, int width, int height) {
    std::shared_ptr<Window> w;
    {
        std::lock_guard<std::mutex> g(state().lock);
        w = findLocked(h);
        if (!w) return false;
        w->x = x;
        w->y = y;
        w->width = width > 0 ? width : 0;
        w->height = height > 0 ? height : 0;
        std::lock_guard<std::mutex> c(w->canvas.lock);
        // The canvas is made anew and filled with the background even when only the place changes,
        // which is why the window is invalidated at the end.
        w->canvas.resize(w->width, w->height, toCanvasColour(w->background));
        changedLocked();
    }
    // Sent with the lock released, because the procedure takes it. From another thread this waits
    // for the owner.
    sendMessage(h, WM_SIZE, 0, pointWord(w->width, w->height));
    return invalidate(h, true);
}

bool showWindow(Hwnd h, Show state_) {
    auto& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    auto w = findLocked(h);
    if (!w) return false;
    // Only a window that comes into view is painted afresh; showing a visible one again causes no
    // paint.
    if (state_ == Show::Normal && w->show != Show::Normal) w->invalid = w->erase = true;
    w->show = state_;
    changedLocked();
    s.changed.notify_all();
    return true;
}

Show showState(Hwnd h) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = findLocked(h);
    return w ? w->show : Show::Hidden;
}

bool setTopmost(Hwnd h, bool on) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = findLocked(h);
    if (!w) return false;
    w->topmost = on;
    changedLocked();
    return true;
}

bool isTopmost(Hwnd h) {
    std::lock_guard<std::mutex> g(state().lock);
    auto w = findLocked(h);
    return w && w->topmost;
}

void dragAcceptFiles(Hwnd h, bool accept) {
    std::lock_guard<std::mutex> g(state().lock);
    if (auto w = findLocked(h)) w->acceptFiles = accept;
}

bool setForegroundWindow(Hwnd h) {
    auto& s = state();
    std::shared_ptr<Window> w;
    {
        std::lock_guard<std::mutex> g(s.lock);
        w = findLocked(h);
        if (!w) return false;
        // No second WM_ACTIVATE for the window that is already in front.
        if (s.foreground == w->id) return true;
        s.foreground = w->id;
        changedLocked();
    }
    // The owner handles the activation before this returns. Any other thread only posts it, so the
    // presenter never waits here.
    if (w->thread == plat::currentThreadId()) sendMessage(h, WM_ACTIVATE, 1, 0);
    else postMessage(h, WM_ACTIVATE, 1, 0);
    return true;
}

Hwnd foregroundWindow() {
    std::lock_guard<std::mutex> g(state().lock);
    return reinterpret_cast<Hwnd>(state().foreground);
}

bool setFocus(Hwnd h) {
    std::lock_guard<std::mutex> g(state().lock);
    if (!findLocked(h)) return false;
    state().focus = reinterpret_cast<uintptr_t>(h);
    return true;
}

void setScreenSize(int width, int height) {
    std::lock_guard<std::mutex> g(state().lock);
    state().screenWidth = width;
    state().screenHeight = height;
}

int screenWidth() {
    // Comes before the lock: it may open the display, which stores the real size under that same
    // lock.
    presenting();
    std::lock_guard<std::mutex> g(state().lock);
    return state().screenWidth;
}

int screenHeight() {
    presenting();
    std::lock_guard<std::mutex> g(state().lock);
    return state().screenHeight;
}

bool postKey(Hwnd h, uint32_t vk, bool control) {
    return postMessage(h, WM_KEYDOWN, vk, control ? kKeyControl : 0);
}

bool postChar(Hwnd h, char c) {
    // Through uint8_t, so that a character above 0x7F stays small: 0xE9 is passed as 0xE9 and not
    // as a sign-extended value.
    return postMessage(h, WM_CHAR, uintptr_t(uint8_t(c)), 0);
}

bool postMouse(Hwnd h, uint32_t message, int x, int y, uint32_t keys) {
    return postMessage(h, message, keys, pointWord(x, y));
}

bool waitIdle(Hwnd h, int ms) {
    auto& s = state();
    std::unique_lock<std::mutex> l(s.lock);
    auto w = findLocked(h);
    if (!w) return true;
    const uint64_t thread = w->thread;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        auto it = s.queues.find(thread);
        if (it == s.queues.end() || w->destroyed) return true;
        // The flag alone is not enough: a thread that was just given work stays marked idle until
        // it wakes up.
        if (it->second->idle && !threadHasWorkLocked(*it->second)) return true;
        if (s.changed.wait_until(l, end) == std::cv_status::timeout) {
            // One last look after the timeout, as the thread may have become idle just then; the
            // queue may also have left the map during the wait.
            it = s.queues.find(thread);
            return it == s.queues.end() || (it->second->idle && !threadHasWorkLocked(*it->second));
        }
    }
}

std::vector<Hwnd> windowsOfClass(const char* className) {
    std::lock_guard<std::mutex> g(state().lock);
    std::vector<Hwnd> out;
    // A null class name matches nothing and gives an empty list.
    for (auto& [id, w] : state().windows)
        if (!w->destroyed && className && w->className == className) out.push_back(handleOf(*w));
    return out;
}

Hwnd findWindowByTitle(const char* title) {
    std::lock_guard<std::mutex> g(state().lock);
    // With several equal titles the first in the registry's order is returned.
    for (auto& [id, w] : state().windows)
        if (!w->destroyed && title && w->title == title) return handleOf(*w);
    return nullptr;
}

} // namespace gui
