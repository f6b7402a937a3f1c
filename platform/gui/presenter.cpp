// The presenter: one thread with its own connection to an X display. It shows every visible top-level
// window with its canvas, follows titles, places, sizes, show states, topmost and the foreground, and
// turns a person's input into messages posted to the windows' threads. It never runs a window procedure
// and never waits for a window's thread.
#include "guiState.h"

#include "plat/settings.h"
#include "plat/text.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>

namespace gui {
using namespace detail;

namespace {

// A window title as its two properties take it: WM_NAME in Latin-1 ('?' for a character beyond it),
// _NET_WM_NAME in UTF-8.
std::pair<std::string, std::string> titleProperties(std::string_view title) {
    std::pair<std::string, std::string> p;
    for (size_t at = 0; at < title.size();) {
        // nextCharacter moves at past the character it returns, which is what ends the loop.
        const char32_t c = plat::nextCharacter(title, at);
        // U+00E9 becomes the single byte E9 here and the two bytes C3 A9 in the UTF-8 copy; U+20AC
        // lies above 0xFF and becomes '?' here.
        p.first.push_back(c <= 0xFF ? char(c) : '?');
        plat::appendUtf8(p.second, c);
    }
    return p;
}

// A window as the display shows it.
struct Shown {
    ::Window xid = 0;
    bool dialog = false;
    std::string title;
    // Place and size as last asked of the display or reported by it. apply compares them with the
    // registry and sends a request only for a difference.
    int x = 0, y = 0, width = 0, height = 0;
    // The state last carried out. It starts as Hidden, so a window that is wanted hidden is
    // created but not mapped.
    Show show = Show::Hidden;
    bool topmost = false;
    // Becomes true only when MapNotify arrives, not when mapping is requested; drawing and
    // focusing wait for it.
    bool mapped = false;
    // 0 also marks a window whose title has not been sent yet.
    uint64_t version = 0; // of the canvas in image
    // Owned by this entry: putImage replaces it and forget frees it. Null while the canvas has no
    // area.
    XImage* image = nullptr;
    // Server time of a left press that a second one may turn into a double click; 0 when there is
    // none.
    Time lastPress = 0;
    int pressX = 0, pressY = 0;
};

// What the registry holds of a top-level window, read under its lock.
struct Wanted {
    uintptr_t id;
    bool dialog;
    std::string title;
    int x, y, width, height;
    Show show;
    bool topmost;
    // Keeps the window object alive once the registry lock is released, so that its canvas can
    // still be read.
    std::shared_ptr<Window> window;
};

// After open, shown_, the foreground and the focus fields belong to the thread in run and need no
// lock. Other threads come in through wake, sync, waitPresented and screenWindow, and share data
// with it only under lock_ or in lost_.
class Presenter {
  public:
    static Presenter* open(const std::string& name);
    void wake() {
        // An eventfd adds up what is written, so several wakes before the next read merge into one
        // pass. The write ends the poll in run.
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
    bool sync(int ms);
    bool waitPresented(uintptr_t id, int ms);
    unsigned long screenWindow(uintptr_t id);
    bool alive() const { return !lost_; }
    void run();

  private:
    Presenter(Display* d, int fd) : dpy_(d), wakeFd_(fd) {}
    void apply();
    void handle(XEvent& e);
    void create(Shown& s, const Wanted& w);
    void putImage(Shown& s, const std::shared_ptr<Window>& w);
    void draw(Shown& s, int x, int y, int width, int height);
    void setState(Shown& s, const char* atom, bool on);
    void focusForeground();
    void forget(Shown& s);
    void lose();
    uintptr_t idOf(::Window xid) const;
    static void lostConnection(Display*, void* self);
    static int xError(Display* d, XErrorEvent* e);

    Display* dpy_;
    int wakeFd_;
    Atom deleteWindow_ = 0, protocols_ = 0, netState_ = 0, netName_ = 0, utf8_ = 0;
    // Decides who minimises windows, who keeps topmost ones above, and whether ConfigureNotify may
    // change a size in the registry.
    bool windowManager_ = false;
    std::map<uintptr_t, Shown> shown_; // the presenter thread's own
    // foreground_ is the registry's choice as last seen here; focused_ is the window that has been
    // given the input focus for it. Setting focused_ to 0 makes focusForeground ask again.
    uintptr_t foreground_ = 0, focused_ = 0;
    unsigned long focusRequest_ = 0; // serial of the latest input focus we set

    // Shared with the callers of sync and waitPresented.
    std::mutex lock_;
    // Notified after each pass and when the connection is lost, since both can end a wait.
    std::condition_variable cv_;
    struct OnScreen {
        uint64_t version = 0; // of the canvas shown
        bool visible = false;
        ::Window xid = 0;
    };
    // A copy of what shown_ held at the end of the last pass, for threads that may not read shown_
    // itself.
    std::map<uintptr_t, OnScreen> presented_;
    // Tickets: each sync takes the next number from syncAsked_, and syncDone_ is the highest
    // number a finished pass has covered.
    uint64_t syncAsked_ = 0, syncDone_ = 0;
    // Atomic because run and alive read it without lock_.
    std::atomic<bool> lost_{false};
};

// Set once by running and never cleared, so a presenter that lost its display stays here and
// alive() tells the difference.
std::atomic<Presenter*> thePresenter{nullptr};
std::atomic<XErrorHandler> previousErrorHandler{nullptr};

// Errors of our own requests (a window the window manager just took away) are dropped; others go to the
// handler that was there before (another library's, Tk's).
int Presenter::xError(Display* d, XErrorEvent* e) {
    Presenter* p = thePresenter.load();
    // Xlib's default handler would end the process, so errors on our own connection must stop
    // here.
    if (p && d == p->dpy_) return 0;
    XErrorHandler previous = previousErrorHandler.load();
    return previous ? previous(d, e) : 0;
}

void Presenter::lostConnection(Display*, void* self) {
    // self is the presenter that open registered together with this handler. Without an exit
    // handler Xlib ends the process when a connection breaks.
    static_cast<Presenter*>(self)->lose();
}

void Presenter::lose() {
    // Setting the flag under lock_ keeps a waiter from missing the notification between testing
    // its condition and going to sleep.
    std::lock_guard<std::mutex> g(lock_);
    lost_ = true;
    cv_.notify_all();
}

Presenter* Presenter::open(const std::string& name) {
    // Must come before the other Xlib calls, as it turns on Xlib's own locking.
    XInitThreads();
    Display* d = XOpenDisplay(name.c_str());
    if (!d) return nullptr;
    const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0) {
        // Nothing else refers to the display yet, so a failure here only has to close it.
        XCloseDisplay(d);
        return nullptr;
    }
    auto* p = new Presenter(d, fd);
    XSetIOErrorExitHandler(d, &Presenter::lostConnection, p);
    previousErrorHandler = XSetErrorHandler(&Presenter::xError);
    // The atoms are fetched once, before the thread starts, and do not change afterwards.
    p->deleteWindow_ = XInternAtom(d, "WM_DELETE_WINDOW", False);
    p->protocols_ = XInternAtom(d, "WM_PROTOCOLS", False);
    p->netState_ = XInternAtom(d, "_NET_WM_STATE", False);
    p->netName_ = XInternAtom(d, "_NET_WM_NAME", False);
    p->utf8_ = XInternAtom(d, "UTF8_STRING", False);
    // Without a window manager a window cannot be minimised: it is taken off the screen instead.
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", True);
    // The lookup asks for an existing atom only, so None means no client has ever named it and no
    // such window manager has run on this display.
    if (check != None) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, DefaultRootWindow(d), check, 0, 1, False, XA_WINDOW, &type, &format, &n, &after,
                               &data) == Success && data) {
            // One item means the root window names the window manager's check window.
            p->windowManager_ = n == 1;
            XFree(data);
        }
    }
    // Gives screenWidth and screenHeight the real display's size. It takes the registry lock, so
    // open must be called without it.
    setScreenSize(DisplayWidth(d, DefaultScreen(d)), DisplayHeight(d, DefaultScreen(d)));
    return p;
}

uintptr_t Presenter::idOf(::Window xid) const {
    // Events carry the X window while the map is keyed by the registry's id, hence the search. 0
    // is the answer for a window already forgotten whose events are still in the queue.
    for (auto& [id, s] : shown_)
        if (s.xid == xid) return id;
    return 0;
}

// Each pass handles the queued events, carries the registry over to the display, publishes the
// result and then sleeps until the display or a wake has something new.
void Presenter::run() {
    pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    while (!lost_) {
        uint64_t asked;
        {
            std::lock_guard<std::mutex> g(lock_);
            // Read before the events and the registry are looked at, so the pass covers everything
            // done before the request. A later request gets a number above asked and needs another
            // pass.
            asked = syncAsked_;
        }
        // syncDone_ is read without the lock because only this thread writes it.
        if (asked != syncDone_) XSync(dpy_, False); // every event sent before the request is now queued
        // Events go first, so that sizes and places reported by the display are in the registry
        // before apply compares the two.
        while (!lost_ && XPending(dpy_) > 0) {
            XEvent e;
            XNextEvent(dpy_, &e);
            handle(e);
        }
        if (lost_) break;
        apply();
        // Waits until the server has processed the pass, so that what is published below has
        // really reached the display.
        XSync(dpy_, False);
        {
            std::lock_guard<std::mutex> g(lock_);
            // A minimised or hidden window, or one whose MapNotify is still to come, is published
            // as not visible.
            for (auto& [id, s] : shown_) presented_[id] = {s.version, s.mapped && s.show == Show::Normal, s.xid};
            // Windows that left shown_ must go here too, or waiters would find a stale version.
            for (auto it = presented_.begin(); it != presented_.end();)
                it = shown_.count(it->first) ? std::next(it) : presented_.erase(it);
            syncDone_ = asked;
            cv_.notify_all();
        }
        // XSync may have read events into Xlib's queue. The socket is then empty and poll would
        // sleep although there is work.
        if (XPending(dpy_) > 0) continue;
        {
            std::lock_guard<std::mutex> g(lock_);
            // A request made during the pass is served at once instead of after the poll.
            if (syncAsked_ != syncDone_) continue;
        }
        // Cleared because a poll interrupted by a signal leaves them as they were, and the tests
        // below would act on the last round's values.
        fds[0].revents = fds[1].revents = 0;
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
        if (fds[1].revents & POLLIN) {
            // The read sets the counter back to 0; otherwise every later poll would return at
            // once.
            uint64_t n;
            [[maybe_unused]] ssize_t r = ::read(wakeFd_, &n, sizeof n);
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) {
            XNoOp(dpy_); // the connection's end reaches the exit handler
            XFlush(dpy_);
        }
    }
    // Also reached when poll fails: callers waiting in sync or waitPresented must be released, as
    // no pass will come any more.
    lose();
}

// Creates the window unmapped; apply maps it later in the same pass, once title and topmost state
// are set.
void Presenter::create(Shown& s, const Wanted& w) {
    XSetWindowAttributes a{};
    a.background_pixel = BlackPixel(dpy_, DefaultScreen(dpy_));
    // handle depends on this choice: StructureNotifyMask brings MapNotify, UnmapNotify and
    // ConfigureNotify, without which mapped and the sizes would go stale.
    a.event_mask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | ExposureMask |
                   StructureNotifyMask | FocusChangeMask;
    // Keeps the old content at the top left when the size changes; by default the server would
    // discard it.
    a.bit_gravity = NorthWestGravity;
    // X refuses a window of zero width or height, so an empty window gets one pixel.
    s.xid = XCreateWindow(dpy_, DefaultRootWindow(dpy_), w.x, w.y, unsigned(std::max(w.width, 1)),
                          unsigned(std::max(w.height, 1)), 0, CopyFromParent, InputOutput, CopyFromParent,
                          CWBackPixel | CWEventMask | CWBitGravity, &a);
    s.dialog = w.dialog;
    // With this protocol the window manager's close button sends a ClientMessage; without it, it
    // may cut the whole connection.
    XSetWMProtocols(dpy_, s.xid, &deleteWindow_, 1);
    XClassHint hint{const_cast<char*>("cqgui"), const_cast<char*>(w.dialog ? "Dialog" : "Window")};
    XSetClassHint(dpy_, s.xid, &hint);
    // Recorded as already asked for, so apply does not send the same place and size again.
    s.x = w.x, s.y = w.y, s.width = w.width, s.height = w.height;
    XSizeHints size{};
    size.flags = USPosition | USSize;
    size.x = w.x, size.y = w.y, size.width = w.width, size.height = w.height;
    if (w.dialog) {
        // Equal minimum and maximum tell the window manager that a dialog cannot be resized.
        size.flags |= PMinSize | PMaxSize;
        size.min_width = size.max_width = w.width;
        size.min_height = size.max_height = w.height;
    }
    XSetWMNormalHints(dpy_, s.xid, &size);
}

// The canvas into the image kept for exposures, as the display's pixels.
void Presenter::putImage(Shown& s, const std::shared_ptr<Window>& w) {
    // Held for the whole copy, since a resize on another thread would replace the pixels under the
    // loop.
    std::lock_guard<std::mutex> g(w->canvas.lock);
    const Canvas& c = w->canvas;
    if (c.version == s.version && s.image) return;
    // The image is reused while the size stays the same; only its content is written again.
    if (!s.image || s.image->width != c.width || s.image->height != c.height) {
        // This frees the pixel data along with the image.
        if (s.image) XDestroyImage(s.image);
        s.image = nullptr;
        if (c.width > 0 && c.height > 0) {
            const int screen = DefaultScreen(dpy_);
            s.image = XCreateImage(dpy_, DefaultVisual(dpy_, screen), unsigned(DefaultDepth(dpy_, screen)), ZPixmap, 0,
                                   nullptr, unsigned(c.width), unsigned(c.height), 32, 0);
            if (s.image) {
                // XDestroyImage releases data with free, so it must come from the malloc family.
                // The size uses bytes_per_line because Xlib may pad the rows.
                s.image->data = static_cast<char*>(std::calloc(size_t(s.image->bytes_per_line), size_t(c.height)));
                if (!s.image->data) {
                    XDestroyImage(s.image);
                    s.image = nullptr;
                }
            }
        }
    }
    // Recorded for an empty canvas too, so that the published version keeps up with the canvas.
    s.version = c.version;
    if (!s.image) return;
    XImage* im = s.image;
    // Canvas pixels hold red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. When the
    // visual has the same layout whole rows are copied; otherwise each pixel is put together from
    // its channels.
    const bool direct = im->bits_per_pixel == 32 && im->byte_order == LSBFirst && im->red_mask == 0xFF0000 &&
                        im->green_mask == 0xFF00 && im->blue_mask == 0xFF;
    // Where each 8-bit channel goes in a pixel of the visual: the mask's lowest bit and its width.
    struct Channel {
        unsigned long mask;
        int shift = 0, bits = 0;
        explicit Channel(unsigned long m) : mask(m) {
            // A zero mask has no lowest bit, and the search for it below would not end.
            if (!mask) return;
            while (!(mask >> shift & 1)) ++shift;
            while (mask >> (shift + bits) & 1) ++bits;
        }
        unsigned long scale(uint32_t value) const {
            if (!mask) return 0ul;
            // Drops or adds low bits to fit the mask. Mask 0xF800 has shift 11 and 5 bits: 255 >>
            // 3 is 31, and 31 << 11 is 0xF800. With 10 bits, 255 becomes 1020 before the shift.
            return (bits >= 8 ? (unsigned long)value << (bits - 8) : (unsigned long)value >> (8 - bits)) << shift;
        }
    };
    const Channel red(im->red_mask), green(im->green_mask), blue(im->blue_mask);
    for (int y = 0; y < c.height; ++y) {
        // Canvas rows follow each other without padding, unlike the image's rows, which are
        // bytes_per_line apart.
        const uint32_t* row = c.pixels.data() + size_t(y) * size_t(c.width);
        if (direct) {
            std::memcpy(im->data + size_t(y) * size_t(im->bytes_per_line), row, size_t(c.width) * 4);
            continue;
        }
        for (int x = 0; x < c.width; ++x) {
            const uint32_t v = row[x];
            XPutPixel(im, x, y, red.scale(v >> 16 & 0xFF) | green.scale(v >> 8 & 0xFF) | blue.scale(v & 0xFF));
        }
    }
}

void Presenter::draw(Shown& s, int x, int y, int width, int height) {
    // Nothing is lost by skipping an unmapped window, since MapNotify draws the whole image.
    if (!s.image || !s.mapped) return;
    x = std::max(x, 0), y = std::max(y, 0);
    // Clips to the image, which can be smaller than the window for a moment after a resize. With
    // an image 100 wide, an exposure at x 90 of width 30 draws 10 columns.
    width = std::min(width, s.image->width - x), height = std::min(height, s.image->height - y);
    if (width <= 0 || height <= 0) return;
    XPutImage(dpy_, s.xid, DefaultGC(dpy_, DefaultScreen(dpy_)), s.image, x, y, x, y, unsigned(width),
              unsigned(height));
}

// Sets or clears a window manager state (_NET_WM_STATE_ABOVE, ...) of a window.
void Presenter::setState(Shown& s, const char* name, bool on) {
    const Atom atom = XInternAtom(dpy_, name, False);
    // Before mapping, the window manager reads the state from the property. Once the window is
    // mapped the property is the manager's to change, and a client has to ask with a message to
    // the root window.
    if (!s.mapped) {
        if (on) XChangeProperty(dpy_, s.xid, netState_, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&atom), 1);
        else XDeleteProperty(dpy_, s.xid, netState_);
        return;
    }
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = s.xid;
    e.xclient.message_type = netState_;
    e.xclient.format = 32;
    // The window manager protocol takes 1 as add and 0 as remove.
    e.xclient.data.l[0] = on ? 1 : 0;
    e.xclient.data.l[1] = long(atom);
    // Says that the request comes from a normal application.
    e.xclient.data.l[3] = 1;
    XSendEvent(dpy_, DefaultRootWindow(dpy_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
}

void Presenter::forget(Shown& s) {
    // Leaves the map entry in place; the caller erases it afterwards.
    if (s.xid) XDestroyWindow(dpy_, s.xid);
    if (s.image) XDestroyImage(s.image);
    s.image = nullptr;
}

void Presenter::focusForeground() {
    auto it = shown_.find(foreground_);
    // X refuses the input focus to a window that is not viewable, so an unmapped foreground window
    // waits for its MapNotify, which calls this again.
    if (it == shown_.end() || !it->second.mapped || focused_ == foreground_) return;
    XRaiseWindow(dpy_, it->second.xid);
    // The number the focus request below will carry. It is read after XRaiseWindow, which uses up
    // a number itself, and lets handle tell older FocusIn events from newer ones.
    focusRequest_ = NextRequest(dpy_);
    XSetInputFocus(dpy_, it->second.xid, RevertToParent, CurrentTime);
    focused_ = foreground_;
}

// The registry onto the display.
void Presenter::apply() {
    std::vector<Wanted> wanted;
    uintptr_t foreground;
    {
        // The registry is only copied under its lock. The requests below can wait for the display,
        // and window threads should not be held up by that.
        auto& st = state();
        std::lock_guard<std::mutex> g(st.lock);
        for (auto& [id, w] : st.windows)
            if (!w->destroyed && isTopLevel(*w))
                wanted.push_back({id, w->kind == Kind::Dialog, w->title, w->x, w->y, w->width, w->height, w->show,
                                  w->topmost, w});
        foreground = st.foreground;
    }
    for (auto it = shown_.begin(); it != shown_.end();) {
        const bool kept =
            std::any_of(wanted.begin(), wanted.end(), [&](const Wanted& w) { return w.id == it->first; });
        if (kept) {
            ++it;
            continue;
        }
        forget(it->second);
        // Otherwise focused_ would go on naming a window that no longer exists.
        if (focused_ == it->first) focused_ = 0;
        it = shown_.erase(it);
    }
    for (const Wanted& w : wanted) {
        // A new id gets an empty entry here, and its zero xid leads to create.
        Shown& s = shown_[w.id];
        if (!s.xid) create(s, w);
        // The version test sends the title of a new window even when it is empty and so equals the
        // entry's initial one.
        if (s.title != w.title || s.version == 0) {
            s.title = w.title;
            const auto [latin1, utf8] = titleProperties(w.title);
            XChangeProperty(dpy_, s.xid, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(latin1.data()), int(latin1.size()));
            XChangeProperty(dpy_, s.xid, netName_, utf8_, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
        }
        // A size from the window manager is written to both sides by handle for ordinary windows,
        // so it causes no request back.
        if (s.x != w.x || s.y != w.y || s.width != w.width || s.height != w.height) {
            s.x = w.x, s.y = w.y, s.width = w.width, s.height = w.height;
            XMoveResizeWindow(dpy_, s.xid, w.x, w.y, unsigned(std::max(w.width, 1)), unsigned(std::max(w.height, 1)));
        }
        // Done before the show state, so that a new topmost window already has its property when
        // it is mapped.
        if (s.topmost != w.topmost) {
            s.topmost = w.topmost;
            setState(s, "_NET_WM_STATE_ABOVE", w.topmost);
        }
        if (s.show != w.show) {
            if (w.show == Show::Normal) {
                XMapRaised(dpy_, s.xid);
            } else if (w.show == Show::Minimised && windowManager_) {
                XIconifyWindow(dpy_, s.xid, DefaultScreen(dpy_));
                // Cleared without waiting for UnmapNotify, so that nothing more in this pass draws
                // or focuses the window.
                s.mapped = false;
            } else {
                XUnmapWindow(dpy_, s.xid);
                s.mapped = false;
            }
            if (w.show != Show::Normal && focused_ == w.id) focused_ = 0;
            s.show = w.show;
        }
        // The version moves only when putImage took a changed canvas, so an unchanged window costs
        // no drawing.
        const uint64_t before = s.version;
        putImage(s, w.window);
        if (s.version != before) draw(s, 0, 0, s.width, s.height);
    }
    if (foreground != foreground_) {
        foreground_ = foreground;
        // The new foreground window has not been given the focus yet, even if it had it some time
        // ago.
        focused_ = 0;
    }
    focusForeground();
    // Without a window manager nobody keeps these above the others. It comes after
    // focusForeground, which may just have raised an ordinary window over them.
    for (auto& [id, s] : shown_)
        if (s.topmost && s.mapped && !windowManager_) XRaiseWindow(dpy_, s.xid);
}

uint32_t virtualKey(KeySym k) {
    // Small and capital letters give the same key: XK_a and XK_A both become 'A'. The case reaches
    // the window through WM_CHAR.
    if (k >= XK_a && k <= XK_z) return uint32_t('A' + (k - XK_a));
    if (k >= XK_A && k <= XK_Z) return uint32_t('A' + (k - XK_A));
    if (k >= XK_0 && k <= XK_9) return uint32_t('0' + (k - XK_0));
    // The keypad digits run from 0x60, so XK_KP_5 gives 0x65.
    if (k >= XK_KP_0 && k <= XK_KP_9) return uint32_t(0x60 + (k - XK_KP_0));
    if (k >= XK_F1 && k <= XK_F24) return uint32_t(VK_F1 + (k - XK_F1));
    switch (k) {
    case XK_BackSpace: return 0x08;
    case XK_Tab:
    // Tab with Shift arrives under this name; handle passes Shift on as a flag.
    case XK_ISO_Left_Tab: return VK_TAB;
    case XK_Return:
    case XK_KP_Enter: return VK_RETURN;
    case XK_Escape: return VK_ESCAPE;
    case XK_space: return VK_SPACE;
    case XK_Prior:
    case XK_KP_Prior: return VK_PRIOR;
    case XK_Next:
    case XK_KP_Next: return VK_NEXT;
    case XK_End:
    case XK_KP_End: return VK_END;
    case XK_Home:
    case XK_KP_Home: return VK_HOME;
    case XK_Left:
    case XK_KP_Left: return VK_LEFT;
    case XK_Up:
    case XK_KP_Up: return VK_UP;
    case XK_Right:
    case XK_KP_Right: return VK_RIGHT;
    case XK_Down:
    case XK_KP_Down: return VK_DOWN;
    case XK_Insert: return 0x2D;
    case XK_Delete: return 0x2E;
    case XK_KP_Multiply: return 0x6A;
    case XK_KP_Add: return 0x6B;
    case XK_KP_Subtract: return 0x6D;
    case XK_KP_Decimal: return 0x6E;
    case XK_KP_Divide: return 0x6F;
    case XK_plus:
    case XK_equal: return 0xBB;
    case XK_comma: return 0xBC;
    case XK_minus: return 0xBD;
    case XK_period: return 0xBE;
    // 0 means no WM_KEYDOWN is posted, though the key may still give characters.
    default: return 0;
    }
}

uint32_t keyState(unsigned state) {
    // X reports the buttons as they were just before the event, so callers add or remove the
    // button of the event itself with buttonBit.
    uint32_t keys = 0;
    if (state & Button1Mask) keys |= MK_LBUTTON;
    if (state & Button2Mask) keys |= MK_MBUTTON;
    if (state & Button3Mask) keys |= MK_RBUTTON;
    if (state & ShiftMask) keys |= MK_SHIFT;
    if (state & ControlMask) keys |= MK_CONTROL;
    return keys;
}

uint32_t buttonBit(unsigned button) {
    switch (button) {
    case Button1: return MK_LBUTTON;
    case Button2: return MK_MBUTTON;
    case Button3: return MK_RBUTTON;
    default: return 0;
    }
}

void Presenter::handle(XEvent& e) {
    const uintptr_t id = idOf(e.xany.window);
    // Events for a window already forgotten end here; indexing shown_ with 0 would create an
    // entry.
    if (!id) return;
    Shown& s = shown_[id];
    Hwnd h = reinterpret_cast<Hwnd>(id);
    switch (e.type) {
    case Expose: draw(s, e.xexpose.x, e.xexpose.y, e.xexpose.width, e.xexpose.height); break;
    case MapNotify:
        s.mapped = true;
        draw(s, 0, 0, s.width, s.height);
        // An unmapped window could not take the focus, so the foreground window asks for it now.
        if (id == foreground_) focused_ = 0;
        focusForeground();
        break;
    case UnmapNotify:
        // Also covers a window taken off the screen by the window manager, not only by apply.
        s.mapped = false;
        if (focused_ == id) focused_ = 0;
        break;
    case ConfigureNotify: {
        const XConfigureEvent& c = e.xconfigure;
        // Only a window manager resizes a window behind the registry's back.
        if (windowManager_ && (c.width != s.width || c.height != s.height)) {
            // For a dialog only this side changes, so the next apply finds a difference and asks
            // for the dialog's own size again.
            s.width = c.width, s.height = c.height;
            std::shared_ptr<Window> w;
            {
                std::lock_guard<std::mutex> g(state().lock);
                w = findLocked(h);
                if (w && w->kind == Kind::Window) {
                    w->width = c.width, w->height = c.height;
                    w->invalid = w->erase = true;
                    // The registry lock is taken before the canvas lock, the same order as in
                    // createWindow and moveWindow; the reverse order elsewhere could deadlock.
                    std::lock_guard<std::mutex> cl(w->canvas.lock);
                    w->canvas.resize(w->width, w->height, toCanvasColour(w->background));
                }
            }
            // postMessage takes the registry lock itself, so it has to wait until the block above
            // has released it.
            if (w && w->kind == Kind::Window) postMessage(h, WM_SIZE, 0, pointWord(c.width, c.height));
        }
        // A window manager may put the window in a frame, and a real event then gives a place
        // within that frame. The manager's sent events give root coordinates, as do real ones
        // without a manager.
        if (c.send_event || !windowManager_) {
            s.x = c.x, s.y = c.y;
            std::lock_guard<std::mutex> g(state().lock);
            if (auto w = findLocked(h)) w->x = c.x, w->y = c.y;
        }
        break;
    }
    case FocusIn:
        // A focus given before our latest request is old news: the registry has moved on since.
        if (e.xfocus.serial < focusRequest_) break;
        // Changes caused by grabs, by the pointer's position or from a child window do not mean
        // that a person chose this window.
        if (e.xfocus.mode == NotifyNormal && e.xfocus.detail != NotifyPointer && e.xfocus.detail != NotifyInferior &&
            id != foreground_) {
            // Both are set before the registry changes, so the next apply sees no new foreground
            // and does not request a focus the window already has.
            foreground_ = focused_ = id;
            setForegroundWindow(h);
        }
        break;
    case ClientMessage:
        // Only a request: the window stays on the display until its own thread destroys it and it
        // leaves the registry.
        if (e.xclient.message_type == protocols_ && Atom(e.xclient.data.l[0]) == deleteWindow_)
            postMessage(h, WM_CLOSE, 0, 0);
        break;
    case KeyPress: {
        char text[16];
        KeySym sym = NoSymbol;
        const int n = XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
        const bool control = e.xkey.state & ControlMask;
        // The key message goes before its characters: typing a gives WM_KEYDOWN with 'A' and then
        // WM_CHAR with 'a'.
        if (const uint32_t vk = virtualKey(sym))
            postMessage(h, WM_KEYDOWN, vk, (control ? kKeyControl : 0) | ((e.xkey.state & ShiftMask) ? kKeyShift : 0));
        // With Control held only the key message is posted. Control codes are filtered too, so
        // Return gives WM_KEYDOWN but no WM_CHAR.
        if (!control)
            for (int i = 0; i < n; ++i)
                if (uint8_t(text[i]) >= 0x20 && text[i] != 0x7F) postMessage(h, WM_CHAR, uint8_t(text[i]), 0);
        break;
    }
    case ButtonPress: {
        const XButtonEvent& b = e.xbutton;
        if (id != foreground_) {
            // Set before setForegroundWindow so that focusForeground acts on this window at once.
            // WM_ACTIVATE is posted before the press and reaches the window first.
            foreground_ = id;
            focused_ = 0;
            setForegroundWindow(h);
            focusForeground();
        }
        const intptr_t at = pointWord(b.x, b.y);
        // X reports the wheel as buttons: 4 and 5 turn up and down, 6 and 7 left and right.
        if (b.button >= 4 && b.button <= 7) {
            const int turn = b.button == 4 || b.button == 6 ? 120 : -120;
            // Sideways turns are marked with MK_SHIFT, which defWindowProc turns into the left and
            // right arrow keys.
            const uint32_t keys = keyState(b.state) | (b.button >= 6 ? uint32_t(MK_SHIFT) : 0u);
            // The turn sits in the high 16 bits as a signed number: -120 is stored as 0xFF88. The
            // place is in screen coordinates, unlike that of the other mouse messages.
            postMessage(h, WM_MOUSEWHEEL, uintptr_t(keys) | uintptr_t(uint16_t(int16_t(turn))) << 16,
                        pointWord(b.x_root, b.y_root));
            break;
        }
        const uint32_t keys = keyState(b.state) | buttonBit(b.button);
        if (b.button == Button1) {
            // A double click needs two presses less than 500 ms apart and less than 4 pixels away
            // in each direction.
            const bool twice = s.lastPress && b.time - s.lastPress < 500 && std::abs(b.x - s.pressX) < 4 &&
                               std::abs(b.y - s.pressY) < 4;
            // Clearing the time after a double click makes a third quick press a single one:
            // presses at 1000, 1200 and 1400 give down, double and down.
            s.lastPress = twice ? 0 : b.time;
            s.pressX = b.x, s.pressY = b.y;
            postMessage(h, twice ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN, keys, at);
        } else if (b.button == Button3) {
            postMessage(h, WM_RBUTTONDOWN, keys, at);
        }
        break;
    }
    case ButtonRelease: {
        const XButtonEvent& b = e.xbutton;
        // The state still holds the button that is being released, so its bit is taken out.
        const uint32_t keys = keyState(b.state) & ~buttonBit(b.button);
        if (b.button == Button1) postMessage(h, WM_LBUTTONUP, keys, pointWord(b.x, b.y));
        else if (b.button == Button3) postMessage(h, WM_RBUTTONUP, keys, pointWord(b.x, b.y));
        break;
    }
    case MotionNotify: {
        // Motions already queued for this window fold into the newest, so a fast mouse does not
        // flood the window's thread.
        XEvent next;
        while (XCheckTypedWindowEvent(dpy_, e.xmotion.window, MotionNotify, &next)) e = next;
        postMessage(h, WM_MOUSEMOVE, keyState(e.xmotion.state), pointWord(e.xmotion.x, e.xmotion.y));
        break;
    }
    default: break;
    }
}

bool Presenter::sync(int ms) {
    std::unique_lock<std::mutex> l(lock_);
    // With tickets 4 and 5 waiting, a pass that read 5 satisfies both, as each waits for its own
    // number or a higher one.
    const uint64_t mine = ++syncAsked_;
    wake();
    return cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return lost_ || syncDone_ >= mine; }) && !lost_;
}

// Every change of a canvas wakes the presenter, which publishes what it showed after each pass.
bool Presenter::waitPresented(uintptr_t id, int ms) {
    // One fixed end for all rounds, so that repeated wake-ups do not lengthen the wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Read again in each round: if the canvas changes during the wait, only its newest version
        // counts.
        const uint64_t version = canvasVersion(reinterpret_cast<Hwnd>(id));
        if (!version) return false;
        std::unique_lock<std::mutex> l(lock_);
        auto it = presented_.find(id);
        if (it != presented_.end() && it->second.version == version && it->second.visible) return true;
        if (lost_ || cv_.wait_until(l, end) == std::cv_status::timeout) return false;
    }
}

unsigned long Presenter::screenWindow(uintptr_t id) {
    if (!sync(5000)) return 0; // a pass after the call: a window made before it is there
    std::lock_guard<std::mutex> g(lock_);
    auto it = presented_.find(id);
    // 0 also stands for a window the presenter does not show.
    return it == presented_.end() ? 0 : it->second.xid;
}

// Guards tried and triedDisplay, and keeps two threads from opening a presenter each.
std::mutex startLock;
bool tried = false;
std::string triedDisplay;

// Gives the live presenter, starting it on first need. Once one exists no other is started, so
// after a lost connection the answer stays null.
Presenter* running() {
    if (Presenter* p = thePresenter.load()) return p->alive() ? p : nullptr;
    std::lock_guard<std::mutex> g(startLock);
    // Looked at again, as another thread may have started it while this one waited for the lock.
    if (Presenter* p = thePresenter.load()) return p->alive() ? p : nullptr;
    if (plat::setting("CQ_GUI") == "off") return nullptr;
    const std::string name = plat::setting("DISPLAY");
    // A display that did not answer is not tried again until DISPLAY names another one, which also
    // keeps the message below from repeating.
    if (name.empty() || (tried && name == triedDisplay)) return nullptr;
    tried = true;
    triedDisplay = name;
    Presenter* p = Presenter::open(name);
    if (!p) {
        std::fprintf(stderr, "cqgui: the display %s does not answer; the windows stay offscreen\n", name.c_str());
        return nullptr;
    }
    // Published before the thread starts, so that xError and presenterWake know the presenter from
    // its first pass on.
    thePresenter = p;
    std::thread([p] { p->run(); }).detach(); // lives as long as the process
    return p;
}

} // namespace

namespace detail {

void presenterWake() {
    // Only writes to the eventfd and takes no lock, so callers may hold the registry lock. It does
    // not start a presenter.
    if (Presenter* p = thePresenter.load()) p->wake();
}

} // namespace detail

bool presenting() {
    // Asking is enough to start the presenter when a display is there.
    return running() != nullptr;
}

bool presenterSync(int ms) {
    Presenter* p = running();
    // False without a presenter, after a timeout and after a lost connection alike.
    return p && p->sync(ms);
}

bool waitPresented(Hwnd window, int ms) {
    Presenter* p = running();
    return p && p->waitPresented(reinterpret_cast<uintptr_t>(window), ms);
}

unsigned long screenWindow(Hwnd window) {
    Presenter* p = running();
    return p ? p->screenWindow(reinterpret_cast<uintptr_t>(window)) : 0;
}

} // namespace gui
