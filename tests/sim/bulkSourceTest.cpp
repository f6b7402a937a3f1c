// Bulk data: the device-global source that preparing commands arm and bulk reads advance, the memory
// map behind it, and the OCR band served block by block.
#include "simFixture.h"
#include "usbHost.h"

using cqtest::be32;
using cqtest::Bytes;
using cqtest::operator+;
namespace usb = plat::usb;

namespace {

class BulkSourceTest : public cqtest::SimFixture {
  protected:
    void SetUp() override {
        cqtest::SimFixture::SetUp();
        host = std::make_unique<cqtest::UsbHost>(interfacePath());
        ASSERT_TRUE(host->isOpen());
    }
    void TearDown() override {
        host.reset();
        cqtest::SimFixture::TearDown();
    }
    void setAddress(uint32_t address, uint8_t mode = 0) {
        host->command(3, mode, be32(address));
        ASSERT_EQ(host->read(2), (Bytes{3, 6}));
    }
    Bytes bulk(uint32_t count) {
        host->command(36, 0, be32(count));
        usb::Transfer t;
        Bytes b = host->bulk(count, &t);
        EXPECT_TRUE(t.ok) << count;
        return b;
    }
    Bytes bandBlock(uint8_t block, uint32_t count, int* pieces = nullptr) {
        host->command(38, block, be32(count));
        usb::Transfer t;
        Bytes b = host->bulk(count, &t, 5000, pieces);
        EXPECT_TRUE(t.ok) << "block " << int(block);
        return b;
    }
    std::unique_ptr<cqtest::UsbHost> host;
};

TEST_F(BulkSourceTest, ThePatternAreaReadsByAddress) {
    setAddress(0x2000000 + 1000);
    Bytes a = bulk(10);
    EXPECT_EQ(a, (Bytes{247, 248, 249, 250, 0, 1, 2, 3, 4, 5}));
    Bytes b = bulk(3); // the source goes on
    EXPECT_EQ(b, (Bytes{6, 7, 8}));
    setAddress(0x2000000 + 1000); // a new address starts it again
    EXPECT_EQ(bulk(1), (Bytes{247}));
    host->command(36, 0, be32(0)); // nothing to send
    EXPECT_EQ(bulk(1), (Bytes{248}));
}

TEST_F(BulkSourceTest, MemoryTheDeviceCannotServeIsAWarning) {
    setAddress(0x2FFFFFE);
    Bytes b = bulk(4);
    EXPECT_EQ(b[0], (0xFFFFFE) % 251);
    EXPECT_EQ(b[2], 0);
    EXPECT_EQ(b[3], 0);
    setAddress(0x100, 1);
    EXPECT_EQ(bulk(16), Bytes(16, 15)); // no document presented: the dark track
    expectWarnings("memory", 2);
}

TEST_F(BulkSourceTest, ABulkReadWithNothingArmedIsAWarning) {
    EXPECT_EQ(bulk(8), Bytes(8, 0));
    expectWarnings("noSource");
}

struct BandCase {
    uint32_t total;
    std::vector<std::pair<int, uint32_t>> blocks; // number and count, as the host asks them
};

TEST_F(BulkSourceTest, TheBandComesInBlocksByRunningPosition) {
    const BandCase cases[] = {
        {196608, {{0, 65472}, {1, 65472}, {2, 65472}, {255, 192}}},
        {130944, {{0, 65472}, {1, 65472}}}, // an exact multiple ends without block 255
        {1000, {{0, 65472}}},               // a small band still fills its first block
    };
    for (const auto& c : cases) {
        sim().armBand(c.total);
        Bytes band;
        for (const auto& [block, count] : c.blocks) {
            int pieces = 0;
            Bytes b = bandBlock(uint8_t(block), count, &pieces);
            ASSERT_EQ(b.size(), count);
            EXPECT_EQ(pieces, 1);
            band.insert(band.end(), b.begin(), b.end());
        }
        EXPECT_EQ(Bytes(band.begin(), band.begin() + 4), be32(c.total));
        for (size_t i = 4; i < band.size(); i += 997)
            ASSERT_EQ(band[i], i < c.total ? i % 251 : 0) << c.total << " at " << i;
    }
    EXPECT_EQ(sim().counters().warningsTotal, 0u);
}

TEST_F(BulkSourceTest, ABandReadOutOfStepIsAWarning) {
    sim().armBand(196608);
    bandBlock(0, 65472);
    bandBlock(2, 65472);   // block 1 was due
    bandBlock(255, 65472); // 65664 bytes are left: block 3 was due
    bandBlock(255, 100);   // read to its end already
    expectWarnings("band", 3);
}

TEST_F(BulkSourceTest, ABandBlockWithNoBandIsAWarning) {
    EXPECT_EQ(bandBlock(0, 65472), Bytes(65472, 0));
    expectWarnings("band");
}

TEST_F(BulkSourceTest, TheSameProcessMayReplaceItsOwnSource) {
    setAddress(0x2000000);
    setAddress(0x2000100);
    EXPECT_EQ(sim().counters().warningsOf("sourceClobbered"), 0u);
}

} // namespace
