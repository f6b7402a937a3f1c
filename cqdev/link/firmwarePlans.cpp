/*
 * Builds the ordered list of erase and write steps that puts a firmware image into flash, without
 * touching the device. buildFlashPlan checks the body size, lets one function per image family
 * append steps through PlanBuilder, and has planFits verify the finished list. Order matters: a
 * region counts as valid only when its sectors were erased by earlier steps. Offsets count from
 * the start of the body and addresses are flash addresses.
 */
#include "firmwarePlans.h"

#include <algorithm>

namespace {

constexpr uint32_t K = 1024;
constexpr uint32_t kTail = 1024; // the main program's last block, kept at the end of its last sector

// Numbers 2 and 3 and the addresses 0x86000 to 0x8FFFF are absent, so no plan can erase or write
// there.
constexpr FlashSectorPlace kSectors[] = {
    {0, 0x80000, 16 * K}, {1, 0x84000, 8 * K},  {4, 0x90000, 64 * K},
    {5, 0xA0000, 64 * K}, {6, 0xB0000, 64 * K}, {7, 0xC0000, 64 * K},
    {8, 0xD0000, 64 * K}, {9, 0xE0000, 64 * K}, {10, 0xF0000, 64 * K},
};

// Returns -1 for an address in no listed sector: 0x85FFF is in sector 1, 0x86000 in none.
int sectorOf(uint32_t address) {
    for (const auto& s : kSectors)
        if (address >= s.address && address - s.address < s.size) return s.number;
    return -1;
}

// Appends to a plan owned by the caller, which must outlive the builder. Constructing one empties
// the plan.
class PlanBuilder {
  public:
    explicit PlanBuilder(FlashPlan& plan) : plan_(plan) { plan_.count = 0; }
    void erase(int sector, int code, int readyCode) {
        FlashStep& s = next();
        s.kind = FlashStep::Kind::Erase;
        s.sector = sector;
        s.code = code;
        s.readyCode = readyCode;
    }
    void region(uint32_t address, uint32_t bodyOffset, uint32_t length, int64_t low, int64_t high, int code) {
        FlashStep& s = next();
        s.kind = FlashStep::Kind::Region;
        // This is the sector of the first byte only; a long region may run on into the next one.
        s.sector = sectorOf(address);
        s.address = address;
        s.bodyOffset = bodyOffset;
        s.length = length;
        s.low = int32_t(low);
        s.high = int32_t(high);
        s.code = code;
    }

  private:
    // The slot is reset so that nothing remains from a plan built there before. There is no bounds
    // check: the longest plan, a large Main3, takes ten steps, and steps must have room for them.
    FlashStep& next() {
        FlashStep& s = plan_.steps[size_t(plan_.count)];
        s = FlashStep{};
        ++plan_.count;
        return s;
    }
    FlashPlan& plan_;
};

// The copy form takes two different 64 K halves from the body, while the other writes the same
// first 64 K to both sectors, one after the other. In both, low is minus the bytes written before
// and high minus low stays 131072.
void fpga(PlanBuilder& b, bool copy) {
    if (copy) {
        b.erase(10, -9, -10);
        b.erase(9, -6, -7);
        b.region(0xE0000, 0, 64 * K, 0, 0x20000, -8);
        b.region(0xF0000, 64 * K, 64 * K, -65536, 0x10000, -11);
        return;
    }
    b.erase(9, -6, -7);
    b.region(0xE0000, 0, 64 * K, 0, 0x20000, -8);
    b.erase(10, -9, -10);
    b.region(0xF0000, 0, 64 * K, -65536, 0x10000, -11);
}

void main1(PlanBuilder& b, uint32_t t) {
    // The sector that will hold the last block is erased first and filled last, so a run broken
    // off in between leaves that block blank. For a body of exactly 128 K the regions join up:
    // 65536 + 64512 + 1024.
    b.erase(7, -16, -17);
    b.erase(4, -6, -7);
    b.region(0x90000, 0, 64 * K, 0, 0x20400, -8);
    b.erase(5, -9, -10);
    b.region(0xA0000, 0x10000, 64512, -65536, 0x10400, -11);
    b.region(0xCFC00, t - kTail, kTail, -131072, 1024, -11);
}

// The later main programs: sectors 4 and 5 in full, then what is left of the body before its last block
// in sector 6 (and, for the third form, sector 7), the last block at the end of the first sector erased.
void main23(PlanBuilder& b, uint32_t t, bool third) {
    const int64_t program = int64_t(t) - kTail;
    b.erase(third ? 8 : 7, -16, -17);
    b.erase(4, -6, -7);
    // The limits of each region here span the whole body, t in total: the second runs from -65536
    // to t - 65536, the last from -program to 1024.
    b.region(0x90000, 0, 64 * K, 0, t, -8);
    b.erase(5, -9, -10);
    b.region(0xA0000, 0x10000, 64 * K, -65536, program - 64512, -11);
    if (program > 0x20000) {
        int64_t length = program - 0x20000;
        if (third) length = std::min<int64_t>(length, 64 * K);
        b.erase(6, -10, -11);
        // For the second form this may run on into sector 7, erased at the start. It has to stop
        // before the last block at 0xCFC00, which allows bodies up to 256 K; planFits refuses an
        // overlap.
        b.region(0xB0000, 0x20000, uint32_t(length), -131072, program - 0x1FC00, -12);
    }
    if (third && program > 196608) {
        // For a third-form body of 200 K, program is 203776: sector 6 is filled with 65536 bytes
        // and 7168 remain for sector 7.
        int64_t length = std::min<int64_t>(program - 196608, 64 * K);
        b.erase(7, -10, -11);
        b.region(0xC0000, 196608, uint32_t(length), -196608, program - 0x2FC00, -12);
    }
    b.region(third ? 0xDFC00 : 0xCFC00, t - kTail, kTail, -program, 1024, -13);
}

void boot(PlanBuilder& b, bool copy) {
    if (copy) {
        b.erase(1, -9, -10);
        b.erase(0, -16, -17);
        b.region(0x80000, 0, 16 * K, 0, 24576, -11);
        b.region(0x84000, 16 * K, 8 * K, -16384, 8192, -8);
        return;
    }
    // The full 24 K goes to sector 9 before sectors 1 and 0 are erased, so the image is already in
    // flash while they are blank. The same bytes are then written again to 0x80000 and 0x84000.
    b.erase(9, -6, -7);
    b.region(0xE0000, 0, 24 * K, 0, 49152, -11);
    b.erase(1, -9, -10);
    b.erase(0, -16, -17);
    b.region(0x80000, 0, 16 * K, -24576, 24576, -11);
    b.region(0x84000, 16 * K, 8 * K, -40960, 8192, -8);
}

// Every region within the body, within sectors erased before it, and apart from every other region.
bool planFits(const FlashPlan& plan, uint32_t bodySize) {
    bool erased[11] = {};
    for (int i = 0; i < plan.count; ++i) {
        const FlashStep& s = plan.steps[size_t(i)];
        if (s.kind == FlashStep::Kind::Erase) {
            if (!flashSectorPlace(s.sector)) return false;
            erased[s.sector] = true;
            continue;
        }
        // Comparing the length with what is left of the body, instead of adding offset and length,
        // avoids a 32-bit wrap.
        if (s.length == 0 || s.bodyOffset > bodySize || s.length > bodySize - s.bodyOffset) return false;
        // Steps from sector to sector, so a region across several needs each of them erased, and
        // one reaching into a gap fails.
        for (uint32_t a = s.address; a - s.address < s.length;) {
            int sector = sectorOf(a);
            if (sector < 0 || !erased[sector]) return false;
            const FlashSectorPlace* p = flashSectorPlace(sector);
            a = p->address + p->size;
        }
        for (int j = 0; j < i; ++j) {
            const FlashStep& o = plan.steps[size_t(j)];
            if (o.kind == FlashStep::Kind::Region && s.address < o.address + o.length &&
                o.address < s.address + s.length)
                return false;
        }
    }
    return true;
}

} // namespace

const FlashSectorPlace* flashSectorPlace(int number) {
    for (const auto& s : kSectors)
        if (s.number == number) return &s;
    return nullptr;
}

uint32_t imageMinimumBody(ImageKind kind) {
    switch (kind) {
    case ImageKind::Fpga:
        return 64 * K;
    case ImageKind::FpgaCopy:
    case ImageKind::Main:
    case ImageKind::Main2:
    case ImageKind::Main3:
        return 128 * K;
    case ImageKind::Boot:
    case ImageKind::BootCopy:
        return 24 * K;
    }
    return UINT32_MAX;
}

// Only a result of 1 makes the plan usable. A body that is too small leaves it empty, but after a
// failed planFits the refused steps are still in it.
int buildFlashPlan(ImageKind kind, uint32_t bodySize, FlashPlan& plan) {
    PlanBuilder b(plan);
    if (bodySize < imageMinimumBody(kind)) return -3;
    switch (kind) {
    case ImageKind::Fpga:
    case ImageKind::FpgaCopy:
        fpga(b, kind == ImageKind::FpgaCopy);
        break;
    case ImageKind::Main:
        main1(b, bodySize);
        break;
    case ImageKind::Main2:
    case ImageKind::Main3:
        // The progress limits are 32-bit; no flash holds a body near that size.
        if (bodySize > INT32_MAX) return -3;
        main23(b, bodySize, kind == ImageKind::Main3);
        break;
    case ImageKind::Boot:
    case ImageKind::BootCopy:
        boot(b, kind == ImageKind::BootCopy);
        break;
    }
    return planFits(plan, bodySize) ? 1 : -3;
}
