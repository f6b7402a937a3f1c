// The erase-and-write sequence of each kind of firmware image: which sectors are erased and which parts
// of the image body go to which flash addresses, in order, with the result code of each step and the
// progress limits of each region. A plan is built for one body size and checked before anything is sent.
#pragma once
#include <array>
#include <cstdint>

enum class ImageKind { Fpga, FpgaCopy, Main, Main2, Main3, Boot, BootCopy };

struct FlashSectorPlace {
    int number;
    uint32_t address;
    uint32_t size;
};
// The flash sectors the images use; null for another number.
const FlashSectorPlace* flashSectorPlace(int number);

struct FlashStep {
    enum class Kind : uint8_t { Erase, Region } kind = Kind::Erase;
    int code = 0;      // result when the erase or the region write fails
    int readyCode = 0; // erase: result when the device is not ready after it
    int sector = 0;    // erase: the sector; region: the sector its address lies in
    uint32_t address = 0, bodyOffset = 0, length = 0;
    int32_t low = 0, high = 0; // progress limits set before the region
};

constexpr int kMaxPlanSteps = 12;
struct FlashPlan {
    std::array<FlashStep, kMaxPlanSteps> steps{};
    int count = 0;
};

// Bytes the body must have at least.
uint32_t imageMinimumBody(ImageKind kind);
// 1 with the plan for a body of bodySize bytes; -3 when the body is shorter than the kind needs, longer
// than its sectors hold, or a region would read past the body, leave the sectors erased before it, or
// meet another region.
int buildFlashPlan(ImageKind kind, uint32_t bodySize, FlashPlan& plan);
