/*
 * Builds the surroundings of a display test: a queue, three side records published through
 * sideRecords(), picture files and windows. SetUp creates the queue before the records that use
 * it, and TearDown goes backwards: windows and their threads, then records, then the queue. The
 * helpers that open a window or send it a key wait until it is idle, so a test reads its state
 * only after the input was handled. The BMP writer composes files byte by byte, and AppWindow runs
 * a foreign window with its own message loop.
 */
#include "displayFixture.h"
#include "traceLogFile.h"

#include "cqdisplay.h"
#include "cqlog.h"
#include "threads.h"
#include "traceLog.h"

#include "plat/clock.h"

#include <cstring>
#include <memory>

namespace cqtest {
namespace {

// Low byte first, as BMP files want it. The string must already reach past the last byte written.
void put16(std::string& s, size_t at, uint16_t v) {
    s[at] = char(v & 0xFF);
    s[at + 1] = char(v >> 8);
}
void put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + size_t(i)] = char(v >> (8 * i));
}

} // namespace

std::string displayLogText() {
    return traceLogText();
}

std::string bmpBytes(int width, int height, int bits, const std::vector<uint8_t>& pixels) {
    const int bytes = bits / 8;
    // Rows are padded to a multiple of four bytes. Five pixels of 24 bits are 120 bits; (120 + 31)
    // / 32 * 4 gives 16 bytes for 15 bytes of colour.
    const size_t stride = (size_t(width) * size_t(bits) + 31) / 32 * 4;
    const size_t palette = bits == 8 ? 1024 : 0;
    // The 14-byte file header and the 40-byte info header come first, then the palette of 256
    // four-byte entries if there is one.
    const size_t offset = 54 + palette;
    // Zero-filled, so header fields not set below and the padding at the row ends are zero.
    std::string s(offset + stride * size_t(height), '\0');
    s[0] = 'B';
    s[1] = 'M';
    put32(s, 2, uint32_t(s.size()));
    put32(s, 10, uint32_t(offset));
    put32(s, 14, 40);
    put32(s, 18, uint32_t(width));
    // A positive height declares the rows as bottom-up, which is why row 0 of the input can be
    // copied first.
    put32(s, 22, uint32_t(height));
    put16(s, 26, 1);
    put16(s, 28, uint16_t(bits));
    // Blue, green and red all get the index, so a pixel's value is its grey level. The fourth byte
    // stays zero.
    for (size_t i = 0; i < palette / 4; ++i) s[54 + 4 * i] = s[55 + 4 * i] = s[56 + 4 * i] = char(i);
    // The input rows are packed without padding, so pixels must hold width * height * bytes
    // values.
    for (int y = 0; y < height; ++y)
        memcpy(&s[offset + size_t(y) * stride], pixels.data() + size_t(y) * size_t(width * bytes), size_t(width * bytes));
    return s;
}

void writeBmp(const std::string& path, int width, int height, const std::vector<uint8_t>& grey) {
    writeFile(path, bmpBytes(width, height, 8, grey));
}

intptr_t closingProc(gui::Hwnd h, uint32_t m, uintptr_t w, intptr_t l) {
    if (m == gui::WM_DESTROY) gui::postQuitMessage(0);
    return gui::defWindowProc(h, m, w, l);
}

AppWindow::AppWindow(int width, int height) {
    gui::registerClass("TestApp", closingProc, gui::kLightGrey);
    // The window is created on the thread that runs its loop, because a window's messages go to
    // the thread that made it. The constructor spins on the atomic handle until that has happened.
    thread_ = std::thread([this, width, height] {
        window_ = gui::createWindow("TestApp", "app", gui::WS_VISIBLE, 0, 0, width, height);
        gui::Msg m;
        while (gui::getMessage(m)) gui::dispatchMessage(m);
    });
    while (!window_) std::this_thread::yield();
    gui::waitIdle(window_);
}

AppWindow::~AppWindow() {
    // Closing destroys the window, closingProc then posts the quit message and the loop ends.
    // Without this the join would never return.
    gui::postMessage(window_, gui::WM_CLOSE, 0, 0);
    thread_.join();
}

void DisplayTest::SetUp() {
    pool = queueCreate(8, 36);
    ASSERT_NE(pool, nullptr);
    SideRecords& s = sideRecords();
    s.front = sideRecordCreate(kSideFront, "fr%04d", 2, pool);
    s.frontGreen = sideRecordCreate(kSideFrontGreen, "fg%04d", 2, pool);
    s.back = sideRecordCreate(kSideBack, "ba%04d", 2, pool);
    // Must stand before the naming below, which writes through these pointers.
    ASSERT_TRUE(s.front && s.frontGreen && s.back);
    name(s.front, "fr%04d", dir.path(), "BMP", true);
    name(s.frontGreen, "fg%04d", dir.path(), "BMP", true);
    name(s.back, "ba%04d", dir.path(), "BMP", true);
    for (SideRecord* r : {s.front, s.frontGreen, s.back}) {
        strcpy(r->secondFolder, (dir.path() + "/second").c_str());
        strcpy(r->secondExtension, "BMP");
        r->secondAutoExtension = 1;
    }
    strcpy(s.front->secondPattern, "fs%04d");
    strcpy(s.frontGreen->secondPattern, "gs%04d");
    strcpy(s.back->secondPattern, "bs%04d");
}

void DisplayTest::TearDown() {
    closeAll();
    // Joined before the records are destroyed, so that no window thread can still read names from
    // them.
    EXPECT_TRUE(threadsJoinAll(5000)); // window, dialog and panel threads
    SideRecords& s = sideRecords();
    // TearDown also runs after SetUp stopped at a failed assertion, so records and queue may be
    // null.
    for (SideRecord* r : {s.front, s.frontGreen, s.back})
        if (r) sideRecordDestroy(r);
    // The records are shared by the whole process; clearing the pointers keeps the next test from
    // finding destroyed ones.
    s = {};
    if (pool) queueDestroy(pool);
    gui::setOpenFileHook(nullptr);
}

void DisplayTest::name(SideRecord* r, const char* pattern, const std::string& folder, const char* extension,
                       bool autoExt) {
    strcpy(r->mainPattern, pattern);
    strcpy(r->mainFolder, folder.c_str());
    strcpy(r->mainExtension, extension);
    r->mainAutoExtension = autoExt ? 1 : 0;
}

gui::Hwnd DisplayTest::open(int zoom, int width, int height) {
    gui::Hwnd h = cqOpenDisplay(10, 10, width, height, zoom);
    EXPECT_NE(h, nullptr);
    if (h) {
        EXPECT_TRUE(gui::waitIdle(h));
    }
    return h;
}

DisplaySnapshot DisplayTest::snap(gui::Hwnd h) {
    DisplaySnapshot s{};
    EXPECT_TRUE(dispSnapshot(h, s));
    return s;
}

// A failed assertion leaves only this helper, and the calling test goes on.
void DisplayTest::key(gui::Hwnd h, uint32_t virtualKey, bool control) {
    ASSERT_TRUE(gui::postKey(h, virtualKey, control));
    ASSERT_TRUE(gui::waitIdle(h));
}

void DisplayTest::closeAll() {
    gui::Hwnd windows[kDisplayWindowsMax];
    for (int round = 0; round < 500; ++round) {
        const int n = dispWindows(windows, kDisplayWindowsMax);
        if (n == 0) break;
        // Closing is requested once, in the first round. The later rounds just wait for the
        // windows to vanish, up to 500 times 10 ms, about five seconds.
        if (round == 0)
            for (int i = 0; i < n; ++i) cqCloseDisplay(windows[i]);
        plat::sleepMs(10);
    }
    // The title is looked up again each time, since a dialog is found until it is really gone and
    // several may be open.
    for (gui::Hwnd d = gui::findWindowByTitle("Image File List"); d; d = gui::findWindowByTitle("Image File List")) {
        gui::postMessage(d, gui::WM_USER, 1, 0);
        gui::waitIdle(d);
        plat::sleepMs(10);
    }
    EXPECT_EQ(dispWindows(windows, kDisplayWindowsMax), 0);
}

} // namespace cqtest
