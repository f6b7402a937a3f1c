// The display windows on a screen: a virtual X server started by the fixture shows them, screenshots are
// compared with the canvases pixel for pixel, and a person's keys and mouse come through the server.
#include "displayFixture.h"
#include "xvfbServer.h"

#include "cqcallbacks.h"
#include "cqdisplay.h"
#include "dispOnly.h"
#include "fileListDialog.h"
#include "tclPanel.h"

#include "plat/clock.h"
#include "plat/msgbox.h"

#include <chrono>
#include <cstring>
#include <future>
#include <sys/stat.h>
#include <thread>

// Tk draws its fonts through fontconfig, which keeps a cache allocated to the end of the process.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace cqtest {
namespace {

class Screen : public DisplayTest {
  protected:
    void SetUp() override {
        std::string why;
        x = XvfbServer::shared(&why);
        if (!x) GTEST_SKIP() << "no virtual X server, the screen is not tested: " << why;
        x->showHere();
        ASSERT_TRUE(gui::presenting());
        DisplayTest::SetUp();
    }
    void TearDown() override {
        if (x) DisplayTest::TearDown();
    }

    // The screen shows the window's canvas, every pixel of it.
    void expectShown(gui::Hwnd h, const char* what) {
        ASSERT_TRUE(gui::waitIdle(h)) << what;
        ASSERT_TRUE(gui::waitPresented(h)) << what;
        const gui::Rect r = gui::windowRect(h);
        const Screenshot shot = x->grab(r.left, r.top, r.right - r.left, r.bottom - r.top);
        ASSERT_EQ(shot.width, r.right - r.left) << what;
        // Kept for a person to look at, in the test's folder of the build tree.
        std::string name = std::string("screenshots/") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" + what + ".png";
        for (char& c : name)
            if (c == ' ' || c == ',') c = '_';
        ::mkdir("screenshots", 0755);
        XvfbServer::savePng(shot, name);
        int wrong = 0;
        for (int j = 0; j < shot.height; ++j)
            for (int i = 0; i < shot.width; ++i)
                if (shot.at(i, j) != gui::canvasPixel(h, i, j) && wrong++ == 0)
                    ADD_FAILURE() << what << ": at (" << i << ", " << j << ") the screen shows " << std::hex
                                  << shot.at(i, j) << ", the canvas " << gui::canvasPixel(h, i, j);
        EXPECT_EQ(wrong, 0) << what;
    }

    // What a person types or clicks has reached the window and been handled.
    void handled(gui::Hwnd h) {
        ASSERT_TRUE(gui::presenterSync());
        ASSERT_TRUE(gui::waitIdle(h));
    }
    void press(gui::Hwnd h, const char* keysym, bool shift = false) {
        x->key(keysym, shift);
        handled(h);
    }
    // A point of the window's client area on the screen.
    void clickAt(gui::Hwnd h, int cx, int cy, int button = 1) {
        const gui::Rect r = gui::windowRect(h);
        x->click(r.left + cx, r.top + cy, button);
        handled(h);
    }
    std::vector<uint32_t> canvas(gui::Hwnd h) {
        const gui::Rect r = gui::clientRect(h);
        std::vector<uint32_t> out;
        for (int j = 0; j < r.bottom; ++j)
            for (int i = 0; i < r.right; ++i) out.push_back(gui::canvasPixel(h, i, j));
        return out;
    }
    static gui::Hwnd waitForTitle(const char* title) {
        gui::Hwnd w = nullptr;
        for (int i = 0; i < 2000 && !w; ++i, plat::sleepMs(5)) w = gui::findWindowByTitle(title);
        return w;
    }

    XvfbServer* x = nullptr;
};

// A picture whose every pixel differs from its neighbours: 64 x 48, 24 bits.
void writeColourPicture(const std::string& path) {
    std::vector<uint8_t> bgr;
    for (int y = 0; y < 48; ++y)
        for (int i = 0; i < 64; ++i) bgr.insert(bgr.end(), {uint8_t(3 * (i + y)), uint8_t(5 * y), uint8_t(4 * i)});
    writeFile(path, bmpBytes(64, 48, 24, bgr));
}

int grey(gui::Hwnd h, int px, int py) {
    return int(gui::canvasPixel(h, px, py) & 0xFF);
}

TEST_F(Screen, TheScreenShowsTheCanvasAtFitAndAfterZoomTurnAndPan) {
    writeColourPicture(file("colour.BMP"));
    gui::Hwnd h = open(100, 400, 300);
    ASSERT_EQ(cqDisplayFile(h, file("colour.BMP").c_str(), 0), 1);
    expectShown(h, "fit");
    EXPECT_EQ(gui::windowText(h), "Kova Document Display - " + file("colour.BMP"));
    press(h, "KP_Add"); // from fit at 6.25: the first larger step, 8
    EXPECT_EQ(snap(h).zoomStep, 10);
    expectShown(h, "zoomed");
    press(h, "3");
    EXPECT_EQ(snap(h).rotation, 90);
    expectShown(h, "turned");
    const std::vector<uint32_t> before = canvas(h);
    press(h, "Up"); // 64 rows at 8 are taller than the window: a third of it up
    EXPECT_NE(canvas(h), before);
    expectShown(h, "panned");
}

TEST_F(Screen, KeysAndTheMouseWorkAsOnTheCanvas) {
    for (const char* n : {"fr0002.BMP", "fr0005.BMP", "fr0007.BMP"}) writeBmp(file(n), 1, 1, {0});
    gui::Hwnd h = open(0);
    ASSERT_EQ(cqDisplayFile(h, file("fr0005.BMP").c_str(), 0), 1);
    handled(h);
    press(h, "Next"); // 6 missing, 7 there
    EXPECT_EQ(snap(h).documentNumber, 7);
    press(h, "Prior");
    EXPECT_EQ(snap(h).documentNumber, 5);
    std::vector<uint8_t> tall(100 * 1000);
    for (int y = 0; y < 1000; ++y) memset(&tall[size_t(y) * 100], y % 256, 100);
    writeBmp(file("tall.BMP"), 100, 1000, tall);
    ASSERT_EQ(cqDisplayCommand(h, 980, 0), 1);
    ASSERT_EQ(cqDisplayCommand(h, 990, fitWidthFlag), 1);
    ASSERT_EQ(cqDisplayFile(h, file("tall.BMP").c_str(), 0), 1);
    handled(h); // factor 4: 75 rows shown of 1000
    const int middle = grey(h, 200, 150);
    press(h, "Up"); // (300 / 3) / 4 = 25 rows up
    EXPECT_EQ(grey(h, 200, 150), (middle + 25) % 256);
    press(h, "Left"); // no horizontal margin
    EXPECT_EQ(grey(h, 200, 150), (middle + 25) % 256);
    for (int i = 0; i < 30; ++i) x->key("Down");
    handled(h);
    EXPECT_EQ(grey(h, 200, 299), 0); // clamped at the bottom row
    const gui::Rect r = gui::windowRect(h);
    x->moveTo(r.left + 200, r.top + 20);
    x->press(1);
    x->moveTo(r.left + 200, r.top + 100);
    x->release(1); // dragged down by 80: 20 rows
    handled(h);
    EXPECT_EQ(grey(h, 200, 299), 20);
    expectShown(h, "dragged");
    // The wheel scrolls as the arrow keys do.
    x->moveTo(r.left + 200, r.top + 150);
    const int wheelFrom = grey(h, 200, 150);
    x->press(4);
    x->release(4);
    handled(h);
    EXPECT_EQ(grey(h, 200, 150), (wheelFrom + 25) % 256);
}

TEST_F(Screen, WhatOtherThreadsPaintIsShownAsItIsPainted) {
    // The engine's preview paints into the application's window from a processing thread.
    AppWindow app(504, 304);
    std::vector<uint8_t> rows(1000 * 400);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = uint8_t(i % 1000 / 4);
    dispOnly(app.window(), rows.data(), 1000, 400, 0, 0, 0, 0);
    expectShown(app.window(), "preview");
    EXPECT_EQ(gui::canvasPixel(app.window(), 2, 50), 0u);
    // Display command 976 writes its text from the caller's thread at once.
    gui::Hwnd h = open(0);
    ASSERT_TRUE(gui::waitPresented(h));
    const std::vector<uint32_t> before = canvas(h);
    ASSERT_EQ(cqDisplayCommand(h, 976, intptr_t("VOID")), 1);
    EXPECT_NE(canvas(h), before);
    expectShown(h, "overlay text");
}

TEST_F(Screen, TheWindowManagersCloseEndsTheWindowAsItsCloseCommandDoes) {
    gui::Hwnd first = open(0);
    gui::Hwnd second = open(0);
    ASSERT_TRUE(gui::waitPresented(second));
    EXPECT_EQ(cqGetActiveWindow(), second);
    const unsigned long screenWindow = gui::screenWindow(second);
    ASSERT_NE(screenWindow, 0u);
    x->closeWindow(screenWindow);
    ASSERT_TRUE(gui::presenterSync());
    for (int i = 0; i < 1000 && gui::isWindow(second); ++i) plat::sleepMs(5);
    EXPECT_FALSE(gui::isWindow(second));
    gui::Hwnd left[kDisplayWindowsMax];
    EXPECT_EQ(dispWindows(left, kDisplayWindowsMax), 1);
    EXPECT_EQ(cqGetActiveWindow(), first);
    ASSERT_TRUE(gui::presenterSync());
    EXPECT_EQ(gui::screenWindow(second), 0u);
}

TEST_F(Screen, TheFileListOpensWithLAndEnterShowsTheFileChosen) {
    for (const char* n : {"fr0001.BMP", "fr0002.BMP", "fr0003.BMP", "notes.txt"}) writeBmp(file(n), 1, 1, {4});
    gui::Hwnd h = open(0);
    ASSERT_EQ(cqDisplayFile(h, file("fr0002.BMP").c_str(), 0), 1);
    handled(h);
    ASSERT_TRUE(gui::waitPresented(h));
    x->key("l");
    gui::Hwnd dialog = waitForTitle("Image File List");
    ASSERT_NE(dialog, nullptr);
    expectShown(dialog, "file list");
    const gui::Rect r = gui::windowRect(dialog);
    EXPECT_EQ(r.right - r.left, 100 * gui::kDialogUnitX / 4);
    EXPECT_EQ(r.bottom - r.top, 270 * gui::kDialogUnitY / 8);
    gui::Hwnd list = gui::dialogItem(dialog, kFileList);
    ASSERT_EQ(gui::listBoxCount(list), 3);
    EXPECT_EQ(gui::listBoxSelection(list), 1);
    // The selected entry is drawn in the selection's colour, on the screen as on the canvas.
    const gui::Rect lr = gui::windowRect(list);
    EXPECT_EQ(gui::canvasPixel(dialog, lr.left + 3, lr.top + 2 + gui::kCharHeight + 1), 0x000080u);
    press(dialog, "Down");
    handled(h);
    EXPECT_EQ(std::string(snap(h).fileName), file("fr0003.BMP"));
    ASSERT_EQ(cqDisplayFile(h, file("fr0001.BMP").c_str(), 0), 1);
    handled(h);
    press(dialog, "Return");
    handled(h);
    EXPECT_EQ(std::string(snap(h).fileName), file("fr0003.BMP"));
    expectShown(dialog, "file list, third entry chosen");
    // A click on an entry shows it as well, and Escape ends the dialog.
    clickAt(dialog, lr.left + 10, lr.top + 2 + gui::kCharHeight / 2);
    handled(h);
    EXPECT_EQ(std::string(snap(h).fileName), file("fr0001.BMP"));
    press(dialog, "Escape");
    for (int i = 0; i < 1000 && gui::isWindow(dialog); ++i) plat::sleepMs(5);
    EXPECT_FALSE(gui::isWindow(dialog));
    // The display window is in front again, and the keys go to it.
    for (int i = 0; i < 1000 && gui::foregroundWindow() != h; ++i) plat::sleepMs(5);
    ASSERT_EQ(gui::foregroundWindow(), h);
    ASSERT_TRUE(gui::presenterSync());
    press(h, "3");
    EXPECT_EQ(snap(h).rotation, 90);
}

TEST_F(Screen, AMessageBoxShowsItsTextAndAnswersTheButtonClicked) {
    auto answer = std::async(std::launch::async, [] { return SQErrmsg("Keep the %d documents?", 5); });
    gui::Hwnd box = waitForTitle("Query");
    ASSERT_NE(box, nullptr);
    expectShown(box, "message box");
    EXPECT_EQ(gui::windowText(gui::dialogItem(box, 0xFFFF)), "Keep the 5 documents?");
    gui::Hwnd cancel = gui::dialogItem(box, plat::IDCANCEL);
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(gui::windowText(cancel), "Cancel");
    EXPECT_NE(gui::dialogItem(box, plat::IDOK), nullptr);
    const gui::Rect c = gui::windowRect(cancel);
    clickAt(box, (c.left + c.right) / 2, (c.top + c.bottom) / 2);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(answer.get(), plat::IDCANCEL);
    // Enter presses the default button.
    auto again = std::async(std::launch::async, [] { return SQErrmsg("Again?"); });
    box = waitForTitle("Query");
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(gui::waitPresented(box));
    x->key("Return");
    ASSERT_TRUE(gui::presenterSync());
    ASSERT_EQ(again.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(again.get(), plat::IDOK);
}

TEST_F(Screen, ThePanelsWindowMapsAndItsButtonsReachTheDisplayWindow) {
    writeColourPicture(file("colour.BMP"));
    gui::Hwnd h = open(0, 400, 300); // 1:1, the picture at (168, 126)
    ASSERT_EQ(cqDisplayFile(h, file("colour.BMP").c_str(), 0), 1);
    handled(h);
    ASSERT_TRUE(startPanelThreadWith(PanelOptions{})); // as cqInit starts it: Tk, the shipped script
    unsigned long panel = 0;
    for (int i = 0; i < 4000 && !(panel && x->viewable(panel)); ++i, plat::sleepMs(5))
        panel = x->findWindow("Display Panel");
    ASSERT_NE(panel, 0u);
    ASSERT_TRUE(x->viewable(panel));
    ASSERT_TRUE(tclPanelRunning());
    ::mkdir("screenshots", 0755);
    XvfbServer::savePng(x->grabWindow(panel), "screenshots/ThePanelsWindowMaps-panel.png");
    std::string where;
    ASSERT_EQ(tclEvalWait("update; set b .view.r90; list [expr {[winfo rootx $b] + [winfo width $b] / 2}] "
                          "[expr {[winfo rooty $b] + [winfo height $b] / 2}]",
                          &where, 10000),
              0);
    int bx = 0, by = 0;
    ASSERT_EQ(sscanf(where.c_str(), "%d %d", &bx, &by), 2) << where;
    x->click(bx, by);
    for (int i = 0; i < 2000 && snap(h).rotation != 90; ++i) plat::sleepMs(5);
    EXPECT_EQ(snap(h).rotation, 90);
    // The right button over the upright picture: the pixel under it in the panel.
    ASSERT_EQ(cqDisplayCommand(h, 950, 0), 1);
    handled(h);
    clickAt(h, 168 + 10, 126 + 5, 3);
    // Screen row 5 is stored row 42; pixel (10, 42): blue 3 * 52, green 5 * 42, red 40.
    const uint32_t value = uint32_t(3 * 52) | uint32_t(5 * 42) << 8 | uint32_t(40) << 16;
    char expected[64];
    snprintf(expected, sizeof expected, "x 10 y 42 value %06x", value);
    std::string shown;
    for (int i = 0; i < 2000; ++i, plat::sleepMs(5)) {
        shown.clear();
        if (tclEvalWait(".pixel cget -text", &shown, 5000) == 0 && shown == expected) break;
    }
    EXPECT_EQ(shown, expected);
    stopPanelThread(5000);
}

} // namespace
} // namespace cqtest
