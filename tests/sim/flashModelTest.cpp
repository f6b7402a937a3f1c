// The flash model on its own: erases set a sector to 0xFF, writes only clear bits, and every write that a
// flash would get wrong is counted.
#include "device/flashModel.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

using cqsim::FirmwareGroup;
using cqsim::kFlashBase;

// One write's worth of data, counting up from first and wrapping after 0xFF. Neighbouring bytes
// differ, so shifted data would not compare equal.
std::vector<uint8_t> block(uint8_t first) {
    std::vector<uint8_t> b(cqsim::kFlashBlock);
    for (size_t i = 0; i < b.size(); ++i)
        b[i] = uint8_t(first + i);
    return b;
}

TEST(FlashModel, SectorsCoverTheFlashWithoutGaps) {
    // next carries the end of one sector to the start of the following one, so a gap or an overlap
    // fails at the sector where it occurs. The last byte of each sector must also look up to that
    // same sector.
    uint32_t next = kFlashBase;
    for (int n = 0; n < cqsim::kFlashSectors; ++n) {
        const cqsim::FlashSector* s = cqsim::flashSector(n);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->address, next) << n;
        EXPECT_EQ(cqsim::flashSectorAt(s->end() - 1), s);
        next = s->end();
    }
    EXPECT_EQ(next, kFlashBase + cqsim::kFlashSize);
    EXPECT_EQ(cqsim::flashSector(11), nullptr);
    EXPECT_EQ(cqsim::flashSectorAt(kFlashBase - 1), nullptr);
    EXPECT_EQ(cqsim::flashSectorAt(kFlashBase + cqsim::kFlashSize), nullptr);
    EXPECT_EQ(cqsim::flashSector(8)->address, 0xD0000u);
}

TEST(FlashModel, EraseThenWriteKeepsTheData) {
    FirmwareGroup fw;
    ASSERT_TRUE(cqsim::eraseSector(fw, 9, 5).done);
    // fw.flash is indexed from the start of the flash, 0x80000: sector 9 at 0xE0000 is index
    // 0x60000 up to 0x70000. The byte just before it belongs to sector 8 and must keep its shipped
    // value.
    for (uint32_t i = 0x60000; i < 0x70000; ++i)
        ASSERT_EQ(fw.flash[i], 0xFF);
    EXPECT_EQ(fw.flash[0x5FFFF], cqsim::shippedFlashByte(0x5FFFF)) << "sector 8 untouched";
    auto data = block(3);
    cqsim::FlashResult r = cqsim::writeFlash(fw, 0xE0400, data.data(), data.size(), 7);
    EXPECT_TRUE(r.done);
    EXPECT_EQ(r.problem, "");
    EXPECT_EQ(std::vector<uint8_t>(fw.flash.begin() + 0x60400, fw.flash.begin() + 0x60800), data);
    // The record holds operations in order, the erase with the whole sector and the write with its
    // own address. The last argument of each call is the time stored in at, here 7 for the write.
    ASSERT_EQ(fw.record.size(), 2u);
    EXPECT_TRUE(fw.record[0].kind == cqsim::FlashRecordEntry::Kind::Erase);
    EXPECT_EQ(fw.record[0].address, 0xE0000u);
    EXPECT_EQ(fw.record[0].length, 0x10000u);
    EXPECT_EQ(fw.record[1].address, 0xE0400u);
    EXPECT_EQ(fw.record[1].at, 7u);
    EXPECT_EQ(fw.counts.erases, 1u);
    EXPECT_EQ(fw.counts.writes, 1u);
}

TEST(FlashModel, FaultyWritesAreCountedAndShow) {
    using Counts = cqsim::FlashCounts;
    struct Case {
        const char* what;
        std::vector<int> erase;
        uint32_t address;
        int writes;
        bool done;
        // A pointer to member, so that each row can name the counter it expects to move.
        uint64_t Counts::*counter;
        const char* problem;
    };
    // A block is 0x400 bytes. From 0xEFE00 it reaches 0xF0200 and so passes the end of sector 9 at
    // 0xF0000; both sectors are erased first, which leaves crossing as the only fault. From
    // 0x7FE00 it begins below 0x80000, and from 0xFFE00 it would run past 0x100000.
    const Case cases[] = {
        {"into a sector never erased", {}, 0xE0000, 1, true, &Counts::unerased, "not erased"},
        {"twice over the same bytes", {9}, 0xE0000, 2, true, &Counts::overwritten, "already written"},
        {"across two sectors", {9, 10}, 0xEFE00, 1, true, &Counts::crossing, "across the end of sector 9"},
        {"below the flash", {}, 0x7FE00, 1, false, &Counts::outside, "outside the flash"},
        {"past its end", {10}, 0xFFE00, 1, false, &Counts::outside, "outside the flash"},
    };
    const auto data = block(0x40);
    for (const Case& c : cases) {
        FirmwareGroup fw;
        for (int sector : c.erase)
            cqsim::eraseSector(fw, sector, 0);
        // Taken after the erases, so that only the write can make a difference.
        const std::vector<uint8_t> before = fw.flash;
        cqsim::FlashResult r;
        // r keeps the result of the last write: in the case with two writes the first is in order
        // and the second is the faulty one.
        for (int i = 0; i < c.writes; ++i)
            r = cqsim::writeFlash(fw, c.address, data.data(), data.size(), 0);
        EXPECT_EQ(r.done, c.done) << c.what;
        EXPECT_NE(r.problem.find(c.problem), std::string::npos) << c.what << ": " << r.problem;
        EXPECT_EQ(fw.counts.*c.counter, 1u) << c.what;
        uint64_t faults = fw.counts.unerased + fw.counts.overwritten + fw.counts.crossing + fw.counts.outside;
        EXPECT_EQ(faults, 1u) << c.what << ": one kind of fault only";
        if (!c.done) {
            EXPECT_EQ(fw.flash, before) << c.what << ": a refused write changes nothing";
            EXPECT_EQ(fw.counts.writes, 0u) << c.what;
        }
    }
}

TEST(FlashModel, WritesOnlyClearBits) {
    FirmwareGroup fw;
    const auto data = block(0x81);
    cqsim::writeFlash(fw, 0xB0000, data.data(), data.size(), 0);
    // The bitwise AND could by chance equal the data everywhere, and the loop would then pass
    // without showing that old bits survive. At least one byte has to come out different.
    bool changed = false;
    for (size_t i = 0; i < data.size(); ++i) {
        uint8_t shipped = cqsim::shippedFlashByte(uint32_t(0x30000 + i));
        ASSERT_EQ(fw.flash[0x30000 + i], shipped & data[i]) << i;
        changed |= fw.flash[0x30000 + i] != data[i];
    }
    EXPECT_TRUE(changed) << "data written over an old firmware comes out different";
    // A write into a sector that was not erased is carried out and recorded, but its entry is
    // marked as not ok.
    EXPECT_FALSE(fw.record.back().ok);
}

TEST(FlashModel, EraseOfAnUnknownSectorIsRefused) {
    FirmwareGroup fw;
    const std::vector<uint8_t> before = fw.flash;
    cqsim::FlashResult r = cqsim::eraseSector(fw, 11, 0);
    EXPECT_FALSE(r.done);
    EXPECT_NE(r.problem.find("sector 11"), std::string::npos);
    EXPECT_EQ(fw.flash, before);
    EXPECT_EQ(fw.counts.outside, 1u);
    // A refused erase counts as outside, yet leaves no entry in the record.
    EXPECT_TRUE(fw.record.empty());
}

} // namespace
