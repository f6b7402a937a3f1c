/*
 * Starts one Xvfb child per test process, learns its display number through a pipe and opens an
 * Xlib connection to it. Capture, input and window calls use that connection, so they need the
 * server that shared returns, while the windows under test connect on their own through DISPLAY.
 * The input calls end with a sync: on return the server has processed the input, but the client it
 * is meant for may not have.
 */
#include "xvfbServer.h"
#include "processes.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace cqtest {
namespace {

std::string findProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::string all = path && *path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= all.size();) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        const std::string candidate = all.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

XvfbServer* server = nullptr;

} // namespace

// The first call decides for the whole process: a failure is remembered, so later calls give null
// and the same reason at once instead of trying another start.
XvfbServer* XvfbServer::shared(std::string* why) {
    static bool tried = false;
    static std::string reason;
    if (!tried) {
        tried = true;
        auto* s = new XvfbServer;
        if (s->start(&reason)) server = s;
        else delete s;
    }
    if (!server && why) *why = reason;
    return server;
}

bool XvfbServer::start(std::string* why) {
    const std::string program = findProgram("Xvfb");
    if (program.empty()) {
        *why = "Xvfb is not installed (Debian package xvfb)";
        return false;
    }
    int ready[2];
    // Close-on-exec keeps both ends out of other programs the tests start; the child clears it on
    // the write end alone, which Xvfb must inherit to report its number.
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        *why = "no pipe";
        return false;
    }
    const std::string fd = std::to_string(ready[1]);
    const pid_t pid = ::fork();
    if (pid < 0) {
        *why = "no fork";
        return false;
    }
    if (pid == 0) {
        // The server goes with the test process, however that ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::fcntl(ready[1], F_SETFD, 0);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0), ::dup2(null, 1), ::dup2(null, 2);
        const char* argv[] = {program.c_str(), "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                              "-nolisten", "tcp", "-noreset", nullptr};
        ::execv(program.c_str(), const_cast<char**>(argv));
        ::_exit(127);
    }
    ::close(ready[1]);
    pid_ = pid;
    // The server writes its display number once it accepts connections.
    std::string number;
    // With the parent's write end closed above, a server that dies early shows as end of file
    // instead of a 30-second wait. The newline ends the number: 99 and a newline give the display
    // :99.
    for (;;) {
        pollfd p{ready[0], POLLIN, 0};
        if (::poll(&p, 1, 30000) <= 0) break;
        char c;
        const ssize_t n = ::read(ready[0], &c, 1);
        if (n <= 0 || c == '\n') break;
        number += c;
    }
    ::close(ready[0]);
    if (number.empty()) {
        *why = "Xvfb did not start";
        return false;
    }
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    if (!display_) {
        *why = "Xvfb " + name_ + " does not answer";
        return false;
    }
    int event, error, major, minor;
    if (!XTestQueryExtension(display_, &event, &error, &major, &minor)) {
        *why = "Xvfb has no XTest extension";
        return false;
    }
    return true;
}

void XvfbServer::showHere() {
    ::setenv("DISPLAY", name_.c_str(), 1);
    ::setenv("CQ_GUI", "on", 1);
}

// The rectangle must lie inside the 1280 x 1024 root window, since XGetImage answers anything
// beyond it with a BadMatch error.
Screenshot XvfbServer::grab(int x, int y, int width, int height) {
    Screenshot s;
    XImage* im = XGetImage(display_, DefaultRootWindow(display_), x, y, unsigned(width), unsigned(height), AllPlanes,
                           ZPixmap);
    if (!im) return s;
    s.width = width;
    s.height = height;
    s.pixels.resize(size_t(width) * size_t(height));
    for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
            // The masks drop any bits above the colours: with the usual 24-bit masks 0xFF123456 is
            // kept as 0x00123456.
            const unsigned long v = XGetPixel(im, i, j);
            s.pixels[size_t(j) * size_t(width) + size_t(i)] =
                uint32_t((v & im->red_mask) >> 16 << 16 | (v & im->green_mask) >> 8 << 8 | (v & im->blue_mask));
        }
    XDestroyImage(im);
    return s;
}

// Reads the root window at the window's place, so whatever covers the window shows up too. The
// attributes give a position relative to the parent, hence the translation of the origin to root
// coordinates.
Screenshot XvfbServer::grabWindow(unsigned long window) {
    XWindowAttributes a{};
    ::Window child;
    int x = 0, y = 0;
    if (!XGetWindowAttributes(display_, window, &a) ||
        !XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child))
        return {};
    return grab(x, y, a.width, a.height);
}

bool XvfbServer::savePng(const Screenshot& s, const std::string& path) {
    const std::string ppm = path + ".ppm";
    FILE* f = std::fopen(ppm.c_str(), "wb");
    if (!f) return false;
    std::fprintf(f, "P6\n%d %d\n255\n", s.width, s.height);
    for (uint32_t v : s.pixels) {
        const unsigned char rgb[3] = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
    const bool ok = runCommand("convert '" + ppm + "' '" + path + "' 2>/dev/null").status == 0;
    std::remove(ppm.c_str());
    return ok;
}

// A key code names a key and not a character: A and a share one, so a capital needs shift set. The
// modifiers go down before the key and come up after it, so none stays held for the next call.
void XvfbServer::key(const char* keysym, bool shift, bool control) {
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysym));
    const KeyCode shiftCode = XKeysymToKeycode(display_, XStringToKeysym("Shift_L"));
    const KeyCode controlCode = XKeysymToKeycode(display_, XStringToKeysym("Control_L"));
    if (shift) XTestFakeKeyEvent(display_, shiftCode, True, 0);
    if (control) XTestFakeKeyEvent(display_, controlCode, True, 0);
    XTestFakeKeyEvent(display_, code, True, 0);
    XTestFakeKeyEvent(display_, code, False, 0);
    if (control) XTestFakeKeyEvent(display_, controlCode, False, 0);
    if (shift) XTestFakeKeyEvent(display_, shiftCode, False, 0);
    flush();
}

void XvfbServer::moveTo(int x, int y) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, 0);
    flush();
}

void XvfbServer::press(int button) {
    XTestFakeButtonEvent(display_, unsigned(button), True, 0);
    flush();
}

void XvfbServer::release(int button) {
    XTestFakeButtonEvent(display_, unsigned(button), False, 0);
    flush();
}

// A button event carries no position and lands where the pointer is, so the move comes first.
void XvfbServer::click(int x, int y, int button) {
    moveTo(x, y);
    press(button);
    release(button);
}

// This only asks: the client receives WM_DELETE_WINDOW and decides itself whether to close. With
// an empty event mask the event goes to the client that created the window.
void XvfbServer::closeWindow(unsigned long window) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &e);
    flush();
}

// Looks at the root's direct children only, which suffices because no window manager is started
// here to wrap windows in frames. The whole title must match.
unsigned long XvfbServer::findWindow(const std::string& title) {
    ::Window root, parent, *children = nullptr;
    unsigned n = 0;
    unsigned long found = 0;
    if (!XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display_, children[i], &name) && name) {
            if (title == name) found = children[i];
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

// Viewable means mapped together with its ancestors; a window covered by another still counts.
bool XvfbServer::viewable(unsigned long window) {
    XWindowAttributes a{};
    return XGetWindowAttributes(display_, window, &a) && a.map_state == IsViewable;
}

// XSync waits until the server has handled the requests, where XFlush would only send them; False
// keeps the queued events.
void XvfbServer::flush() {
    XSync(display_, False);
}

} // namespace cqtest
