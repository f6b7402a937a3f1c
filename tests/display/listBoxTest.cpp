// List-box output, combo boxes, the paint-only preview and the window services they rest on.
#include "displayFixture.h"

#include "cqdisplay.h"
#include "dispOnly.h"
#include "previewHook.h"

#include "cqcallbacks.h"
#include "threads.h"

#include "plat/clock.h"

#include <atomic>
#include <thread>

namespace cqtest {
namespace {

std::vector<std::string> lines(gui::Hwnd list) {
    std::vector<std::string> out;
    for (int i = 0; i < gui::listBoxCount(list); ++i) out.push_back(gui::listBoxText(list, i));
    return out;
}

// A newline ends a row and a carriage return right after it is dropped; any other control
// character is shown in octal, so "a\r\nb" leaves "a(\015)". A newline at the end adds an empty
// row, and an empty text still makes one row.
TEST(ScreenOut, SplitsLinesAndShowsControlCharacters) {
    using L = std::vector<std::string>;
    struct Case {
        const char* text;
        L lines;
    } cases[] = {
        {"a\r\nb", {"a(\\015)", "b"}}, {"a\n\rb", {"a", "b"}}, {"ab\n", {"ab", ""}},
        {"\t", {"(\\011)"}},           {"x\x7f\xe9", {"x\x7f\xe9"}}, {"", {""}},
    };
    for (const Case& c : cases) {
        gui::Hwnd list = gui::createListBox(nullptr, 1, 0);
        ScreenOut(list, c.text);
        EXPECT_EQ(lines(list), c.lines) << c.text;
        // The list is repainted once per call, however many rows the text fills.
        EXPECT_EQ(gui::listBoxRepaints(list), 1);
    }
    ScreenOut(nullptr, "nothing"); // no list: nothing happens
}

// A row holds 255 characters, so 300 become 255 and 45.
TEST(ScreenOut, LongLinesAreSplitNotCut) {
    gui::Hwnd list = gui::createListBox(nullptr, 1, 0);
    const std::string text(300, 'x');
    ScreenOut(list, text.c_str());
    ASSERT_EQ(gui::listBoxCount(list), 2);
    EXPECT_EQ(gui::listBoxText(list, 0), std::string(255, 'x'));
    EXPECT_EQ(gui::listBoxText(list, 1), std::string(45, 'x'));
    gui::Hwnd controls = gui::createListBox(nullptr, 1, 0);
    // Each byte grows to six characters, as in "(\001)". Only the sum of both rows is checked,
    // which leaves open where the split falls.
    ScreenOut(controls, std::string(60, '\x01').c_str()); // 360 characters once shown
    EXPECT_EQ(gui::listBoxText(controls, 0).size() + gui::listBoxText(controls, 1).size(), 360u);
}

TEST(ScreenOut, KeepsTheLast61LinesWithTheNewestOnTop) {
    gui::Hwnd list = gui::createListBox(nullptr, 1, 0);
    for (int i = 0; i < 70; ++i) ScreenOut(list, ("line " + std::to_string(i)).c_str());
    ASSERT_EQ(gui::listBoxCount(list), 61);
    EXPECT_EQ(gui::listBoxText(list, 0), "line 9");
    EXPECT_EQ(gui::listBoxTop(list), 60);
    // Lout writes to the list named here. The list is full, so one more old row goes and "diag" is
    // again row 60.
    tellDiagWin(list);
    Lout("diag");
    EXPECT_EQ(gui::listBoxText(list, 60), "diag");
    EXPECT_EQ(getDiagWin(), list);
    // The setting is not tied to this test's list, so it is cleared for the tests that follow.
    tellDiagWin(nullptr);
}

TEST(ScreenOut, ThreadsWriteWholeLines) {
    gui::Hwnd list = gui::createListBox(nullptr, 1, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([list] {
            // Three threads with 20 lines each make 60, just under the 61 the list keeps, so no
            // row is dropped and the count is exact.
            for (int i = 0; i < 20; ++i) ScreenOut(list, "0123456789");
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(gui::listBoxCount(list), 60);
    for (const std::string& l : lines(list)) EXPECT_EQ(l, "0123456789");
}

TEST(FillCombo, KeepsOrderAndItemData) {
    // The entry with a null text ends the table and is not added itself. A table that begins with
    // it makes fillCombo return -1.
    const CqComboEntry table[] = {{"one", 10}, {"two", 20}, {"three", 30}, {nullptr, 0}};
    gui::Hwnd combo = gui::createComboBox(nullptr, 1);
    EXPECT_EQ(fillCombo(combo, table), 0);
    EXPECT_EQ(gui::comboCount(combo), 3);
    EXPECT_EQ(gui::comboText(combo, 2), "three");
    EXPECT_EQ(gui::comboItemData(combo, 1), 20);
    gui::Hwnd second = gui::createComboBox(nullptr, 1);
    EXPECT_EQ(fillCombo2(second, table, 2), 2);
    const CqComboEntry empty[] = {{nullptr, 0}};
    EXPECT_EQ(fillCombo(gui::createComboBox(nullptr, 1), empty), -1);
}

TEST(DispOnly, FitsThePictureIntoTheClientArea) {
    AppWindow app(504, 304);
    std::vector<uint8_t> rows(1000 * 400, 0); // black picture
    dispOnly(app.window(), rows.data(), 1000, 400, 0, 0, 0, 0);
    const uint32_t grey = 0xC0C0C0;
    // The picture is halved to 500 by 200 and covers x 2 to 501 and y 50 to 249. The checks look
    // at pixels on either side of these edges: black inside, the window's grey outside.
    EXPECT_EQ(gui::canvasPixel(app.window(), 2, 50), 0u);
    EXPECT_EQ(gui::canvasPixel(app.window(), 501, 249), 0u);
    EXPECT_EQ(gui::canvasPixel(app.window(), 2, 49), grey);
    EXPECT_EQ(gui::canvasPixel(app.window(), 2, 250), grey);
    EXPECT_EQ(gui::canvasPixel(app.window(), 502, 100), grey);

    // Part width 0 and x -5: the whole width from x 0; a part starting beyond the picture paints nothing.
    std::vector<uint8_t> ramp(100 * 10);
    // Each column has its own value, twice its x, so a painted pixel tells which source column it
    // shows.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 100; ++x) ramp[size_t(y) * 100 + x] = uint8_t(x * 2);
    dispOnlyRows(app.window(), ramp.data(), 100, 10, 100, 1, 0, 0, -5, 0);
    EXPECT_EQ(gui::canvasPixel(app.window(), 2, 149) & 0xFF, 0u);
    // 198 is 2 * 99, the last column: the whole width was painted although the part began at x -5.
    EXPECT_EQ(gui::canvasPixel(app.window(), 501, 149) & 0xFF, 198u);
    const int paints = gui::paintCount(app.window());
    // Columns run from 0 to 99, so a part starting at 100 is just outside, and the paint count
    // must stay as it was.
    dispOnlyRows(app.window(), ramp.data(), 100, 10, 100, 1, 0, 0, 100, 0);
    EXPECT_EQ(gui::paintCount(app.window()), paints);
}

TEST(DispOnly, TheEnginesPreviewPaintsIntoTheOnlineWindow) {
    AppWindow app(204, 104);
    std::vector<uint8_t> rows(200 * 100, 0);
    // The online window outlives this test, so the previous one is kept and put back after
    // painting.
    void* before = cqGetOnlineWin(0);
    cqOnlineWindow(app.window());
    // Shows that the pixel is not black beforehand; otherwise the last check would prove nothing.
    ASSERT_NE(gui::canvasPixel(app.window(), 100, 50), 0u);
    previewPaint(previewWindow(), {rows.data(), 200, 100, 200, 1});
    cqOnlineWindow(before);
    EXPECT_EQ(gui::canvasPixel(app.window(), 100, 50), 0u) << "the black picture is shown";
}

TEST(WindowServices, SendsCrossingEachOtherDoNotDeadlock) {
    // Two windows on two threads; each one's handler sends to the other.
    static std::atomic<gui::Hwnd> a{nullptr}, b{nullptr};
    static std::atomic<int> handled{0};
    gui::registerClass("PingPong", [](gui::Hwnd h, uint32_t m, uintptr_t w, intptr_t l) -> intptr_t {
        if (m == gui::WM_USER) {
            gui::Hwnd other = h == a.load() ? b.load() : a.load();
            // While this send waits, the other window's thread may be waiting in its own send to
            // this one. It works only if a waiting sender still handles messages sent to it. The
            // reply 10 plus 1 gives the 11 expected below.
            return 1 + gui::sendMessage(other, gui::WM_USER + 1, 0, 0);
        }
        if (m == gui::WM_USER + 1) return ++handled, 10;
        // Everything else goes to closingProc, so WM_CLOSE at the end of the test also ends the
        // thread's loop.
        return closingProc(h, m, w, l);
    }, gui::kLightGrey);
    // Each window is made on the thread that runs its loop, so the two handlers really run on
    // different threads.
    auto run = [](std::atomic<gui::Hwnd>* slot) {
        *slot = gui::createWindow("PingPong", "", 0, 0, 0, 10, 10);
        gui::Msg m;
        while (gui::getMessage(m)) gui::dispatchMessage(m);
    };
    // Both handles must be set before the first send, since the handler picks its partner from
    // them.
    std::thread ta(run, &a), tb(run, &b);
    while (!a || !b) std::this_thread::yield();
    std::atomic<intptr_t> ra{0}, rb{0};
    std::thread sa([&] { ra = gui::sendMessage(a, gui::WM_USER, 0, 0); });
    std::thread sb([&] { rb = gui::sendMessage(b, gui::WM_USER, 0, 0); });
    sa.join();
    sb.join();
    EXPECT_EQ(ra, 11);
    EXPECT_EQ(rb, 11);
    EXPECT_EQ(handled, 2);
    // A handle that belongs to no window gives 0 at once and does not wait for an answer.
    EXPECT_EQ(gui::sendMessage(reinterpret_cast<gui::Hwnd>(uintptr_t(12345)), gui::WM_USER, 0, 0), 0);
    for (gui::Hwnd h : {a.load(), b.load()}) gui::postMessage(h, gui::WM_CLOSE, 0, 0);
    ta.join();
    tb.join();
}

} // namespace
} // namespace cqtest
