// Display windows end to end on the offscreen canvas: opening, commands, painting, keys, mouse, drops,
// twins, the file list and the file-open dialog.
#include "displayFixture.h"

#include "cqdisplay.h"
#include "fileListDialog.h"
#include "listWindow.h"
#include "toneTables.h"

#include "plat/clock.h"

#include <atomic>
#include <cstring>
#include <thread>

namespace cqtest {
namespace {

using Windows = DisplayTest;

// Keeps only the low byte of the pixel, so a test can compare it directly with the grey values it
// handed to writeBmp.
int grey(gui::Hwnd h, int x, int y) {
    return int(gui::canvasPixel(h, x, y) & 0xFF);
}

// Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so a bare or empty name comes
// back whole.
std::string fileOf(const DisplaySnapshot& s) {
    const std::string f = s.fileName;
    return f.substr(f.find_last_of('/') + 1);
}

TEST_F(Windows, OpenSetsTheZoomFromItsArgument) {
    gui::Hwnd one = open(0);
    gui::Hwnd fit = open(100);
    gui::Hwnd small = open(-5);
    // The checks fit a step of argument plus 5: 0 gives 5 and -5 gives 0, the lowest step. 100
    // stands apart from that sum and is kept as it is, for fit mode.
    EXPECT_EQ(snap(one).zoomStep, 5);
    EXPECT_EQ(snap(fit).zoomStep, 100);
    EXPECT_EQ(snap(small).zoomStep, 0);
    EXPECT_EQ(cqIsWindow(one), 1);
    EXPECT_EQ(gui::windowRect(one).right - gui::windowRect(one).left, 400);
    gui::Hwnd ext = cqOpenDisplayExt(0, 0, 200, 100, 0, "mine", 0);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(gui::windowText(ext), "mine");
    gui::Hwnd child = cqOpenChildDisplay(1, 0, 0, 200, 100, 0);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(gui::isTopmost(child));
}

TEST_F(Windows, SixteenWindowsAtMost) {
    for (int i = 0; i < kDisplayWindowsMax; ++i) ASSERT_NE(cqOpenDisplay(0, 0, 40, 40, 0), nullptr) << i;
    EXPECT_EQ(cqOpenDisplay(0, 0, 40, 40, 0), nullptr);
    // One slot more than the limit, so a window registered beyond it would raise the count instead
    // of being cut off by the array.
    gui::Hwnd all[kDisplayWindowsMax + 1];
    EXPECT_EQ(dispWindows(all, kDisplayWindowsMax + 1), kDisplayWindowsMax);
    EXPECT_EQ(gui::windowsOfClass("DispTamoClass").size(), size_t(kDisplayWindowsMax));
}

TEST_F(Windows, CommandResultsAndDirectChanges) {
    gui::Hwnd h = open(0);
    for (int code : {900, 992, 913, 0, 1000}) EXPECT_EQ(cqDisplayCommand(h, code, 0), -1) << code;
    // Result 1 says only that the command was taken, not that something changed: after 950 with 45
    // the rotation is still 0 once the window has settled.
    EXPECT_EQ(cqDisplayCommand(h, 950, 45), 1);
    EXPECT_EQ(cqDisplayCommand(h, 904, 4), 1); // a window command without an action
    settle(h);
    EXPECT_EQ(snap(h).rotation, 0);
    // No display window behind the handle, and commands that lack their text or block.
    EXPECT_EQ(cqDisplayCommand(reinterpret_cast<void*>(uintptr_t(0x777)), 901, intptr_t("x")), -18);
    EXPECT_EQ(cqDisplayCommand(nullptr, 931, 0), -18);
    EXPECT_EQ(cqDisplayCommand(h, 901, 0), -20);
    EXPECT_EQ(cqDisplayCommand(h, 907, 0), -20);
    // Unlike 901 and 907, 975 accepts a missing text, and the file name stays empty.
    EXPECT_EQ(cqDisplayCommand(h, 975, 0), 1);
    EXPECT_STREQ(snap(h).fileName, "");
    // Values out of range are clamped, not refused: 20 ends at 16 and -20 at 0, both with result
    // 1.
    EXPECT_EQ(cqDisplayCommand(h, 931, 20), 1);
    EXPECT_EQ(cqDisplayCommand(h, 932, -20), 1);
    DisplaySnapshot s = snap(h);
    EXPECT_EQ(s.brightness, 16);
    EXPECT_EQ(s.contrast, 0);
    // A default zoom out of range falls back to fit instead of indexing past the zoom table.
    EXPECT_EQ(cqDisplayCommand(h, 919, -20), 1);
    EXPECT_EQ(cqDisplayCommand(h, 912, 0), 1);
    settle(h);
    EXPECT_EQ(snap(h).zoomStep, 100);
    // 903 with -1: the latest document, whether its file exists or not.
    setDisplayDocNumber(7);
    EXPECT_EQ(cqDisplayCommand(h, 903, -1), 1);
    s = snap(h);
    EXPECT_EQ(fileOf(s), "fr0007.BMP");
    EXPECT_EQ(s.documentNumber, 7);
    // The two refusals differ: -19 for a missing path on a good window, -18 for a missing window
    // even with a path.
    EXPECT_EQ(cqDisplayFile(h, nullptr, 0), -19);
    EXPECT_EQ(cqDisplayFile(nullptr, "x", 0), -18);
    // The title carries the stored name with its folder, hence s.fileName here and not fileOf.
    EXPECT_EQ(gui::windowText(h), "Kova Document Display - " + std::string(s.fileName));
}

// The 2 x 2 image is centred in 400 x 300: (400 - 16) / 2 = 192 and (300 - 16) / 2 = 142. Each
// image pixel covers 8 x 8 screen pixels, so 196 and 204 across, 146 and 154 down, hit the middle
// of the four squares.
TEST_F(Windows, PaintsTurnedAndMirroredAsItsRotationSays) {
    writeBmp(file("q.BMP"), 2, 2, {10, 20, 30, 40}); // on screen: 30 40 over 10 20
    gui::Hwnd h = open(5);                             // 8:1, 16 x 16 at (192, 142)
    ASSERT_EQ(cqDisplayFile(h, file("q.BMP").c_str(), 0), 1);
    settle(h);
    struct Case {
        uint32_t key;
        int tl, tr, bl, br;
    } cases[] = {{'0', 30, 40, 10, 20}, {'3', 10, 30, 20, 40}, {'6', 20, 10, 40, 30}, {'9', 40, 20, 30, 10}};
    for (const Case& c : cases) {
        key(h, c.key);
        EXPECT_EQ(grey(h, 196, 146), c.tl) << char(c.key);
        EXPECT_EQ(grey(h, 204, 146), c.tr) << char(c.key);
        EXPECT_EQ(grey(h, 196, 154), c.bl) << char(c.key);
        EXPECT_EQ(grey(h, 204, 154), c.br) << char(c.key);
        // Column 191 lies just left of the image, so it must show the background at each rotation,
        // with nothing left over from the turn before.
        EXPECT_EQ(gui::canvasPixel(h, 191, 146), 0xC0C0C0u);
    }
}

std::atomic<int> displayedCalls{0};
std::string displayedName;
// Copies the name before raising the counter, so a test that sees the new count finds the name
// already in place and does not depend on how long the caller keeps the text.
void onDisplayed(intptr_t name) {
    displayedName = reinterpret_cast<const char*>(name);
    ++displayedCalls;
}

TEST_F(Windows, MissingImagesAreReportedAndTriedAgain) {
    cqOnDisplayedFileChanged(reinterpret_cast<void*>(&onDisplayed));
    gui::Hwnd h = open(0);
    // Reset after the window is open, so that only calls caused by the file below are counted.
    displayedCalls = 0;
    const std::string path = file("late.BMP");
    ASSERT_EQ(cqDisplayFile(h, path.c_str(), 0), 1);
    settle(h);
    auto texts = gui::textOps(h);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Image not available");
    EXPECT_EQ(texts[0].colour, gui::rgb(255, 0, 0));
    // Centred with 7 pixels for each of the 19 characters: 133 / 2 = 66 in whole numbers, so the
    // text starts at 200 - 66 = 134.
    EXPECT_EQ(texts[0].x, 200 - 7 * 19 / 2);
    EXPECT_EQ(texts[0].y, 130);
    EXPECT_TRUE(texts[0].transparent);
    EXPECT_EQ(displayedCalls, 0);
    writeBmp(path, 2, 2, {90, 90, 90, 90});
    // The command is not sent again: a repaint alone has to look for the file once more, now that
    // it exists. Only then does the callback report it, once.
    gui::invalidate(h, true);
    settle(h);
    EXPECT_TRUE(gui::textOps(h).empty());
    EXPECT_EQ(grey(h, 200, 150), 90);
    EXPECT_EQ(displayedCalls, 1);
    EXPECT_EQ(displayedName, path);
    EXPECT_STREQ(cqGetDisplayedImage(), path.c_str());
    // An unknown extension is no image either.
    ASSERT_EQ(cqDisplayFile(h, file("x.png").c_str(), 0), 1);
    settle(h);
    ASSERT_EQ(gui::textOps(h).size(), 1u);
    // The callback belongs to the library, not to this window, so it is taken out before the next
    // test opens windows of its own.
    cqOnDisplayedFileChanged(nullptr);
}

// The search passes over one missing number but gives up after two. It leaves the shown document
// as it was when it finds nothing, so the order of keys below matters: each step starts from where
// the last one ended.
TEST_F(Windows, NextPreviousAndLatest) {
    for (const char* n : {"fr0002.BMP", "fr0005.BMP", "fr0007.BMP"}) writeBmp(file(n), 1, 1, {0});
    gui::Hwnd h = open(0);
    ASSERT_EQ(cqDisplayFile(h, file("fr0005.BMP").c_str(), 0), 1);
    settle(h);
    EXPECT_EQ(snap(h).documentNumber, 5);
    key(h, gui::VK_NEXT); // 6 missing, 7 there
    EXPECT_EQ(fileOf(snap(h)), "fr0007.BMP");
    key(h, gui::VK_NEXT); // 8 and 9 missing
    EXPECT_EQ(snap(h).documentNumber, 7);
    EXPECT_EQ(fileOf(snap(h)), "fr0007.BMP");
    key(h, gui::VK_PRIOR);
    EXPECT_EQ(fileOf(snap(h)), "fr0005.BMP");
    // fr0002.BMP exists, but it is three numbers away from 5 and the search stops after 4 and 3,
    // so the window stays on 5.
    ASSERT_EQ(cqDisplayCommand(h, 905, -1), 1); // 4 and 3 missing
    settle(h);
    EXPECT_EQ(snap(h).documentNumber, 5);
    ASSERT_EQ(cqDisplayFile(h, file("fr0002.BMP").c_str(), 0), 1);
    key(h, gui::VK_PRIOR); // 1 missing, and no document 0
    EXPECT_EQ(snap(h).documentNumber, 2);
    setDisplayDocNumber(9);
    key(h, gui::VK_SPACE); // the latest file is missing: the number moves, the file stays
    EXPECT_EQ(snap(h).documentNumber, 9);
    EXPECT_EQ(fileOf(snap(h)), "fr0002.BMP");
    setDisplayDocNumber(5);
    ASSERT_EQ(cqDisplayCommand(h, 906, 0), 1); // waits for the window
    EXPECT_EQ(fileOf(snap(h)), "fr0005.BMP");
    ASSERT_EQ(cqDisplayCommand(h, 940, 0), 1);
    // The same key went from 5 to 7 earlier in this test, so staying on 5 shows that 940 with 0
    // has switched it off.
    key(h, gui::VK_NEXT);
    EXPECT_EQ(snap(h).documentNumber, 5);
}

// The factor is 400 / 1000 = 0.4, which lies between steps 3 and 4. Plus therefore lands on 4 and
// minus on 3, and F returns to fit in between so that both start from the same factor.
TEST_F(Windows, ZoomFromFitGoesToTheNearestStep) {
    writeBmp(file("wide.BMP"), 1000, 10, std::vector<uint8_t>(10000, 50));
    gui::Hwnd h = open(100); // 400 wide: factor 0.4
    ASSERT_EQ(cqDisplayFile(h, file("wide.BMP").c_str(), 0), 1);
    settle(h);
    ASSERT_TRUE(gui::postChar(h, '+'));
    settle(h);
    EXPECT_EQ(snap(h).zoomStep, 4);
    key(h, 'F');
    EXPECT_EQ(snap(h).zoomStep, 100);
    ASSERT_TRUE(gui::postChar(h, '-'));
    settle(h);
    EXPECT_EQ(snap(h).zoomStep, 3);
    // In fit mode with nothing shown there is no factor: zooming changes nothing.
    gui::Hwnd empty = open(100);
    ASSERT_TRUE(gui::postChar(empty, '+'));
    settle(empty);
    EXPECT_EQ(snap(empty).zoomStep, 100);
}

// Each row holds its own number modulo 256, and row 0 is the bottom one, so a grey value tells
// which row is on the screen and rises towards the top.
TEST_F(Windows, PanKeysAndDragMoveWithinTheMargins) {
    std::vector<uint8_t> tall(100 * 1000);
    for (int y = 0; y < 1000; ++y) memset(&tall[size_t(y) * 100], y % 256, 100);
    writeBmp(file("tall.BMP"), 100, 1000, tall);
    gui::Hwnd h = open(100, 400, 300);
    ASSERT_EQ(cqDisplayCommand(h, 990, fitWidthFlag), 1);
    ASSERT_EQ(cqDisplayFile(h, file("tall.BMP").c_str(), 0), 1);
    settle(h); // factor 4: 75 rows shown of 1000, margin 462
    // The middle is near row 500, stored as about 244, so 25 rows further up passes 255. That is
    // why the expected value is taken modulo 256.
    const int middle = grey(h, 200, 150);
    key(h, gui::VK_UP); // (300 / 3) / 4 = 25 rows up
    EXPECT_EQ(grey(h, 200, 150), (middle + 25) % 256);
    key(h, gui::VK_LEFT); // no horizontal margin
    EXPECT_EQ(grey(h, 200, 150), (middle + 25) % 256);
    // 30 presses of 25 rows make 750, more than the 462 rows of margin and the 25 gone up before,
    // so the view must run into its limit.
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(gui::postKey(h, gui::VK_DOWN));
    settle(h);
    EXPECT_EQ(grey(h, 200, 299), 0); // clamped at the bottom row
    ASSERT_TRUE(gui::postMouse(h, gui::WM_LBUTTONDOWN, 200, 20, gui::MK_LBUTTON));
    // At factor 4 the 80 pixels are 20 rows. The image follows the mouse down, so the lowest
    // screen line goes from row 0 to row 20.
    ASSERT_TRUE(gui::postMouse(h, gui::WM_LBUTTONUP, 200, 100, 0)); // drag down by 80: 20 rows
    settle(h);
    EXPECT_EQ(grey(h, 200, 299), 20);
}

TEST_F(Windows, ActivationAndTheDisplayedFile) {
    writeBmp(file("a.BMP"), 1, 1, {1});
    gui::Hwnd first = open(0);
    ASSERT_EQ(cqDisplayFile(first, file("a.BMP").c_str(), 0), 1);
    // Opening a window makes it the active one, which leaves the first in the background for the
    // switch tested below.
    gui::Hwnd second = open(0);
    EXPECT_EQ(cqGetActiveWindow(), second);
    cqOnDisplayedFileChanged(reinterpret_cast<void*>(&onDisplayed));
    displayedCalls = 0;
    ASSERT_TRUE(gui::setForegroundWindow(first));
    settle(first);
    EXPECT_EQ(cqGetActiveWindow(), first);
    // At least one call, since the test does not fix how often an activation reports the file.
    EXPECT_GE(displayedCalls, 1);
    EXPECT_EQ(displayedName, file("a.BMP"));
    cqOnDisplayedFileChanged(nullptr);
    cqCloseDisplay(first);
    // Closing is not finished when cqCloseDisplay returns, so the test polls for up to 200 x 5 ms,
    // one second.
    for (int i = 0; i < 200 && gui::isWindow(first); ++i) plat::sleepMs(5);
    EXPECT_FALSE(gui::isWindow(first));
    EXPECT_EQ(cqGetActiveWindow(), second);
    EXPECT_NE(cqGetDisplayedImage(), nullptr); // a copy, still readable after its window went
}

// With command 907 the window takes over the block: the test never frees either of the two, and
// must not touch one after handing it in.
TEST_F(Windows, HandedInBlocksAreOwnedAndReplaced) {
    gui::Hwnd h = open(100);
    DibBlock* b = dibBlockCreate(4, 4, 8);
    // With the grey ramp as palette, the index 77 written to all four rows shows as grey 77.
    dibBlockGreyRamp(b);
    memset(dibBlockPixels(b), 77, dibBlockStride(b) * 4);
    ASSERT_EQ(cqDisplayCommand(h, 907, reinterpret_cast<intptr_t>(b)), 1);
    settle(h);
    // rfind with position 0 matches only at the start, so this asks for the prefix and leaves the
    // rest of the name open.
    EXPECT_EQ(std::string(snap(h).fileName).rfind("Image Object at ", 0), 0u);
    EXPECT_EQ(grey(h, 200, 150), 77);
    DibBlock* again = dibBlockCreate(4, 4, 8);
    ASSERT_EQ(cqDisplayCommand(h, 907, reinterpret_cast<intptr_t>(again)), 1); // frees the first
    writeBmp(file("f.BMP"), 1, 1, {5});
    ASSERT_EQ(cqDisplayFile(h, file("f.BMP").c_str(), 0), 1); // a file replaces the block: freed too
    settle(h);
    EXPECT_EQ(grey(h, 200, 150), 5);
    // A file named like a handed-in block is a file like any other.
    writeBmp(file("Image Object.BMP"), 1, 1, {6});
    ASSERT_EQ(cqDisplayFile(h, file("Image Object.BMP").c_str(), 0), 1);
    settle(h);
    EXPECT_EQ(grey(h, 200, 150), 6);
}

TEST_F(Windows, DroppedAndChosenFilesAreShownByTheirWholePath) {
    for (const char* n : {"d1.BMP", "d2.BMP", "chosen.BMP"}) writeBmp(file(n), 1, 1, {3});
    gui::Hwnd h = open(100);
    // Of several dropped files the first one is shown.
    ASSERT_TRUE(gui::dropFiles(h, {file("d1.BMP"), file("d2.BMP")}));
    settle(h);
    EXPECT_EQ(std::string(snap(h).fileName), file("d1.BMP"));
    // Static because the hook below is a lambda without captures and can reach the path only this
    // way.
    static std::string chosen;
    chosen = file("chosen.BMP");
    gui::setOpenFileHook([](const gui::OpenFileRequest& r, std::string& path) {
        path = chosen;
        // The hook's answer doubles as a check of the request: it must carry the default extension
        // TIF and three filters.
        return r.defaultExtension == "TIF" && r.filters.size() == 3;
    });
    ASSERT_TRUE(gui::postMessage(h, gui::WM_COMMAND, 301, 0));
    settle(h);
    EXPECT_EQ(std::string(snap(h).fileName), chosen);
    EXPECT_EQ(grey(h, 200, 150), 3);
}

// The screen of 1000 x 800 gives round numbers: the back window is 350 wide, 35 percent, and
// starts at 650 so that it ends at the right edge. Its height of 560 is 70 percent of 800.
TEST_F(Windows, TwinWindowsShowTheBackBesideTheFront) {
    gui::setScreenSize(1000, 800);
    for (const char* n : {"fr0003.BMP", "ba0003.BMP"}) writeBmp(file(n), 1, 1, {8});
    gui::Hwnd primary = open(100);
    ASSERT_EQ(cqDisplayFile(primary, file("fr0003.BMP").c_str(), 0), 1);
    ASSERT_EQ(cqDisplayCommand(primary, 990, intptr_t(twinFlag)), 1);
    key(primary, 'B');
    // The key opens the second window itself, so the test has no handle for it and asks for the
    // one that follows the primary.
    gui::Hwnd secondary = dispWindowAfter(primary);
    ASSERT_NE(secondary, nullptr);
    settle(secondary);
    const gui::Rect r = gui::windowRect(secondary);
    EXPECT_EQ(r.left, 650);
    EXPECT_EQ(r.right - r.left, 350);
    EXPECT_EQ(r.bottom - r.top, 560);
    DisplaySnapshot s = snap(secondary);
    EXPECT_EQ(fileOf(s), "ba0003.BMP");
    EXPECT_EQ(s.side, 2);
    EXPECT_EQ(s.rotation, 90);
    EXPECT_EQ(s.zoomStep, 100);
    key(secondary, 'R'); // the secondary sends the front to the primary
    settle(primary);
    EXPECT_EQ(fileOf(snap(primary)), "fr0003.BMP");
    key(secondary, 'B'); // already the back: it is minimised
    EXPECT_EQ(gui::showState(secondary), gui::Show::Minimised);
    gui::setScreenSize(1280, 1024);
}

TEST_F(Windows, FileListShowsTheChosenFile) {
    for (const char* n : {"fr0001.BMP", "fr0002.BMP", "fr0003.BMP", "notes.txt"}) writeBmp(file(n), 1, 1, {4});
    gui::Hwnd h = open(0);
    ASSERT_EQ(cqDisplayFile(h, file("fr0002.BMP").c_str(), 0), 1);
    settle(h);
    // The list acts on the active window, so this must hold before the key is sent.
    ASSERT_EQ(cqGetActiveWindow(), h);
    key(h, 'L');
    gui::Hwnd dialog = nullptr;
    // The dialog appears some time after the key, so it is looked up by title every 5 ms, for up
    // to two seconds.
    for (int i = 0; i < 400 && !dialog; ++i, plat::sleepMs(5)) dialog = gui::findWindowByTitle("Image File List");
    ASSERT_NE(dialog, nullptr);
    settle(dialog);
    gui::Hwnd list = gui::dialogItem(dialog, kFileList);
    // Four files were written but notes.txt is not listed. Entries count from 0, so selection 1 is
    // fr0002.BMP, the file on show.
    ASSERT_EQ(gui::listBoxCount(list), 3);
    EXPECT_EQ(gui::listBoxSelection(list), 1);
    ASSERT_TRUE(gui::chooseListEntry(list, 2));
    // The order matters: the dialog first handles the choice and passes it on, and only then is
    // there something for the display window to finish.
    settle(dialog);
    settle(h);
    EXPECT_EQ(fileOf(snap(h)), "fr0003.BMP");
    gui::Hwnd other = open(0);
    // Opening the other window made that one active, so the first is brought forward again. The
    // other can then change only through the update-all box.
    gui::setForegroundWindow(h);
    settle(h);
    ASSERT_TRUE(gui::setChecked(gui::dialogItem(dialog, kUpdateAllWindows), true));
    ASSERT_TRUE(gui::chooseListEntry(list, 0));
    settle(dialog);
    EXPECT_EQ(snap(h).documentNumber, 1);
    EXPECT_EQ(snap(other).documentNumber, 1);
    EXPECT_EQ(fileOf(snap(other)), "fr0001.BMP");
    ASSERT_TRUE(gui::clickButton(gui::dialogItem(dialog, kFileListEnd)));
    for (int i = 0; i < 200 && gui::isWindow(dialog); ++i) plat::sleepMs(5);
    EXPECT_FALSE(gui::isWindow(dialog));
}

TEST_F(Windows, DisplayFileWaitTestsEvery400ms) {
    gui::Hwnd h = open(0);
    const std::string path = file("fr0010.BMP");
    // A wait of 0 tests once and gives 0 for a missing file, which is no error; the negative codes
    // are kept for a missing path or window.
    EXPECT_EQ(cqDisplayFileWait(h, path.c_str(), 0, 0), 0);
    EXPECT_EQ(cqDisplayFileWait(h, nullptr, 0, 0), -19);
    EXPECT_EQ(cqDisplayFileWait(nullptr, path.c_str(), 0, 0), -18);
    plat::setTimeScale(20);
    // The file arrives at 600 ms, after the tests at 0 and 400 have missed it. The test at 800
    // finds it, still within the 1000 allowed.
    std::thread writer([&] {
        plat::sleepMs(600);
        writeBmp(path, 1, 1, {1});
    });
    EXPECT_EQ(cqDisplayFileWait(h, path.c_str(), 0, 1000), 1);
    writer.join();
    EXPECT_EQ(cqDisplayFileWait(h, file("never.BMP").c_str(), 0, 500), 0);
    plat::setTimeScale(1);
    // The wait that ran out for never.BMP has left the earlier file on show.
    EXPECT_EQ(fileOf(snap(h)), "fr0010.BMP");
}

// Ctrl+F8 fills the three ramps again as cqInit builds them; Ctrl+F9 beside it does nothing.
TEST_F(Windows, CtrlF8ResetsTheRampToneTables) {
    gui::Hwnd h = open(0);
    ToneTables& t = toneTables();
    // Entry 0 of a proper ramp is 255, so a 7 found there later shows that the ramp was not
    // refilled.
    for (auto& ramp : t.ramps) memset(ramp, 7, sizeof ramp);
    const uint8_t colour = t.colour[0][10];
    // VK_F1 + 8 is F9 and VK_F1 + 7 is F8. F9 goes first, while the ramps still hold the 7s that
    // it must leave alone.
    key(h, gui::VK_F1 + 8, true);
    EXPECT_EQ(t.ramps[1][0], 7) << "Ctrl+F9 has no action";
    key(h, gui::VK_F1 + 7, true);
    for (const auto& ramp : t.ramps)
        for (int i = 0; i < kRampEntries; ++i) ASSERT_EQ(ramp[i], 255 - i % 256) << "entry " << i;
    EXPECT_EQ(t.colour[0][10], colour) << "only the ramps";
}

TEST_F(Windows, OverlayAndTitleTexts) {
    gui::Hwnd h = open(0);
    ASSERT_EQ(cqDisplayCommand(h, 975, intptr_t("Front side")), 1);
    settle(h);
    EXPECT_EQ(gui::windowText(h), "Front side");
    ASSERT_EQ(cqDisplayCommand(h, 976, intptr_t("VOID")), 1);
    auto texts = gui::textOps(h);
    ASSERT_FALSE(texts.empty());
    // The overlay is looked for at the end of the list, as it has to be drawn after whatever else
    // the window writes.
    EXPECT_EQ(texts.back().text, "VOID");
    EXPECT_EQ(texts.back().colour, 0xC80000u);
    const std::string longTitle(2000, 't');
    ASSERT_EQ(cqDisplayCommand(h, 975, intptr_t(longTitle.c_str())), 1); // cut, not overrun
    settle(h);
    // One less than the buffer size, as the last place holds the terminating zero.
    EXPECT_EQ(gui::windowText(h).size(), size_t(kDisplayTextSize - 1));
    const std::string longPath = "/" + std::string(1000, 'p') + ".BMP";
    // The path has 1 + 1000 + 4 = 1005 characters. A title may be shortened, but a shortened path
    // would name a different file.
    EXPECT_EQ(cqDisplayCommand(h, 901, intptr_t(longPath.c_str())), -20); // refused, not cut
}

} // namespace
} // namespace cqtest
