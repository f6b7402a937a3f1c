// Window services: windows with classes and procedures, one message queue per thread, painting on an
// offscreen canvas per window, a few controls, modal dialogs, message boxes, the file-open dialog and
// dropped files. One shared library holds them, so a process has one window registry whichever library
// opens its windows.
//
// The canvas is the truth: every window paints into it and tests read it. With a display (see presenting)
// a presenter thread shows the visible top-level windows and their canvases on it and turns a person's
// input into posted messages; it never runs a window procedure itself.
//
// Handles are opaque numbers that are never reused; a handle that names no window is refused by every
// call (0, false or nothing), never dereferenced. A window belongs to the thread that created it: its
// procedure runs there only. Sent messages are handled before posted ones, and a thread that waits for
// a send to another thread handles the messages sent to itself meanwhile. A paint message is made only
// when no posted message waits.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

namespace gui {

using Hwnd = void*;
using WndProc = intptr_t (*)(Hwnd window, uint32_t message, uintptr_t wParam, intptr_t lParam);

enum : uint32_t {
    WM_NULL = 0x0000,
    WM_CREATE = 0x0001,
    WM_DESTROY = 0x0002,
    WM_SIZE = 0x0005,
    WM_ACTIVATE = 0x0006, // wParam 1: becomes active
    WM_PAINT = 0x000F,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_KEYDOWN = 0x0100, // wParam virtual key, lParam kKeyControl, kKeyShift when held
    WM_CHAR = 0x0102,    // wParam the character
    WM_INITDIALOG = 0x0110,
    WM_COMMAND = 0x0111, // low word of wParam the identifier, high word 1 from an accelerator or a notification code
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201, // wParam key state (MK_*), lParam x in the low, y in the high 16 bits
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_MOUSEWHEEL = 0x020A, // high word of wParam the turn (+120 away from the person), lParam the position
    WM_DROPFILES = 0x0233, // wParam the drop (dragQueryFile, dragFinish)
    WM_QUERYNEWPALETTE = 0x030F,
    WM_PALETTECHANGED = 0x0311,
    WM_USER = 0x0400,
};

enum : uint32_t { MK_LBUTTON = 1, MK_RBUTTON = 2, MK_SHIFT = 4, MK_CONTROL = 8, MK_MBUTTON = 0x10 };
constexpr intptr_t kKeyControl = 1, kKeyShift = 2; // bits of a key message's lParam

// Notification codes in the high word of a control's WM_COMMAND.
enum : uint16_t { BN_CLICKED = 0, LBN_SELCHANGE = 1, LBN_DBLCLK = 2, LBN_SETFOCUS = 4 };

// Virtual keys used by accelerator tables.
enum : uint32_t {
    VK_TAB = 0x09,
    VK_RETURN = 0x0D,
    VK_ESCAPE = 0x1B,
    VK_SPACE = 0x20,
    VK_PRIOR = 0x21,
    VK_NEXT = 0x22,
    VK_END = 0x23,
    VK_HOME = 0x24,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_F1 = 0x70,
};

// Window styles that matter here; other bits are kept and have no effect.
enum : uint32_t {
    WS_BORDER = 0x00800000,
    WS_OVERLAPPEDWINDOW = 0x00CF0000,
    WS_VISIBLE = 0x10000000,
    LBS_NOTIFY = 0x0001,
    BS_DEFPUSHBUTTON = 0x0001,
};

enum class Show { Hidden, Normal, Minimised };

inline intptr_t pointWord(int x, int y) {
    return intptr_t(uint32_t(uint16_t(x)) | uint32_t(uint16_t(y)) << 16);
}
inline int wordX(intptr_t p) {
    return int16_t(uint16_t(p));
}
inline int wordY(intptr_t p) {
    return int16_t(uint16_t(uint32_t(p) >> 16));
}

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// --- Classes, windows and messages.

// A class atom (non-zero), or 0 for a missing name or procedure. Registering a name again answers its atom.
uint16_t registerClass(const char* name, WndProc proc, uint32_t background);
uint32_t rgb(int red, int green, int blue); // 0x00BBGGRR, as colours are given to the calls below
constexpr uint32_t kLightGrey = 0x00C0C0C0;

// Creates a window of the class on this thread; the procedure gets WM_CREATE (a negative answer refuses
// the window: 0 is returned) and WM_SIZE. Null for an unknown class.
Hwnd createWindow(const char* className, const char* title, uint32_t style, int x, int y, int width,
                  int height);
// Destroys a window of this thread (false for another thread's): WM_DESTROY first.
bool destroyWindow(Hwnd window);
bool isWindow(Hwnd window);
intptr_t defWindowProc(Hwnd window, uint32_t message, uintptr_t wParam, intptr_t lParam);

bool postMessage(Hwnd window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Runs the window's procedure on its thread and answers its result; 0 when the window is gone.
intptr_t sendMessage(Hwnd window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void postQuitMessage(int code);

struct Msg {
    Hwnd window = nullptr;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};
// The next message of this thread, waiting for one; false for WM_QUIT (msg.wParam holds its code).
bool getMessage(Msg& msg);
intptr_t dispatchMessage(const Msg& msg);

// Accelerator tables, as data.
enum : uint8_t { kAccelVirtKey = 1, kAccelControl = 2 };
struct Accel {
    uint8_t flags; // 0: a typed character
    uint32_t key;
    uint16_t command;
};
using Accelerators = std::vector<Accel>;
// A key or character message that matches an entry becomes WM_COMMAND (command | 1 << 16), sent to window.
bool translateAccelerator(Hwnd window, const Accelerators& table, const Msg& msg);

// --- Window state.

bool setWindowText(Hwnd window, const char* text);
std::string windowText(Hwnd window);
Rect clientRect(Hwnd window); // (0, 0, width, height)
Rect windowRect(Hwnd window); // screen position; a dialog's control: its place in the dialog
bool moveWindow(Hwnd window, int x, int y, int width, int height); // WM_SIZE to the window
bool showWindow(Hwnd window, Show state);
Show showState(Hwnd window);
bool setTopmost(Hwnd window, bool on);
bool isTopmost(Hwnd window);
void dragAcceptFiles(Hwnd window, bool accept);
// Makes the window the foreground window; it gets WM_ACTIVATE (sent on its own thread, else posted).
bool setForegroundWindow(Hwnd window);
Hwnd foregroundWindow();
bool setFocus(Hwnd window);
void setScreenSize(int width, int height);
int screenWidth();
int screenHeight();

// --- Painting. A device context may be taken on any thread.

bool invalidate(Hwnd window, bool erase);
bool updateWindow(Hwnd window); // paints at once when the window is invalid (its own thread only)
struct Dc;
Dc* beginPaint(Hwnd window); // validates; erases first when asked
void endPaint(Hwnd window, Dc* dc);
Dc* getDc(Hwnd window);
void releaseDc(Hwnd window, Dc* dc);
void fillRect(Dc* dc, const Rect& r, uint32_t colour);
enum class BkMode { Opaque, Transparent };
void setBkMode(Dc* dc, BkMode mode);
// Writes the text with its top left corner at (x, y) in the built-in font (cells of kCharWidth x
// kCharHeight; UTF-8, accented Latin letters shown without their accents), and records it.
void textOut(Dc* dc, int x, int y, const char* text, uint32_t colour);
constexpr int kCharWidth = 7, kCharHeight = 13;
// Nearest-pixel copy of a part of a bitmap onto the destination: info is the 40-byte bitmap information
// header followed by the palette (for 1 and 8 bits), bits the rows bottom-up, rowBytes apart (0: rows
// padded to 4 bytes). The source part starts at srcY rows above the bottom row. A negative destination
// width or height mirrors the picture, the destination then spans from x (y) leftwards (upwards).
bool stretchDib(Dc* dc, int x, int y, int width, int height, int srcX, int srcY, int srcWidth,
                int srcHeight, const uint8_t* info, const uint8_t* bits, size_t rowBytes = 0);
// Logical palettes change nothing on the true-colour canvas.

// What was painted, for tests and presenters.
uint32_t canvasPixel(Hwnd window, int x, int y); // 0x00RRGGBB, 0 outside
struct TextOp {
    int x, y;
    std::string text;
    uint32_t colour;
    bool transparent;
};
std::vector<TextOp> textOps(Hwnd window); // since the last erase
int paintCount(Hwnd window);
// Rises whenever the canvas may show something new: at the end of a paint, when a device context is
// released, when the canvas is erased or resized.
uint64_t canvasVersion(Hwnd window);

// --- Controls: child windows with a model, changed and read from any thread.

Hwnd createListBox(Hwnd parent, int id, uint32_t style);
int listBoxAdd(Hwnd list, const char* text); // index, -1 when not a list box
bool listBoxDelete(Hwnd list, int index);
int listBoxCount(Hwnd list);
std::string listBoxText(Hwnd list, int index);
bool listBoxSetTop(Hwnd list, int index);
int listBoxTop(Hwnd list);
int listBoxSelect(Hwnd list, int index); // index, -1 when out of range (selection cleared)
int listBoxSelection(Hwnd list);         // -1 none
int listBoxFindPrefix(Hwnd list, const char* prefix); // first entry beginning so (any case), -1 none
// Adds the ordinary files that match the wildcard path ('*' and '?' in the file part, any case; "*.*"
// matches every name), names without folder, sorted; the count added.
int listBoxDir(Hwnd list, const char* wildcardPath);
int listBoxRepaints(Hwnd list);
void listBoxRepaint(Hwnd list);

Hwnd createComboBox(Hwnd parent, int id);
int comboAdd(Hwnd combo, const char* text);
bool comboSetItemData(Hwnd combo, int index, intptr_t data);
intptr_t comboItemData(Hwnd combo, int index);
int comboSetSelection(Hwnd combo, int index); // index, -1 for no such item
int comboCount(Hwnd combo);
std::string comboText(Hwnd combo, int index);

Hwnd createCheckBox(Hwnd parent, int id, const char* text);
Hwnd createButton(Hwnd parent, int id, const char* text);
bool setChecked(Hwnd button, bool on);
bool isChecked(Hwnd button);
int controlId(Hwnd control);
Hwnd parentOf(Hwnd control);

// --- Dialogs.

using DlgProc = intptr_t (*)(Hwnd dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);
enum class ControlKind { ListBox, CheckBox, Button, Text };
// Positions and sizes in dialog units: a quarter of kDialogUnitX and an eighth of kDialogUnitY pixels.
constexpr int kDialogUnitX = 8, kDialogUnitY = 13;
struct DialogControl {
    ControlKind kind;
    int id;
    const char* text;
    uint32_t style;
    int x = 0, y = 0, width = 0, height = 0;
};
struct DialogTemplate {
    const char* name;
    const char* caption;
    std::vector<DialogControl> controls;
    int width = 0, height = 0;
    int cancelId = 0; // the command that Escape and the close box send; 0: they do nothing
};
// Runs the dialog on this thread until endDialog: WM_INITDIALOG, then a focus notification from the
// first list box with LBS_NOTIFY, then its messages. The window services draw the controls and work
// them with the keyboard (Tab, arrows, Home, End, Space, Enter on the focused control or the default
// button, Escape) and the mouse (a click, a double click on a list entry, the wheel). The result given
// to endDialog, -1 for no template.
intptr_t dialogBox(const DialogTemplate& t, DlgProc proc);
bool endDialog(Hwnd dialog, intptr_t result);
Hwnd dialogItem(Hwnd dialog, int id);
// Test and host actions on a control of a dialog: the dialog gets the control's WM_COMMAND (posted).
bool clickButton(Hwnd button);
bool chooseListEntry(Hwnd list, int index);

// --- Message boxes.

// With a presenter (see presenting): shows a message box with the caption, the text and the buttons of
// the type (plat::MB_*), waits on this thread until a person presses one and answers it (plat::ID*).
// Without one: 0 at once, and nothing is shown.
int messageBox(const char* text, const char* caption, unsigned type);

// --- The file-open dialog. Without a host's hook it answers cancel. It never changes the current folder.
struct OpenFileRequest {
    Hwnd owner;
    std::vector<std::pair<std::string, std::string>> filters; // description, pattern
    std::string defaultExtension;
};
using OpenFileHook = bool (*)(const OpenFileRequest& request, std::string& path);
void setOpenFileHook(OpenFileHook hook);
// On OK the chosen path and its file title (the name without folder).
bool getOpenFileName(const OpenFileRequest& request, std::string& path, std::string& title);

// --- Dropped files.
struct Drop;
// Posts WM_DROPFILES with the paths to a window that accepts files; false otherwise.
bool dropFiles(Hwnd window, const std::vector<std::string>& paths);
int dragQueryCount(uintptr_t drop);
std::string dragQueryFile(uintptr_t drop, int index);
void dragFinish(uintptr_t drop);

// --- Test helpers.

// Posts key, character and mouse messages as a person's input would arrive.
bool postKey(Hwnd window, uint32_t virtualKey, bool control = false);
bool postChar(Hwnd window, char c);
bool postMouse(Hwnd window, uint32_t message, int x, int y, uint32_t keys);
// Waits up to ms real milliseconds until the window's thread has nothing left to do (no message
// waiting, nothing to paint) and waits for more; false when it did not come to rest in time.
bool waitIdle(Hwnd window, int ms = 5000);
// Every window of a class, in creation order.
std::vector<Hwnd> windowsOfClass(const char* className);
Hwnd findWindowByTitle(const char* title);

// --- The screen.

// True when windows are shown on a display: $DISPLAY names one, its connection opens and the setting
// CQ_GUI is not "off". The first call decides and starts the presenter; while none presents, a later
// call tries again only when $DISPLAY names another display. The screen size then comes from the display.
bool presenting();
// The presenter has handled every input event that the display sent before this call (the display's
// own round trip) and shown the registry as it was at the call (the foreground has the input focus);
// false without a presenter or when it did not answer within ms.
bool presenterSync(int ms = 5000);
// Waits until the window is on the screen showing its current canvas; false when it is not in time.
bool waitPresented(Hwnd window, int ms = 5000);
// The display's window that shows the window, 0 while none does.
unsigned long screenWindow(Hwnd window);

} // namespace gui

// The same services by their C names, for libraries that load this one by name (the kernel's message
// boxes, the tools): the button pressed, or 0 when nothing presents; 1 when windows are on a display.
extern "C" int cqguiMessageBox(const char* text, const char* caption, unsigned type);
extern "C" int cqguiPresenting(void);

#pragma GCC visibility pop
