// The display API: opening and closing windows, the numbered display commands and the queries.
#include "displayApi.h"
#include "cqdisplay.h"
#include "displayGeometry.h"
#include "displayNaming.h"
#include "displayWindows.h"
#include "imageNaming.h"
#include "listBoxOutput.h"
#include "threads.h"
#include "traceLog.h"
#include "windowProcedure.h"

#include "plat/clock.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/stat.h>

namespace {

// Longest title kept, counting the terminating zero: openWindow passes at most 255 bytes on.
constexpr size_t kTitleBufferSize = 256;

// Starts a window thread and waits for it to publish its window in p->opened, looking up to
// `polls` times with 40 ms between looks. The parameters are shared with the thread, so they
// outlive this call when it gives up first. Null when no window was published in that time.
gui::Hwnd openWindow(int topmost, int x, int y, int width, int height, int zoom, const char* title,
                     uint32_t style, int polls, int extraSleepMs) {
    auto p = std::make_shared<OpenParameters>();
    p->x = x;
    p->y = y;
    p->width = width;
    p->height = height;
    p->zoom = zoom;
    p->topmost = topmost;
    p->style = style;
    if (title) p->title.assign(title, std::min(strlen(title), kTitleBufferSize - 1));
    // The thread entry takes one plain pointer, so a shared_ptr on the heap carries the share
    // across. dispWindowThread deletes it; when the thread does not start, nobody else will, hence
    // the delete below.
    auto* holder = new std::shared_ptr<OpenParameters>(p);
    if (!threadStart(dispWindowThread, holder)) {
        delete holder;
        logPrintf("E\topenDisplay: no window thread");
        return nullptr;
    }
    for (int i = 0; i < polls; ++i) {
        if (gui::Hwnd h = p->opened) {
            if (extraSleepMs) plat::sleepMs(extraSleepMs);
            return h;
        }
        if (p->ended) break; // the thread ended without a window
        plat::sleepMs(40);
    }
    // A last look: the window may have been published after the loop's last test of opened, or
    // just before the thread set ended.
    if (gui::Hwnd h = p->opened) return h;
    // The logged number is the thread's result once it has ended, and 1 while it is still running.
    logPrintf("W\topenDisplay: no window published (%d)", p->ended ? p->result.load() : 1);
    return nullptr;
}

constexpr uint32_t kPlainStyle = gui::WS_VISIBLE | gui::WS_OVERLAPPEDWINDOW;

// Any path that stat can reach counts, a folder included; a null path does not exist.
bool fileExists(const char* path) {
    struct stat st {};
    return path && stat(path, &st) == 0;
}

// The window command that a display command posts, 0 for none, -1 for a code without an action.
int postedCommand(int code, intptr_t argument) {
    switch (code) {
    // The argument is an index: 0 to 2 give 40001 to 40003, 3 to 5 give 40020 to 40022. Outside
    // that range the result is 0, which cqDisplayCommand accepts without posting anything.
    case 904: {
        static const int ids[6] = {40001, 40002, 40003, 40020, 40021, 40022};
        return argument >= 0 && argument <= 5 ? ids[argument] : 0;
    }
    // Only the sign counts: -1 gives 307, while 0 and 1 both give 306.
    case 905: return argument < 0 ? 307 : 306;
    case 910: return 401;
    case 911: return 402;
    case 912: return 40012;
    case 920: return 200;
    case 921: return 201;
    case 922: return 202;
    case 923: return 203;
    case 933: return 40017;
    case 934: return 40027;
    // Angles must match exactly: 90 gives 40014, but 45, -90 or 360 give 0 and nothing is posted.
    case 950:
        switch (argument) {
        case 0: return 40013;
        case 90: return 40014;
        case 180: return 40015;
        case 270: return 40016;
        default: return 0;
        }
    case 960: return 40003;
    case 980: return 400;
    default: return -1;
    }
}

// Codes that cqDisplayCommand carries out by a sent message instead of a posted one. 906 has to be
// listed although it has its own branch there: otherwise postedCommand would be asked, answer -1,
// and the command would fail.
bool directCode(int code) {
    switch (code) {
    case 901: case 902: case 903: case 906: case 907: case 919: case 931: case 932: case 940: case 941:
    case 961: case 970: case 975: case 976: case 990: case 991:
        return true;
    default:
        return false;
    }
}

// Maps -8..8 to the stored 0..16 after clamping: 0 gives 8, the value a new record starts with, 3
// gives 11 and -20 gives 0. Clamping comes before the cast to int, so a wide argument cannot wrap
// into the range.
int clampLevel(intptr_t v) {
    return int(v < -8 ? -8 : v > 8 ? 8 : v) + 8;
}

void invalidateErase(DisplayContext* c) {
    gui::invalidate(c->hwnd, true);
}

} // namespace

// The copy comes first because it is the only step that can fail; title, handedIn and reload stay
// as they were when the path is too long.
bool dispShowFile(DisplayContext* c, const char* path) {
    if (!dispCopyText(c->fileName, path)) {
        logPrintf("E\tdisplay: file name too long for the window");
        return false;
    }
    c->handedIn = 0;
    dispSetTitle(c, c->fileName);
    c->reload = 1;
    return true;
}

// Setting commands return from their own case; 901 to 903 leave the switch by break to share the
// twin check and the repaint at the end. The argument is a number, a text or a block depending on
// the code, so `text` may be used only in the cases that expect one.
int dispApplyCommand(DisplayContext* c, int code, intptr_t argument) {
    const char* text = reinterpret_cast<const char*>(argument);
    switch (code) {
    // 902 is 901 with the zoom put back to the window's default first.
    case 902:
    case 901: {
        if (!text) return CQ_ARG3_RANGE;
        if (code == 902) c->zoomStep = c->defaultZoomStep;
        if (!dispShowFile(c, text)) return CQ_ARG3_RANGE;
        // A path that carries no number gives -1 or -18, and the window then keeps its previous
        // document number.
        const int n = docNumberFromFileName(c->fileName);
        if (n > 0) c->documentNumber = n;
        break;
    }
    case 903: {
        // -1 asks for the number from getDisplayDocNumber; any other value is the document number
        // itself. It is stored only once the path has been accepted.
        const int n = argument == -1 ? getDisplayDocNumber() : int(argument);
        const std::string path = imageFileName(c->side, n);
        if (!dispShowFile(c, path.c_str())) return CQ_ARG3_RANGE;
        c->documentNumber = n;
        break;
    }
    case 907: {
        auto* block = reinterpret_cast<DibBlock*>(argument);
        if (!block) return CQ_ARG3_RANGE;
        char name[64];
        snprintf(name, sizeof name, "Image Object at %p", static_cast<void*>(block));
        dispCopyText(c->fileName, name);
        dispSetTitle(c, c->fileName);
        // The old image is freed unless the same block is handed in again, which would leave
        // c->image pointing at freed memory. The rotated copy belongs to the previous content, so
        // it goes in both cases.
        if (c->image && c->image != block) dibBlockFree(c->image);
        dibBlockFree(c->rotatedImage);
        c->rotatedImage = nullptr;
        c->image = block;
        c->handedIn = 1;
        c->format = kHandedInFormat;
        c->reload = 1;
        invalidateErase(c);
        return CQ_OK;
    }
    // Changes only the default, so the picture stays as it is until a 902 takes the step over.
    // Arguments from 6 to 99 or below -5 select fit.
    case 919: c->defaultZoomStep = zoomStepFromArgument(int(argument), kZoomFit); return CQ_OK;
    case 931: c->brightness = clampLevel(argument); invalidateErase(c); return CQ_OK;
    case 932: c->contrast = clampLevel(argument); invalidateErase(c); return CQ_OK;
    case 940: c->browseEnabled = int(argument); return CQ_OK;
    case 941: c->latestEnabled = int(argument); return CQ_OK;
    case 961: c->forcedFormat = int(argument); return CQ_OK;
    case 970: gui::setTopmost(c->hwnd, argument != 0); return CQ_OK;
    // Null stands for an empty title. The posted 40030 is the command that Ctrl+T also gives.
    case 975:
        dispCopyTextCut(c->windowTitle, text ? text : "");
        gui::postMessage(c->hwnd, gui::WM_COMMAND, 40030, 0);
        return CQ_OK;
    case 976:
        dispCopyTextCut(c->overlayText, text ? text : "");
        dispDrawOverlayText(c, nullptr);
        return CQ_OK;
    // 990 sets the given bits and 991 clears them, leaving the others alone. Neither asks for a
    // repaint.
    case 990: c->flags |= uint32_t(argument); return CQ_OK;
    case 991: c->flags &= ~uint32_t(argument); return CQ_OK;
    default: return CQ_FAIL;
    }
    // 901 to 903: the window shows the new file.
    if ((c->flags & twinFlag) && (c->flags & secondaryTwinFlag)) c->side = 2;
    invalidateErase(c);
    return CQ_OK;
}

// Hands the argument back and stores nothing.
CQ_EXTERN_C CQ_EXPORT void* cqSetApplicationInstance(void* instance) {
    return instance;
}

// Waits about one second for the window: 26 looks, 40 ms apart.
CQ_EXTERN_C CQ_EXPORT void* cqOpenDisplay(int x, int y, int width, int height, int zoom) {
    return openWindow(0, x, y, width, height, zoom, nullptr, kPlainStyle, 26, 0);
}

// Waits up to about 3.2 seconds, and 50 ms more once the window is there. A style of 0 is replaced
// by a plain border in dispWindowRun.
CQ_EXTERN_C CQ_EXPORT void* cqOpenDisplayExt(int x, int y, int width, int height, int zoom, const char* title,
                                             int style) {
    return openWindow(0, x, y, width, height, zoom, title ? title : "", uint32_t(style), 81, 50);
}

// Waits up to about 4 seconds; a non-zero topmost puts the window above the others before its
// handle is published.
CQ_EXTERN_C CQ_EXPORT void* cqOpenChildDisplay(int topmost, int x, int y, int width, int height, int zoom) {
    return openWindow(topmost, x, y, width, height, zoom, nullptr, kPlainStyle, 101, 0);
}

CQ_EXTERN_C CQ_EXPORT void* cqOpenChildDisplayExt(int topmost, int x, int y, int width, int height, int zoom,
                                                  const char* title, int style) {
    return openWindow(topmost, x, y, width, height, zoom, title ? title : "", uint32_t(style), 101, 0);
}

// Posts the command that the E key gives and returns without waiting for the window to close.
CQ_EXTERN_C CQ_EXPORT int cqCloseDisplay(void* window) {
    gui::postMessage(window, gui::WM_COMMAND, 305, 0);
    return CQ_OK;
}

// The code is judged before the window, so an unknown code gives CQ_FAIL whatever the window is.
// Codes from postedCommand are queued and return at once; direct codes wait for the window's
// thread and return its result.
CQ_EXTERN_C CQ_EXPORT int cqDisplayCommand(void* window, int code, intptr_t argument) {
    const int posted = directCode(code) ? 0 : postedCommand(code, argument);
    if (posted < 0) return CQ_FAIL;
    if (!isDisplayWindow(window)) {
        logPrintf("W\tcqDisplayCommand(%d): no display window", code);
        return CQ_ARG1_RANGE;
    }
    // Sent rather than posted: the caller continues after the window has handled 308, the command
    // of the space key.
    if (code == 906) {
        gui::sendMessage(window, gui::WM_COMMAND, 308, 0);
        return CQ_OK;
    }
    if (!directCode(code)) {
        if (posted) gui::postMessage(window, gui::WM_COMMAND, uintptr_t(posted), 0);
        return CQ_OK;
    }
    // The call record can live on this stack because sendMessage returns only after the window's
    // thread has dealt with it. The preset result is what the caller gets if the window disappears
    // between the check above and the message.
    DisplayCommandCall call{code, argument, CQ_ARG1_RANGE};
    gui::sendMessage(window, displayCommandMessage, 0, reinterpret_cast<intptr_t>(&call));
    return call.result;
}

CQ_EXTERN_C CQ_EXPORT int cqDisplayFile(void* window, const char* file, int defaultZoom) {
    if (!file) return CQ_ARG2_RANGE;
    if (!window) return CQ_ARG1_RANGE;
    const int r = cqDisplayCommand(window, defaultZoom ? 902 : 901, reinterpret_cast<intptr_t>(file));
    return r < 0 ? r : CQ_OK;
}

// Looks for the file every 400 ms, then shows it; 0 means it did not appear in time. An ms of 0
// looks once without sleeping, -1 waits without limit, and other negative values return 0 without
// looking.
CQ_EXTERN_C CQ_EXPORT int cqDisplayFileWait(void* window, const char* file, int defaultZoom, int ms) {
    if (!file) return CQ_ARG2_RANGE;
    if (!window) return CQ_ARG1_RANGE;
    if (ms == 0) return fileExists(file) ? cqDisplayFile(window, file, defaultZoom) : 0;
    if (ms == -1) {
        for (;;) {
            plat::sleepMs(400);
            if (fileExists(file)) return cqDisplayFile(window, file, defaultZoom);
        }
    }
    // The signed difference keeps working when the millisecond clock wraps: from 0xFFFFFF00 with
    // ms 1000 the end is 0x2E8, and end minus now is still 1000. As the sleep precedes the look,
    // an ms of 100 still gives one look, after 400 ms.
    const uint32_t end = plat::mmTime() + uint32_t(ms);
    while (int32_t(end - plat::mmTime()) > 0) {
        plat::sleepMs(400);
        if (fileExists(file)) return cqDisplayFile(window, file, defaultZoom);
    }
    return 0;
}

CQ_EXTERN_C CQ_EXPORT int cqIsWindow(void* window) {
    return gui::isWindow(window) ? 1 : 0;
}

CQ_EXTERN_C CQ_EXPORT void* cqGetActiveWindow(void) {
    return activeDisplay.load();
}
