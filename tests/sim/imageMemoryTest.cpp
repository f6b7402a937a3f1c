// Image memory in the new mode: the picture placed back exactly, the channel by the light, 16-level
// packing, the reduced view, generated pictures per side, and configuration 1's area-0 latch.
#include "hostFixture.h"
#include "testPictures.h"

using cqtest::be32;
using cqtest::Bytes;
using cqtest::TestPacket;

namespace {

// 300 x 420 pixels at 200 dpi: 38.1 x 53.34 mm.
constexpr uint32_t kW = 300, kH = 420, kCb = 420, kLeadIn = 24; // 3 mm at 200 lines per inch
// Zero for these five delays lets a test reach the finished images without waiting out simulated
// times.
const char* kQuick = "[Timing]\nCodeLineMs=0\nDecoMs=0\nEndorseMs=0\nImageMs=0\nPocketMs=0\n";

// Feeds one document through the device and reads its image back with set-address and bulk reads;
// the tests compare those bytes with values computed from the source picture.
class ImageMemoryTest : public cqtest::HostFixture {
  protected:
    // One document with the given keys; its images ready, untaken.
    void document(const std::string& keys, const TestPacket& p) {
        // The keys go last so that they fall inside [Doc1]; a caller may pass several lines, each
        // with its own line end. At 200 per inch, 38.1 mm gives 300 and 53.34 mm gives 420, the
        // size of the test pictures.
        std::string stack = std::string(kQuick) + "[Doc1]\nWidthMM=38.1\nHeightMM=53.34\nLeadInMM=3\n" + keys;
        std::string error;
        // A failed ASSERT leaves this helper, not the test that called it, so the test goes on to
        // its reads even when the document was not fed.
        ASSERT_TRUE(sim().loadStackText(stack, &error)) << error;
        sendPacket(p);
        ASSERT_EQ(start(), 6);
        pollUntil(0x10, 0x10);
    }
    std::string file(const std::string& name, const std::string& bytes) {
        dir().write(name, bytes);
        return dir().file(name);
    }
    // Sets the read pointer, then fetches count bytes from it. EXPECT stands here because ASSERT
    // needs a function that returns void. A plain bulk call afterwards goes on where this read
    // ended.
    Bytes memory(uint32_t address, uint32_t count, uint8_t mode) {
        EXPECT_EQ(setAddress(address, mode), 6);
        return bulk(count);
    }
    static TestPacket packet() {
        TestPacket p;
        p.readMode = 0;
        p.frontHeight = p.backHeight = kH;
        return p;
    }
};

// The front's brightness at a scan line and pixel, from the picture.
uint8_t frontAt(uint32_t line, uint32_t pixel, const std::function<uint8_t(uint32_t, uint32_t, int)>& picture,
                int channel = 0) {
    if (line < kLeadIn || line >= kLeadIn + kW || pixel >= kH) return 15;
    return picture(kW - 1 - (line - kLeadIn), kH - 1 - pixel, channel);
}

TEST_F(ImageMemoryTest, PlacementGivesBackThePictureOfEachSide) {
    std::string front = file("front.pgm", cqtest::pnm(kW, kH, 1, cqtest::noise));
    std::string back = file("back.ppm", cqtest::pnm(kW, kH, 3, cqtest::noise));
    TestPacket p = packet();
    p.lights = 0x20; // back blue, front red
    document("Front=file:" + front + "\nBack=file:" + back + "\n", p);
    // The read starts at 24 * 420 = 10080, past the lead-in lines, and takes 300 * 420 = 126000
    // bytes, so it holds picture lines alone.
    Bytes lines = memory(kLeadIn * kCb, kW * kCb, 1);
    Bytes picture = cqtest::placeSide(lines, kCb, kW, kH, true);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x)
            ASSERT_EQ(picture[size_t(y) * kW + x], cqtest::noise(x, y, 0)) << "front " << x << "," << y;
    // The back is stored from 0x600000. The high half of lights is 2, so the back is compared with
    // channel 2 below, while the front came from a one-channel picture and is compared with
    // channel 0.
    lines = memory(0x600000 + kLeadIn * kCb, kW * kCb, 0);
    picture = cqtest::placeSide(lines, kCb, kW, kH, false);
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x)
            ASSERT_EQ(picture[size_t(y) * kW + x], cqtest::noise(x, y, 2))
                << "back (blue light) " << x << "," << y;
}

TEST_F(ImageMemoryTest, TheLightPicksTheChannel) {
    // The channels hold 50, 110 and 170, so the value read back tells which channel was used.
    auto colours = [](uint32_t, uint32_t, int c) { return uint8_t(50 + 60 * c); };
    std::string ppm = file("colours.ppm", cqtest::pnm(kW, kH, 3, colours));
    std::string pgm = file("grey.pgm", cqtest::pnm(kW, kH, 1, colours));
    for (int light = 0; light < 3; ++light) {
        TestPacket p = packet();
        p.lights = uint8_t(light);
        document("Front=file:" + ppm + "\nBack=file:" + pgm + "\n", p);
        EXPECT_EQ(memory(100 * kCb + 200, 1, 1)[0], 50 + 60 * light) << "front light " << light;
        p.lights = uint8_t(light << 4);
        EXPECT_EQ(memory(0x600000 + 100 * kCb + 200, 1, 0)[0], 50) << "a grey picture under any light";
        // The next pass loads a new stack and starts again, so the device has to come to rest
        // first.
        ASSERT_TRUE(sim().waitFor(cqsim::Condition::idle(), 20000));
    }
}

TEST_F(ImageMemoryTest, SixteenLevelsPackTwoPixelsAByteAtTheSameAddresses) {
    std::string front = file("front.pgm", cqtest::pnm(kW, kH, 1, cqtest::noise));
    TestPacket p = packet();
    p.grey = 1;
    document("Front=file:" + front + "\n", p);
    const uint32_t from = 30 * kCb + 10, count = 5000;
    Bytes packed = memory(from, count, 1);
    for (uint32_t j = 0; j < count; ++j) {
        uint32_t a = from + 2 * j, b = a + 1;
        uint8_t v1 = frontAt(a / kCb, a % kCb, cqtest::noise), v2 = frontAt(b / kCb, b % kCb, cqtest::noise);
        // The first pixel of a pair sits in the low half and the second in the high half, each
        // with its upper four bits: 0xAB and 0xCD give 0xCA.
        ASSERT_EQ(packed[j], (v1 >> 4) | (v2 & 0xF0)) << "byte " << j;
    }
    Bytes next = bulk(2);
    uint32_t a = from + 2 * count;
    EXPECT_EQ(next[0], (frontAt(a / kCb, a % kCb, cqtest::noise) >> 4) |
                           (frontAt((a + 1) / kCb, (a + 1) % kCb, cqtest::noise) & 0xF0))
        << "the pointer moved two pixels a byte";
}

TEST_F(ImageMemoryTest, TheReducedViewIsBoxMeans) {
    std::string front = file("front.pgm", cqtest::pnm(kW, kH, 1, cqtest::noise));
    // f is the side of the averaged square and cb the bytes in a stored line. At factor 100 a line
    // has 210 pixels, and (210 + 2) & ~3 makes that 212, a multiple of four.
    struct Case {
        uint8_t factor;
        uint32_t f, cb;
    } cases[] = {{200, 4, kCb}, {100, 2, (kH / 2 + 2) & ~3u}};
    for (const auto& c : cases) {
        TestPacket p = packet();
        p.factor[0] = c.factor;
        p.frontHeight = c.factor == 200 ? kH : kH / 2;
        document("Front=file:" + front + "\n", p);
        // At 100 dpi across, pixel p of a line is picture row h - 1 - (2p + 1) (the centre's neighbour).
        auto full = [&](uint32_t line, uint32_t pixel) -> uint8_t {
            if (c.factor == 200) return frontAt(line, pixel, cqtest::noise);
            // Pixel 0 takes row 1 and pixel 209 takes row 419; pixels 210 and 211 pad the line and
            // count as 15.
            uint32_t row = 2 * pixel + 1;
            return row < kH ? frontAt(line, row, cqtest::noise) : 15;
        };
        // This gives 105 by 30 reduced pixels at f = 4 and 106 by 60 at f = 2, both covering 120
        // full lines.
        uint32_t width = c.cb / c.f, lines = 120 / c.f;
        EXPECT_EQ(setAddress(0, 1), 6); // the scan thread's set-address presents the document
        Bytes reduced = memory(24 * c.cb, width * lines, 64);
        for (uint32_t k = 0; k < lines; ++k)
            for (uint32_t q = 0; q < width; ++q) {
                uint32_t sum = 0;
                for (uint32_t y = 0; y < c.f; ++y)
                    for (uint32_t x = 0; x < c.f; ++x)
                        sum += full((24 / c.f + k) * c.f + y, q * c.f + x);
                // Integer division rounds the mean down: a sum of 1999 over 16 pixels must read
                // 124.
                ASSERT_EQ(reduced[k * width + q], sum / (c.f * c.f))
                    << "f " << c.f << " line " << k << " pixel " << q;
            }
        ASSERT_TRUE(sim().waitFor(cqsim::Condition::idle(), 20000));
    }
}

TEST_F(ImageMemoryTest, GeneratedPicturesNameTheirDocumentAndSide) {
    // The id grid: 4 x 8 squares of 2 mm, 4 mm from the top left corner of the upright picture.
    auto readId = [&](const Bytes& lines, uint32_t cb, uint32_t w, uint32_t h, bool front) {
        Bytes picture = cqtest::placeSide(lines, cb, w, h, front);
        uint32_t id = 0;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 8; ++c) {
                // Samples the centre of each square: the 4 mm margin plus 1 mm is 5 mm, or pixel
                // 39 after truncation, and the last column at 19 mm is pixel 149.
                uint32_t x = uint32_t((5 + 2 * c) * 200 / 25.4), y = uint32_t((5 + 2 * r) * 200 / 25.4);
                // Dark is a one bit. The squares are read row by row with the highest bit first,
                // so the 32 squares fill the id exactly.
                id = id << 1 | (picture[size_t(y) * w + x] < 100 ? 1 : 0);
            }
        return id;
    };
    std::string error;
    // Count=2 with no [Doc] sections makes two documents from [Defaults] alone. LeadInMM is not
    // given either, so reading from kLeadIn below relies on the default lead-in being 24 lines as
    // well.
    ASSERT_TRUE(sim().loadStackText(
        std::string(kQuick) + "[Stack]\nCount=2\n[Defaults]\nWidthMM=100\nHeightMM=60\nPattern=id\n", &error))
        << error;
    TestPacket p = packet();
    p.frontHeight = p.backHeight = 472; // 60 mm
    const uint32_t w = 787, h = 472, cb = 472;
    for (int n = 1; n <= 2; ++n) {
        sendPacket(p);
        ASSERT_EQ(start(), 6);
        pollUntil(0x10, 0x10);
        Bytes front = memory(kLeadIn * cb, w * cb, 1);
        // Document number, side and a fixed low byte make up the id: document 1 gives 0x000101A5
        // for the front and 0x000102A5 for the back.
        EXPECT_EQ(readId(front, cb, w, h, true), uint32_t(n) << 16 | 1 << 8 | 0xA5) << "document " << n;
        Bytes back = memory(0x600000 + kLeadIn * cb, w * cb, 0);
        EXPECT_EQ(readId(back, cb, w, h, false), uint32_t(n) << 16 | 2 << 8 | 0xA5) << "document " << n;
    }
}

// Inherits the feeding and reading helpers and changes the board type the device starts with.
class ConfigurationOneTest : public ImageMemoryTest {
  protected:
    cqsim::SimConfig simConfig() override {
        cqsim::SimConfig c;
        c.configText = "[Device]\nBoardType=7\n";
        return c;
    }
};

TEST_F(ConfigurationOneTest, AreaZeroShowsTheFrontThenTheBack) {
    auto flatFront = [](uint32_t, uint32_t, int) { return uint8_t(111); };
    auto flatBack = [](uint32_t, uint32_t, int) { return uint8_t(222); };
    std::string front = file("front.pgm", cqtest::pnm(kW, kH, 1, flatFront));
    std::string back = file("back.pgm", cqtest::pnm(kW, kH, 1, flatBack));
    document("Front=file:" + front + "\nBack=file:" + back + "\n", packet());
    const uint32_t at = 100 * kCb + 200;
    EXPECT_EQ(setAddress(0, 1), 6);
    // The same address is read each time, and what it shows depends on the reads before it: 111
    // until one full read in mode 0 has taken the front, then 222. The mode 64 reads must leave
    // that state alone, so the order of these lines matters.
    EXPECT_EQ(memory(at, 1, 64)[0], 111) << "the front's preview";
    EXPECT_EQ(memory(at, 1, 0)[0], 111);
    EXPECT_EQ(memory(at, 1, 64)[0], 111) << "a preview does not move the latch";
    EXPECT_EQ(memory(at, 1, 0)[0], 222) << "after a full read of the front, the back";
    EXPECT_EQ(memory(at, 1, 0)[0], 222);
    // The last set-address in the log belongs to the final memory call, so its record must name
    // the back.
    auto records = sim().log(0, cqsim::LogFilter::opcode(3));
    EXPECT_NE(records.back().fields.find("area0=back"), std::string::npos);
}

} // namespace
