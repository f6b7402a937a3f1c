// The state behind the window services: the window registry and the thread queues.
#pragma once
#include "gui/gui.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace gui::detail {

enum class Kind { Window, Dialog, ListBox, ComboBox, CheckBox, Button, Text };

struct Canvas {
    std::mutex lock;
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB
    std::vector<TextOp> texts;
    int paints = 0;
    uint64_t version = 1; // see canvasVersion
    void resize(int w, int h, uint32_t fill);
};

struct Window {
    uintptr_t id = 0;
    Kind kind = Kind::Window;
    WndProc proc = nullptr;
    std::string className;
    uint32_t background = kLightGrey;
    uint64_t thread = 0; // owner
    std::string title;
    uint32_t style = 0;
    int x = 0, y = 0, width = 0, height = 0;
    Show show = Show::Hidden;
    bool topmost = false;
    bool acceptFiles = false;
    bool invalid = false;
    bool erase = false;
    bool destroyed = false;
    uintptr_t parent = 0;
    int controlId = 0;
    // Controls.
    std::vector<std::string> lines;
    std::vector<intptr_t> itemData;
    int selection = -1;
    int top = 0;
    bool checked = false;
    int repaints = 0;
    bool pressed = false; // a button held down
    // Dialogs.
    bool dialogEnded = false;
    intptr_t dialogResult = 0;
    int cancelId = 0;
    uintptr_t focusControl = 0;
    Canvas canvas;
};

struct Sent {
    Msg msg;
    intptr_t result = 0;
    bool done = false;
};

struct ThreadQueue {
    uint64_t thread = 0;
    std::deque<Msg> posted;
    std::deque<std::shared_ptr<Sent>> sent;
    bool quit = false;
    int quitCode = 0;
    bool idle = false;
    bool closed = false;
};

struct State {
    std::mutex lock; // guards everything here and every window's fields except the canvas
    std::condition_variable changed;
    std::map<uintptr_t, std::shared_ptr<Window>> windows;
    std::map<uint64_t, std::shared_ptr<ThreadQueue>> queues;
    struct Class {
        uint16_t atom;
        WndProc proc;
        uint32_t background;
    };
    std::map<std::string, Class> classes;
    uintptr_t nextId = 0x10000;
    uintptr_t foreground = 0;
    uintptr_t focus = 0;
    int screenWidth = 1280, screenHeight = 1024;
};

State& state();
std::shared_ptr<Window> find(Hwnd h); // takes the lock
std::shared_ptr<Window> findLocked(Hwnd h);
std::shared_ptr<ThreadQueue> queueLocked(uint64_t thread); // made when missing
inline Hwnd handleOf(const Window& w) {
    return reinterpret_cast<Hwnd>(w.id);
}
// Drops the queue of a thread that owns no window any more (its loop has ended).
void releaseQueueLocked(uint64_t thread);
// A new window record with a fresh handle, registered; the caller fills the rest under the lock.
std::shared_ptr<Window> addWindowLocked(Kind kind);
uint32_t toCanvasColour(uint32_t colourRef);
inline bool isTopLevel(const Window& w) {
    return (w.kind == Kind::Window && w.parent == 0) || w.kind == Kind::Dialog;
}

// Something a presenter shows has changed (a window's title, place, size, show state, topmost, its
// canvas, the foreground): wakes the presenter. Called with the state lock held.
void changedLocked();
// The same, without the lock.
void changed();
// Writes the text into the canvas (its lock held) in the built-in font.
void drawText(Canvas& c, int x, int y, std::string_view text, uint32_t canvasColour, bool opaque);
int textWidth(std::string_view text);
// The bytes of the longest start of the text whose characters fit in width pixels.
size_t fittingPrefix(std::string_view text, int width);
// Runs a dialog whose geometry is in pixels (dialogBox converts from dialog units).
intptr_t runDialog(const DialogTemplate& t, DlgProc proc);
Kind controlKindOf(Hwnd h);
// Draws a dialog's controls into its canvas.
void paintDialog(Hwnd dialog);
// A person's input to a dialog (keys, characters, mouse): worked by the window services on the dialog's
// thread; false for other messages.
bool dialogInput(Hwnd dialog, const Msg& m);
// Wakes the presenter (presenting() starts it when it can).
void presenterWake();

} // namespace gui::detail
