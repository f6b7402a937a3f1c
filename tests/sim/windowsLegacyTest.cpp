// Windows cut from the front (grey, colour by address, refused), the legacy mode's colour planes with the
// seam, and the camera models' line triplets.
#include "hostFixture.h"
#include "testPictures.h"

using cqtest::be16;
using cqtest::be32;
using cqtest::Bytes;
using cqtest::operator+;
using cqtest::TestPacket;

namespace {

// The pictures match the document's size at 200 dots per inch: 38.1 mm is 1.5 inches or 300
// columns, 53.34 mm is 2.1 inches or 420 rows. Change one and the millimetres in document() must
// follow.
constexpr uint32_t kW = 300, kH = 420;
// With no time spent in the stages, the tests do not wait for a simulated track.
const char* kQuick = "[Timing]\nCodeLineMs=0\nDecoMs=0\nEndorseMs=0\nImageMs=0\nPocketMs=0\n";

class PictureFixture : public cqtest::HostFixture {
  protected:
    // Brings one document to the point where its images can be read. The back is the front's noise
    // shifted by 7 columns, so that a mix-up of the sides shows in the values. A failed ASSERT
    // leaves only this helper, not the calling test.
    void document(const TestPacket& p, int channels) {
        dir().write("front.pnm", cqtest::pnm(kW, kH, channels, cqtest::noise));
        dir().write("back.pnm", cqtest::pnm(kW, kH, channels, [](uint32_t x, uint32_t y, int c) {
                        return cqtest::noise(x + 7, y, c);
                    }));
        std::string error;
        ASSERT_TRUE(sim().loadStackText(
            std::string(kQuick) + "[Doc1]\nWidthMM=38.1\nHeightMM=53.34\nLeadInMM=3\n" +
                "Front=file:" + dir().file("front.pnm") + "\nBack=file:" + dir().file("back.pnm") + "\n",
            &error))
            << error;
        sendPacket(p);
        ASSERT_EQ(start(), 6);
        pollUntil(0x10, 0x10);
    }
    // Packs the 12-byte block of command 38 and gives the acknowledge's value: 6 for accepted,
    // 0x15 for refused, and -1 when the answer is not two bytes long.
    int window(uint32_t address, uint8_t flag, uint16_t bottom, uint16_t height, uint16_t start) {
        Bytes a = ack(38, flag, be32(address) + Bytes{flag, 0} + be16(bottom) + be16(height) + be16(start));
        return a.size() == 2 ? a[1] : -1;
    }
    // In these tests lights 0x00 goes with one grey channel and 0x33 with the three colour planes.
    static TestPacket packet(uint8_t lights) {
        TestPacket p;
        p.readMode = 0;
        p.frontHeight = p.backHeight = kH;
        p.lights = lights;
        return p;
    }
};

class WindowTest : public PictureFixture {};

TEST_F(WindowTest, AWindowIsABandOfTheFrontFromItsBottomEdge) {
    document(packet(0x00), 1);
    // The band is 104 rows high, starts 24 rows above the bottom edge and 10 columns in from the
    // right. Its first byte is therefore column 300 - 1 - 10 = 289, row 420 - 1 - 24 = 395.
    EXPECT_EQ(window(2 * kH, 1, 24, 104, 10), 6);
    EXPECT_EQ(sim().documents()[0].presentations, 1) << "flag 1 presents the document";
    const uint32_t lines = 200;
    Bytes w = bulk(lines * 104);
    for (uint32_t j = 0; j < lines; ++j)
        for (uint32_t r = 0; r < 104; ++r)
            ASSERT_EQ(w[j * 104 + r], cqtest::noise(kW - 1 - (10 + j), kH - 1 - (24 + r), 0))
                << "line " << j << " row " << r;
    // This window has other bounds than the first, so the values below also show that it is cut
    // anew from the same document.
    EXPECT_EQ(window(2 * kH, 3, 0, 8, 0), 6) << "flag 3 keeps the presented document";
    Bytes first = bulk(8);
    for (uint32_t r = 0; r < 8; ++r)
        EXPECT_EQ(first[r], cqtest::noise(kW - 1, kH - 1 - r, 0));
    EXPECT_EQ(stat() & 0x0400, 0x0400) << "a window does not take the deco bit";
}

// The legacy mode's colour windows: the plane by the address, the lines at the planes' rate, 66.5 lines
// per inch.
TEST_F(WindowTest, ColourWindowsTakeTheirPlaneFromTheAddress) {
    document(packet(0x33), 3);
    auto column = [](uint32_t j) { return uint32_t((j + 0.5) * 200 / 66.5); };
    for (int plane = 0; plane < 3; ++plane) {
        // The planes are 0x200000 apart. The first window presents the document with flag 1, and
        // the other two are asked for with flag 0.
        EXPECT_EQ(window(2 * kH + uint32_t(plane) * 0x200000, plane == 0 ? 1 : 0, 30, 50, 0), 6);
        Bytes w = bulk(20 * 50);
        for (uint32_t j = 0; j < 20; ++j)
            ASSERT_EQ(w[j * 50 + 7], cqtest::noise(kW - 1 - column(j), kH - 1 - (30 + 7), plane))
                << "plane " << plane << " line " << j;
    }
}

class RefusedWindowTest : public PictureFixture {
  protected:
    cqsim::SimConfig simConfig() override {
        cqsim::SimConfig c;
        c.configText = "[Device]\nRefuseWindows=1\n";
        return c;
    }
};

TEST_F(RefusedWindowTest, TheDeviceCanRefuseWindows) {
    document(packet(0x00), 1);
    // The same kind of request as in the test above is answered with 0x15 here, and the document
    // is not presented for it.
    EXPECT_EQ(window(2 * kH, 1, 24, 104, 0), 0x15);
    EXPECT_EQ(sim().documents()[0].presentations, 0);
    expectRefusals(1);
}

class LegacyTest : public PictureFixture {
  protected:
    cqsim::SimConfig simConfig() override {
        cqsim::SimConfig c;
        c.configText = "[Device]\nSeam416=1\n";
        return c;
    }
};

TEST_F(LegacyTest, ThreePlanesPerSideAtTheirLineRate) {
    document(packet(0x33), 3);
    // 66.5 lines per inch along the track: 8 lines of lead-in, 100 of document; 420 pixels a line.
    const uint32_t leadIn = 8, lines = 100;
    auto column = [&](uint32_t i) { return uint32_t((i + 0.5) * 200 / 66.5); };
    // The back's planes start at 0xC00000, behind the front's, with the same 0x200000 between
    // them.
    struct Side {
        uint32_t base;
        bool front;
    } sides[] = {{0, true}, {0xC00000, false}};
    EXPECT_EQ(setAddress(0, 1), 6);
    for (const auto& side : sides)
        for (int q = 0; q < 3; ++q) {
            Bytes plane = [&] {
                // EXPECT and not ASSERT, because a fatal assertion cannot stand in a function that
                // returns a value.
                EXPECT_EQ(setAddress(side.base + uint32_t(q) * 0x200000, 0), 6);
                // Two lines more than lead-in and document, so that the track after the document
                // can be looked at too.
                return bulk((leadIn + lines + 2) * kH);
            }();
            EXPECT_EQ(plane[(leadIn - 1) * kH + 100], 15) << "track before the document";
            EXPECT_EQ(plane[(leadIn + lines) * kH + 100], 15) << "track after it";
            for (uint32_t i = 0; i < lines; i += 7)
                for (uint32_t p : {0u, 100u, 415u, 417u}) {
                    uint32_t x = side.front ? kW - 1 - column(i) : column(i);
                    uint8_t expected =
                        side.front ? cqtest::noise(x, kH - 1 - p, q) : cqtest::noise(x + 7, kH - 1 - p, q);
                    ASSERT_EQ(plane[(leadIn + i) * kH + p], expected)
                        << "plane " << q << " line " << i << " pixel " << p;
                }
            EXPECT_EQ(plane[(leadIn + 10) * kH + 416], 0) << "the seam at sample 416";
        }
}

class TripletTest : public PictureFixture {
  protected:
    cqsim::SimConfig simConfig() override {
        cqsim::SimConfig c;
        c.configText = "[Device]\nPreset=ocrcam\nModel=BRIVAN\n[Calibration]\nWhite=200\nBlack=20\n";
        return c;
    }
};

TEST_F(TripletTest, CameraModelsSendLineTripletsOfRawValues) {
    ack(49, 0);
    // The calibration block is fetched before the document, because the expected values below take
    // their white from it.
    Bytes block = bulk(65532);
    document(packet(0x33), 3);
    EXPECT_EQ(setAddress(0, 1), 6);
    Bytes raw = bulk(3 * (24 + 50) * kH);
    for (uint32_t i = 0; i < 50; ++i)
        for (int q = 0; q < 3; ++q) {
            size_t at = (size_t(3 * (24 + i) + q)) * kH + 200;
            // White is read per colour, 864 bytes apart, at the same sample as the pixel under
            // test.
            int white = block[size_t(q) * 864 + 200], black = 20;
            uint8_t v = cqtest::noise(kW - 1 - i, kH - 1 - 200, q);
            // The picture value is stretched between black and white and rounded up: with white
            // 200, a value of 128 gives 20 + (180 * 128 + 254) / 255 = 111. 0 gives black and 255
            // gives white.
            ASSERT_EQ(raw[at], black + ((white - black) * v + 254) / 255)
                << "position " << i << " colour " << q;
        }
}

} // namespace
