// Shared pieces of the display tests: side records naming files in a private folder, BMP files made in
// the test, and windows that are closed after each test.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "displayContext.h"
#include "gui/gui.h"
#include "sideRecord.h"
#include "tempDir.h"

namespace cqtest {

// An uncompressed BMP file image: 8 bits (grey palette) or 24 bits (blue, green, red), rows bottom-up
// as given (row 0 is the bottom row), each row `width` pixels.
std::string bmpBytes(int width, int height, int bits, const std::vector<uint8_t>& pixels);
void writeBmp(const std::string& path, int width, int height, const std::vector<uint8_t>& greyBottomUp);
std::string displayLogText();

// A window procedure that ends its thread's loop when the window is destroyed.
intptr_t closingProc(gui::Hwnd h, uint32_t m, uintptr_t w, intptr_t l);

// A plain window of the application's, on a thread of its own, closed with the object.
class AppWindow {
  public:
    AppWindow(int width, int height);
    ~AppWindow();
    gui::Hwnd window() const { return window_; }

  private:
    std::atomic<gui::Hwnd> window_{nullptr};
    std::thread thread_;
};

class DisplayTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Sets a record's main naming: pattern, folder, extension, automatic extension.
    void name(SideRecord* r, const char* pattern, const std::string& folder, const char* extension, bool autoExt);
    std::string file(const char* name) const { return dir.file(name); }
    gui::Hwnd open(int zoom = 0, int width = 400, int height = 300);
    DisplaySnapshot snap(gui::Hwnd h);
    void settle(gui::Hwnd h) { ASSERT_TRUE(gui::waitIdle(h)); }
    // Sends a key as a person would, and waits until the window has handled it.
    void key(gui::Hwnd h, uint32_t virtualKey, bool control = false);
    void closeAll();

    TempDir dir;
    Queue* pool = nullptr;
};

} // namespace cqtest
