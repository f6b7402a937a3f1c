// dispWndProc: keeps a window's record in step with the window, paints its image and carries out the
// window commands of its keys and of the display API.
#include "windowProcedure.h"
#include "allocator.h"
#include "cqdisplay.h"
#include "displayApi.h"
#include "displayGeometry.h"
#include "displayWindows.h"
#include "fileListDialog.h"
#include "imageNaming.h"
#include "imageReaders.h"
#include "listBoxOutput.h"
#include "tclPanel.h"
#include "threads.h"
#include "toneTables.h"
#include "traceLog.h"

#include "plat/clock.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

using namespace gui;

constexpr const char* kTitlePrefix = "Kova Document Display - ";
constexpr const char* kNotAvailable = "Image not available";

// Position of the last left press, x in the low 16 bits and y in the next 16, for dragPan. Shared
// by the display windows, not kept for each.
std::atomic<intptr_t> dragStart{0};
std::atomic<int> rightButtonHeld{0};

bool fileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

void callBack(DisplayCallback fn, intptr_t value) {
    if (fn) fn(value);
}

void textInMiddle(DisplayContext* c, Dc* dc, const char* text, uint32_t colour) {
    const int length = int(strlen(text));
    setBkMode(dc, BkMode::Transparent);
    // Takes a character as 7 pixels wide: the 19 characters of kNotAvailable come to 133 pixels,
    // so in a window 580 pixels wide the text starts at 290 - 66 = 224.
    textOut(dc, c->clientWidth / 2 - (7 * length) / 2, c->clientHeight / 2 - 20, text, colour);
}

void showNotAvailable(DisplayContext* c, Dc* dc) {
    // Without pixels pixelReadOut returns early, so no earlier image is read while the message is
    // on screen.
    c->pixels = nullptr;
    textInMiddle(c, dc, kNotAvailable, rgb(255, 0, 0));
}

void paint(DisplayContext* c) {
    Dc* dc = beginPaint(c->hwnd);
    if (!dc) return;
    // Ends the painting on each way out of paint, the early returns below included, and clears
    // hdc, which is of no use after endPaint.
    struct End {
        DisplayContext* c;
        Dc* dc;
        ~End() {
            c->hdc = nullptr;
            endPaint(c->hwnd, dc);
        }
    } end{c, dc};
    if (!c->fileName[0]) {
        c->pixels = nullptr;
        return;
    }
    if (c->reload) {
        // A handed-in image is itself the one to be shown, so it must survive the reload. The
        // rotated copy is derived from the old image and goes in either case.
        if (!c->handedIn) {
            dibBlockFree(c->image);
            c->image = nullptr;
        }
        dibBlockFree(c->rotatedImage);
        c->rotatedImage = nullptr;
        const int format = c->handedIn ? kHandedInFormat
                           : c->forcedFormat ? c->forcedFormat
                                             : imageFormatFromName(c->fileName);
        c->format = format;
        DibBlock* b = nullptr;
        switch (format) {
        case 2: b = loadBmpImage(c->fileName); break;
        case 3: b = loadTiffImage(c->fileName); break;
        case 5: b = loadJpegImage(c->fileName); break;
        case kHandedInFormat: b = c->image; break;
        default: break;
        }
        if (!b) {
            showNotAvailable(c, dc);
            return;
        }
        c->image = b;
        const bool turned = c->rotation == 90 || c->rotation == 270;
        // At a quarter turn width and height change places: a 1000 x 600 image counts as 600 x
        // 1000 at 90 and 270 degrees.
        c->imageWidth = turned ? dibBlockHeight(b) : dibBlockWidth(b);
        c->imageHeight = turned ? dibBlockWidth(b) : dibBlockHeight(b);
        dispSetDisplayedFile(c->fileName);
        callBack(displayedFileCallback(), reinterpret_cast<intptr_t>(c->fileName));
    }
    if (!c->image) {
        showNotAvailable(c, dc);
        return;
    }
    // One turned copy serves both 90 and 270 degrees; it is made on first need and reused by later
    // repaints. 0 and 180 degrees share the loaded image. The half turn within each pair is left
    // to the drawing below.
    if (c->rotation == 90 || c->rotation == 270) {
        if (!c->rotatedImage) c->rotatedImage = dibRotate90(c->image);
        if (!c->rotatedImage) {
            showNotAvailable(c, dc);
            return;
        }
        c->paintedImage = c->rotatedImage;
    } else {
        c->paintedImage = c->image;
    }
    c->pixels = dibBlockPixels(c->paintedImage);
    dispFitGeometry(c);
    c->hdc = dc;
    if (c->destWidth > 0 && c->destHeight > 0) {
        const int sx = c->marginX + c->panX, sy = c->marginY + c->panY;
        // Negative extents mirror both axes, which makes a half turn. The start is then the last
        // pixel: destX 10 and destWidth 100 draw from 109 leftwards to 10.
        if (c->rotation == 0 || c->rotation == 90)
            stretchDib(dc, c->destX, c->destY, c->destWidth, c->destHeight, sx, sy, c->srcWidth, c->srcHeight,
                       c->paintedImage->header, c->pixels);
        else
            stretchDib(dc, c->destX + c->destWidth - 1, c->destY + c->destHeight - 1, -c->destWidth,
                       -c->destHeight, sx, sy, c->srcWidth, c->srcHeight, c->paintedImage->header, c->pixels);
    }
    if (c->overlayText[0]) dispDrawOverlayText(c, dc);
    // Reached only when an image was there to paint, so one that failed to load is tried again at
    // the next paint.
    c->reload = 0;
}

// The pixel under the mouse, for the panel: the inverse of the painting's mapping.
void pixelReadOut(DisplayContext* c, intptr_t position) {
    if (!tclPanelRunning() || !c->pixels || !c->paintedImage || c->zoomStep < 1 || c->zoomStep > 10) return;
    std::lock_guard<plat::Mutex> g(monitoringMutex());
    const int mx = wordX(position), my = wordY(position);
    if (c->destWidth <= 0 || c->destHeight <= 0 || mx < c->destX || mx >= c->destX + c->destWidth ||
        my < c->destY || my >= c->destY + c->destHeight)
        return;
    const bool upright = c->rotation == 0 || c->rotation == 90;
    // Undoes the mirrored drawing of 180 and 270 degrees by counting from the far edge: with destX
    // 10 and destWidth 100, the mouse at 109 gives i = 0.
    const int i = upright ? mx - c->destX : c->destX + c->destWidth - 1 - mx;
    const int j = upright ? my - c->destY : c->destY + c->destHeight - 1 - my;
    const int x = c->marginX + c->panX + int(int64_t(i) * c->srcWidth / c->destWidth);
    // Image rows count from the bottom up, so j = 0, the top of the upright picture, is the last
    // row of the shown part, srcHeight - 1 above its first.
    const int y = c->marginY + c->panY + c->srcHeight - 1 - int(int64_t(j) * c->srcHeight / c->destHeight);
    if (x < 0 || x >= c->imageWidth || y < 0 || y >= c->imageHeight) return;
    const uint8_t* row = c->pixels + size_t(y) * dibBlockStride(c->paintedImage);
    uint32_t v = 0;
    switch (dibBlockBits(c->paintedImage)) {
    // Repeats the one byte three times, 0x80 becoming 0x808080, so the panel gets the same layout
    // as from a 24-bit image.
    case 8: v = uint32_t(row[x]) * 0x10101u; break;
    case 24: v = uint32_t(row[3 * x]) | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x + 2]) << 16; break;
    default: break;
    }
    char text[128];
    snprintf(text, sizeof text, "event generate . <<Monitoring>> -when tail -x %d -y %d -time %d", x, y, int(v));
    tclQueueScript(tclPanelInterpreter(), text);
}

// Shows a document image: the path becomes the window's file; false when it does not fit.
bool showDocument(DisplayContext* c, const std::string& path) {
    if (!dispShowFile(c, path.c_str())) return false;
    invalidate(c->hwnd, true);
    return true;
}

void browse(DisplayContext* c, bool next) {
    if (!c->browseEnabled) return;
    // Two tries let one missing number be skipped: from 7, with no file for 8, document 9 is
    // shown. If that is missing too, the number goes back to 7. Going backwards ends at 1.
    const int kept = c->documentNumber;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!next && c->documentNumber <= 1) break;
        c->documentNumber += next ? 1 : -1;
        const std::string path = imageFileName(c->side, c->documentNumber);
        if (fileExists(path) && showDocument(c, path)) {
            tclNotifyActiveWindow(c);
            return;
        }
    }
    c->documentNumber = kept;
}

void latest(DisplayContext* c) {
    if (!c->latestEnabled) return;
    c->documentNumber = getDisplayDocNumber();
    const std::string path = imageFileName(c->side, c->documentNumber);
    if (fileExists(path) && showDocument(c, path)) tclNotifyActiveWindow(c);
}

void sideCommand(DisplayContext* c, int id) {
    if (c->forcedFormat) return;
    const int wanted = id == 40001 ? 0 : id == 40002 ? 3 : id == 40003 ? 2 : 5;
    const std::string path = imageFileName(wanted, c->documentNumber);
    // The side changes only when the new path was accepted, so the record keeps naming the side of
    // its file; the panel is told either way. Asking for the current side does nothing, except
    // that 40001 still tells the panel.
    auto plain = [&] {
        if (c->side != wanted) {
            if (showDocument(c, path)) c->side = wanted;
            tclNotifyActiveWindow(c);
        } else if (id == 40001) {
            tclNotifyActiveWindow(c);
        }
    };
    const bool twin = (c->flags & twinFlag) != 0, secondary = (c->flags & secondaryTwinFlag) != 0;
    // A secondary twin window shows side 2 itself and minimises when asked for it again. The other
    // sides are handed to the window before it in the list, which is brought to the front.
    if (twin && secondary) {
        if (id == 40003) {
            if (c->side == 2) showWindow(c->hwnd, Show::Minimised);
            else plain();
            return;
        }
        if (Hwnd primary = dispWindowBefore(c->hwnd)) {
            cqDisplayCommand(primary, 901, reinterpret_cast<intptr_t>(path.c_str()));
            showWindow(primary, Show::Normal);
            setForegroundWindow(primary);
            if (id == 40001) tclNotifyActiveWindow(c);
        }
        return;
    }
    // The other twin window passes side 2 on to the window after it. With fewer than two windows
    // open, one is first made at the right of the screen: on a width of 1920 it starts at 1248 and
    // is 672 wide.
    if (twin && id == 40003) {
        if (c->side == 2) return;
        Hwnd all[kDisplayWindowsMax];
        if (dispWindows(all, kDisplayWindowsMax) < 2) {
            const int sw = screenWidth(), sh = screenHeight();
            Hwnd second = cqOpenDisplay(int(0.65 * sw), 0, int(0.35 * sw), int(0.7 * sh), kZoomFit);
            if (second && isDisplayWindow(second)) {
                cqDisplayCommand(second, 950, 90);
                cqDisplayCommand(second, 990, intptr_t(kSecondaryTwinFlags));
                plat::sleepMs(40);
            }
        }
        if (Hwnd next = dispWindowAfter(c->hwnd)) {
            cqDisplayCommand(next, 901, reinterpret_cast<intptr_t>(path.c_str()));
            showWindow(next, Show::Normal);
            setForegroundWindow(next);
        }
        return;
    }
    plain();
}

// Moves by a third of the window, converted to image pixels: a window 600 pixels wide at factor
// 0.5 gives 200 / 0.5 = 400. At 180 and 270 degrees the image is drawn mirrored, so the sign is
// reversed to keep the direction on screen.
void pan(DisplayContext* c, int id) {
    const double f = dispFactor(c);
    if (f <= 0) return;
    const bool horizontal = id == 200 || id == 201;
    const int step = int((horizontal ? c->clientWidth / 3 : c->clientHeight / 3) / f);
    int sign = id == 200 || id == 203 ? -1 : 1;
    if (c->rotation == 180 || c->rotation == 270) sign = -sign;
    const int margin = horizontal ? c->marginX : c->marginY;
    int32_t& p = horizontal ? c->panX : c->panY;
    // Offsets count from the middle position and stay between -margin and margin; a margin of 0
    // leaves no room to move. The sum below is made in 64 bits so that it cannot overflow before
    // it is clamped.
    if (margin <= 0 || (sign < 0 && p <= -margin) || (sign > 0 && p >= margin)) return;
    const int64_t moved = int64_t(p) + int64_t(sign) * step;
    p = int32_t(moved < -margin ? -margin : moved > margin ? margin : moved);
    invalidate(c->hwnd, false);
}

void dragPan(DisplayContext* c, intptr_t release) {
    if (c->marginX < 1 && c->marginY < 1) return;
    const double f = dispFactor(c);
    if (f <= 0) return;
    const intptr_t start = dragStart;
    const int dx = int(uint16_t(start)) - int(uint16_t(release));
    const int dy = int(uint16_t(uint32_t(start) >> 16)) - int(uint16_t(uint32_t(release) >> 16));
    const int sign = c->rotation == 0 || c->rotation == 90 ? 1 : -1;
    // Screen distance divided by the factor: dragging from x 300 to 200 at factor 0.5 adds 200 to
    // panX, so the image follows the mouse. The vertical sign is the opposite one because image
    // rows count from the bottom.
    c->panX += sign * int(dx / f);
    c->panY -= sign * int(dy / f);
    invalidate(c->hwnd, false);
}

void zoom(DisplayContext* c, bool in) {
    if (c->zoomStep < kZoomFit) {
        if (in ? c->zoomStep >= kZoomSteps - 1 : c->zoomStep <= 0) return;
        c->zoomStep += in ? 1 : -1;
    } else {
        const double f = dispFactor(c);
        if (f <= 0) return; // nothing shown yet: no factor to start from
        // Coming from the fitted view, the search takes the nearest table step beyond the current
        // factor: at 0.3 between entries of 0.25 and 0.5, zooming in would pick 0.5 and zooming
        // out 0.25. It relies on zoomTable ascending; with no such entry the outermost step stays.
        int step = in ? kZoomSteps - 1 : 0;
        if (in) {
            for (int i = 0; i < kZoomSteps; ++i)
                if (zoomTable[i] > f) {
                    step = i;
                    break;
                }
        } else {
            for (int i = kZoomSteps - 1; i >= 0; --i)
                if (zoomTable[i] < f) {
                    step = i;
                    break;
                }
        }
        c->zoomStep = step;
    }
    invalidate(c->hwnd, !in);
    tclNotifyActiveWindow(c);
}

void openFileDialog(DisplayContext* c) {
    OpenFileRequest request{c->hwnd,
                            {{"TIFF Files (*.TIF)", "*.TIF"}, {"BMP Files", "*.BMP"}, {"All Files (*.*)", "*.*"}},
                            "TIF"};
    std::string path, title;
    if (!getOpenFileName(request, path, title)) return;
    if (!dispCopyText(c->dialogPath, path.c_str()) || !dispCopyText(c->dialogFileTitle, title.c_str())) {
        logPrintf("E\tdispWndProc: chosen path too long");
        return;
    }
    // The whole path: the current folder is no part of it.
    if (dispShowFile(c, c->dialogPath)) invalidate(c->hwnd, true);
}

// fromKey is true when the command came from an accelerator key. Commands 400 and 40012 to 40016
// tell the panel only then, while zoom steps report themselves whatever their origin.
void command(DisplayContext* c, int id, bool fromKey) {
    switch (id) {
    case 200: case 201: case 202: case 203: pan(c, id); break;
    case 301: openFileDialog(c); break;
    case 305: destroyWindow(c->hwnd); break;
    case 306: browse(c, true); break;
    case 307: browse(c, false); break;
    case 308: latest(c); break;
    case 400:
        if (c->zoomStep != kZoomFit) {
            c->zoomStep = kZoomFit;
            invalidate(c->hwnd, true);
        }
        if (fromKey) tclNotifyActiveWindow(c);
        break;
    case 401: zoom(c, true); break;
    case 402: zoom(c, false); break;
    case 40001: case 40002: case 40003: case 40020: sideCommand(c, id); break;
    case 40005: {
        if (!threadStart(fileListThread, c->hwnd)) logPrintf("E\tdispWndProc: no file list thread");
        break;
    }
    case 40012:
        if (c->zoomStep != c->defaultZoomStep) {
            c->zoomStep = c->defaultZoomStep;
            invalidate(c->hwnd, true);
        }
        if (fromKey) tclNotifyActiveWindow(c);
        break;
    case 40013: case 40014: case 40015: case 40016: {
        const int r = (id - 40013) * 90;
        if (c->rotation != r) invalidate(c->hwnd, dispSetRotation(r, c) != 0);
        if (fromKey) tclNotifyActiveWindow(c);
        break;
    }
    case 40017: cqOpenDisplay(50, 50, 580, 440, kZoomFit); break;
    case 40027:
        if (tclPanelRunning()) tclQueueScript(tclPanelInterpreter(), "wm deiconify . ;focus -force .");
        break;
    case 40029: resetRampTables(); break;
    case 40030: setWindowText(c->hwnd, c->windowTitle); break;
    default: break;
    }
}

// Sets up the shared list on first use, under its lock. A negative return reports failure, and
// dispCreateRefusal keeps the reason: -1 for no record, -2 for no place in the list. A window that
// already has a record is left as it is.
intptr_t create(Hwnd h) {
    std::lock_guard<plat::Mutex> g(displayListMutex());
    if (!listIsValid(&displayWindowList)) listInit(&displayWindowList, kDisplayWindowsMax);
    if (dispCtxFind(&displayWindowList, h)) return 0;
    DisplayContext* c = dispCtxCreate(h);
    if (!c) {
        dispCreateRefusal = -1;
        return -1;
    }
    if (listAdd(&displayWindowList, c) < 0) {
        Lfree(c);
        dispCreateRefusal = -2;
        return -2;
    }
    return 0;
}

void destroy(DisplayContext* c) {
    dibBlockFree(c->image);
    dibBlockFree(c->rotatedImage);
    const Hwnd h = c->hwnd;
    {
        // The record leaves the list and the active window moves on under one lock; the first
        // remaining window takes over, or none. The panel is told after the lock is released, with
        // null, because a notice naming this closed window would be dropped.
        std::lock_guard<plat::Mutex> g(displayListMutex());
        listRemove(&displayWindowList, c);
        if (activeDisplay == h) {
            void* first = listFirst(&displayWindowList);
            activeDisplay = first ? static_cast<DisplayContext*>(first)->hwnd : nullptr;
        }
    }
    tclNotifyActiveWindow(nullptr);
    postQuitMessage(0);
}

// Answers snapshotMessage in the window's own procedure, between other messages, so the copied
// values belong to one state of the record.
void snapshot(const DisplayContext* c, DisplaySnapshot* s) {
    s->zoomStep = c->zoomStep;
    s->rotation = c->rotation;
    s->brightness = c->brightness;
    s->contrast = c->contrast;
    s->side = c->side;
    s->documentNumber = c->documentNumber;
    dispCopyText(s->fileName, c->fileName);
}

} // namespace

void dispSetTitle(DisplayContext* c, const char* name) {
    const std::string title = std::string(kTitlePrefix) + (name ? name : "");
    dispCopyTextCut(c->windowTitle, title.c_str());
    setWindowText(c->hwnd, c->windowTitle);
}

void dispDrawOverlayText(DisplayContext* c, Dc* dc) {
    // Fetched only when the caller passes none, and only this one is released; a context passed in
    // by paint is ended there.
    Dc* own = dc ? nullptr : getDc(c->hwnd);
    Dc* d = dc ? dc : own;
    if (!d) return;
    textInMiddle(c, d, c->overlayText, c->overlayColour);
    setBkMode(d, BkMode::Opaque);
    if (own) releaseDc(c->hwnd, own);
}

intptr_t dispWndProc(Hwnd h, uint32_t message, uintptr_t wp, intptr_t lp) {
    if (message == WM_CREATE) return create(h);
    DisplayContext* c = dispCtxOf(h);
    if (!c) return defWindowProc(h, message, wp, lp);
    switch (message) {
    case WM_DESTROY: destroy(c); return 0;
    case WM_SIZE: {
        c->clientRect = clientRect(h);
        c->clientWidth = c->clientRect.right;
        c->clientHeight = c->clientRect.bottom;
        invalidate(h, true);
        return 0;
    }
    case WM_ACTIVATE:
        if (wp != 1) return 0;
        if (activeDisplay != h) {
            activeDisplay = h;
            tclNotifyActiveWindow(c);
        }
        setFocus(h);
        dispSetDisplayedFile(c->fileName);
        callBack(displayedFileCallback(), reinterpret_cast<intptr_t>(c->fileName));
        return 0;
    case WM_PAINT: paint(c); return 0;
    case WM_COMMAND: command(c, int(wp & 0xFFFF), (wp >> 16 & 0xFFFF) == 1); return 0;
    case WM_LBUTTONDOWN:
        dragStart = lp;
        callBack(leftButtonCallback(), lp);
        return 0;
    case WM_LBUTTONUP: dragPan(c, lp); return 0;
    case WM_RBUTTONDOWN:
        // The read-out starts with the right button alone; with another button, Shift or Control
        // held, only the callback runs. Once rightButtonHeld is set, mouse moves continue the
        // read-out.
        if ((wp & (MK_RBUTTON | MK_LBUTTON | MK_MBUTTON | MK_SHIFT | MK_CONTROL)) == MK_RBUTTON) {
            pixelReadOut(c, lp);
            rightButtonHeld = 1;
        }
        callBack(rightButtonCallback(), lp);
        return 0;
    case WM_RBUTTONUP:
        if (wp == 0) rightButtonHeld = 0;
        return 0;
    case WM_MOUSEMOVE:
        if (rightButtonHeld) pixelReadOut(c, lp);
        return 0;
    case WM_DROPFILES: {
        // Only the first dropped file is taken. Its name has to be fetched before dragFinish,
        // which releases the drop data.
        const std::string path = dragQueryFile(wp, 0);
        dragFinish(wp);
        if (!dispCopyText(c->dialogPath, path.c_str())) {
            logPrintf("E\tdispWndProc: dropped path too long");
            return 0;
        }
        dispShowFile(c, c->dialogPath);
        setForegroundWindow(h);
        invalidate(h, true);
        if (activeDisplay.load()) tclNotifyActiveWindow(nullptr);
        return 0;
    }
    case WM_QUERYNEWPALETTE:
    case WM_PALETTECHANGED: return 0;
    case displayCommandMessage: {
        // lp points to the caller's own record and the result is written into it, so the caller
        // must keep it alive until the message has been handled.
        auto* call = reinterpret_cast<DisplayCommandCall*>(lp);
        call->result = dispApplyCommand(c, call->code, call->argument);
        return 1;
    }
    case snapshotMessage: snapshot(c, reinterpret_cast<DisplaySnapshot*>(lp)); return 1;
    default: return defWindowProc(h, message, wp, lp);
    }
}
