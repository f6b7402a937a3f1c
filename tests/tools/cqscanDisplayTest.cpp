// cqscan --display: the batch's front images in a display window on a screen (a virtual X server), the
// window kept until it is closed; without a screen the batch runs as it does without the option.
#include "cqscanFixture.h"
#include "processes.h"
#include "xvfbServer.h"

#include "plat/clock.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sys/stat.h>

namespace {

class CqscanDisplay : public cqtest::CqscanFixture {
  protected:
    std::string stackText() override {
        return "[Stack]\nCount=3\n[Defaults]\nCodeLine=<123456789<\nFont=E13B\n";
    }
};

// An 8-bit BMP file as the window shows it fitted into a client area of width x height: the picture
// centred, each screen pixel the nearest picture pixel, light grey around it.
std::vector<uint32_t> fitted(const std::string& path, int width, int height) {
    std::ifstream in(path, std::ios::binary);
    const std::string b((std::istreambuf_iterator<char>(in)), {});
    auto u32 = [&](size_t at) { return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
                                       uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24; };
    std::vector<uint32_t> out(size_t(width) * size_t(height), 0xC0C0C0);
    if (b.size() < 1078 || b[0] != 'B' || b[28] != 8) return {};
    const int w = int(u32(18)), h = int(u32(22));
    const size_t stride = (size_t(w) + 3) / 4 * 4;
    const double f = double(w) / h >= double(width) / height ? double(width) / w : double(height) / h;
    const int dw = std::min(int(w * f), width), dh = std::min(int(h * f), height);
    const int dx = (width - dw) / 2, dy = (height - dh) / 2;
    for (int j = 0; j < dh; ++j)
        for (int i = 0; i < dw; ++i) {
            const int sx = int(int64_t(i) * w / dw), row = h - 1 - int(int64_t(j) * h / dh);
            const uint8_t index = uint8_t(b[u32(10) + size_t(row) * stride + size_t(sx)]);
            const size_t p = 54 + 4 * size_t(index);
            out[size_t(dy + j) * size_t(width) + size_t(dx + i)] =
                uint32_t(uint8_t(b[p + 2])) << 16 | uint32_t(uint8_t(b[p + 1])) << 8 | uint8_t(b[p]);
        }
    return out;
}

TEST_F(CqscanDisplay, TheBatchIsShownOnTheScreenUntilTheWindowIsClosed) {
    std::string why;
    cqtest::XvfbServer* x = cqtest::XvfbServer::shared(&why);
    if (!x) GTEST_SKIP() << "no virtual X server, cqscan --display is not tested: " << why;
    x->showHere(); // for cqscan; this process opens no window
    const std::string images = root() + "/images";
    cqtest::Child scan({cqtest::programPath("cqscan"), "--display", "--images", images});
    ASSERT_TRUE(scan.started());
    // The last document's front image, in the window cqscan opened at (40, 40), 640 x 320.
    const std::string last = images + "/fr0003.BMP";
    unsigned long window = 0;
    for (int i = 0; i < 12000 && !window; ++i, plat::sleepMs(5))
        window = x->findWindow("Kova Document Display - " + last);
    ASSERT_NE(window, 0u) << "no window shows " << last;
    const std::vector<uint32_t> expected = fitted(last, 640, 320);
    ASSERT_FALSE(expected.empty());
    cqtest::Screenshot shot;
    for (int i = 0; i < 4000; ++i, plat::sleepMs(5)) {
        shot = x->grab(40, 40, 640, 320);
        if (shot.pixels == expected) break;
    }
    ::mkdir("screenshots", 0755);
    EXPECT_TRUE(cqtest::XvfbServer::savePng(shot, "screenshots/cqscan-display.png"));
    EXPECT_TRUE(shot.pixels == expected) << "the screen does not show " << last << " fitted to the window";
    // The batch has ended; the window stays until the window manager's close.
    std::string line, output;
    while (output.find("display open") == std::string::npos && scan.readLine(line, 60000)) output += line + "\n";
    EXPECT_NE(output.find("all done 3\n"), std::string::npos) << output;
    ASSERT_NE(output.find("display open until its window is closed\n"), std::string::npos) << output;
    EXPECT_EQ(scan.wait(0), -1) << "cqscan ended with its window still open";
    EXPECT_TRUE(x->viewable(window));
    x->closeWindow(window);
    EXPECT_EQ(scan.wait(30000), 0);
}

TEST_F(CqscanDisplay, WithoutAScreenTheBatchRunsAsWithoutTheOption) {
    ::unsetenv("DISPLAY");
    std::string output;
    ASSERT_EQ(cqtest::runProgram({cqtest::programPath("cqscan"), "--display"}, output, 120000), 0) << output;
    EXPECT_NE(output.find("all done 3"), std::string::npos) << output;
}

} // namespace
