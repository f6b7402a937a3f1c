// The record of one display window and the module state of the display windows.
//
// A window's record is changed only on the window's own thread: the display API and the panel reach it
// through messages to that thread (displayCommandMessage, snapshotMessage), so a record is never freed
// while another thread uses it.
#pragma once
#include <atomic>
#include <cstdint>

#include "dibBlock.h"
#include "gui/gui.h"
#include "plat/sync.h"
#include "queue.h"

constexpr int kDisplayTextSize = 512; // file names, paths and titles, with the terminating zero

struct DisplayContext {
    gui::Hwnd hwnd;
    uint32_t flags;
    gui::Rect clientRect;
    int32_t clientWidth, clientHeight;
    int32_t destX, destY, destWidth, destHeight;
    int32_t panX, panY;
    int32_t imageWidth, imageHeight;
    int32_t srcWidth, srcHeight;
    int32_t marginX, marginY;
    DibBlock* image;
    DibBlock* rotatedImage;
    DibBlock* paintedImage;
    const uint8_t* pixels;
    int32_t format;
    char fileName[kDisplayTextSize];
    char dialogPath[kDisplayTextSize];
    char dialogFileTitle[kDisplayTextSize];
    char windowTitle[kDisplayTextSize];
    char overlayText[kDisplayTextSize];
    uint32_t overlayColour;
    int32_t browseEnabled;
    int32_t latestEnabled;
    int32_t rotation;
    int32_t side;
    int32_t documentNumber;
    int32_t reload;
    int32_t zoomStep;
    int32_t defaultZoomStep;
    int32_t contrast;
    int32_t brightness;
    int32_t forcedFormat;
    gui::Dc* hdc;
    int32_t handedIn; // image is a block handed in by display command 907, owned by the window
};

constexpr uint32_t twinFlag = 0x80000000u;
constexpr uint32_t secondaryTwinFlag = 0x4000;
constexpr uint32_t fitWidthFlag = 0x200;
constexpr uint32_t fitHeightFlag = 0x400;
constexpr uint32_t kSecondaryTwinFlags = 0x80004218u;

constexpr int kDisplayWindowsMax = 16;
constexpr int kZoomFit = 100;
constexpr int kHandedInFormat = 99;

extern ObjectList displayWindowList;
plat::Mutex& displayListMutex();
plat::Mutex& monitoringMutex();
// The window whose record was activated last; null until a window is activated.
extern std::atomic<gui::Hwnd> activeDisplay;

// Private messages of the display windows.
enum : uint32_t {
    displayCommandMessage = gui::WM_USER + 0x100, // lParam: DisplayCommandCall*
    snapshotMessage = gui::WM_USER + 0x101,       // lParam: DisplaySnapshot*
};
struct DisplayCommandCall {
    int code;
    intptr_t argument;
    int result;
};
// What other threads may know of a window.
struct DisplaySnapshot {
    int32_t zoomStep, rotation, brightness, contrast, side, documentNumber;
    char fileName[kDisplayTextSize];
};
// A copy of the window's record fields; false when the window is no display window.
bool dispSnapshot(gui::Hwnd window, DisplaySnapshot& out);

DisplayContext* dispCtxCreate(gui::Hwnd window);
DisplayContext* dispCtxFind(ObjectList* list, gui::Hwnd window);
// The record of a window, looked up under displayListMutex; for the window's own thread.
DisplayContext* dispCtxOf(gui::Hwnd window);
bool isDisplayWindow(gui::Hwnd window);
// Windows of displayWindowList: all of them in order, and the neighbours of one (null when none).
int dispWindows(gui::Hwnd* out, int max);
gui::Hwnd dispWindowBefore(gui::Hwnd window);
gui::Hwnd dispWindowAfter(gui::Hwnd window);
gui::Hwnd dispFirstWindow();

// Bounded copy: false (nothing changed) when the text does not fit.
bool dispCopyText(char* field, const char* text);
// Copy that cuts a text at the field's end (titles and overlays).
void dispCopyTextCut(char* field, const char* text);

// The displayed-file name and the application's callbacks.
void dispSetDisplayedFile(const char* name);
using DisplayCallback = void (*)(intptr_t);
DisplayCallback displayedFileCallback();
DisplayCallback leftButtonCallback();
DisplayCallback rightButtonCallback();

// Window thread.
struct OpenParameters;
unsigned dispWindowThread(void* parameters);
int dispWindowRun(OpenParameters& p);
uint16_t dispRegisterClass();
intptr_t dispWndProc(gui::Hwnd window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Step stored for a zoom argument of the open calls and display command 919.
int zoomStepFromArgument(int zoom, int fallback);
