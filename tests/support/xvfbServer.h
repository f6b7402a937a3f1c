// A virtual X server for the tests that look at the screen: Xvfb on a display number it picks itself,
// ready once it answers; a connection of the test's own that grabs screenshots and injects a person's
// input through the XTest extension.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

typedef struct _XDisplay Display;

namespace cqtest {

struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB, rows top down
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

class XvfbServer {
  public:
    // The server of this process, started on the first call and killed when the process ends; null
    // when Xvfb is not installed or does not start, with the reason in why.
    static XvfbServer* shared(std::string* why);
    // Sets $DISPLAY to the server and CQ_GUI on, so that this process's windows are shown there.
    void showHere();
    const std::string& name() const { return name_; }
    Display* display() const { return display_; }

    // What the screen shows in the rectangle (screen coordinates), or of a window of the screen.
    Screenshot grab(int x, int y, int width, int height);
    Screenshot grabWindow(unsigned long window);
    // Writes a screenshot as a PNG file (through ImageMagick); false when it could not.
    static bool savePng(const Screenshot& s, const std::string& path);

    // A person's input, as the server gets it from a keyboard and a mouse.
    void key(const char* keysym, bool shift = false, bool control = false);
    void moveTo(int x, int y);
    void press(int button);
    void release(int button);
    void click(int x, int y, int button = 1);
    // The window manager's close of a window of the screen.
    void closeWindow(unsigned long window);
    // A top-level window of the screen by its title; 0 when none.
    unsigned long findWindow(const std::string& title);
    bool viewable(unsigned long window);
    void flush();

  private:
    XvfbServer() = default;
    bool start(std::string* why);
    std::string name_;
    int pid_ = -1;
    Display* display_ = nullptr;
};

} // namespace cqtest
