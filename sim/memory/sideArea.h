// How a side's memory area reads, from an address on:
//   full        one byte of brightness per pixel, lines of lineBytes
//   16-level    two pixels per byte, (v1 >> 4) | (v2 & 0xF0); addresses still count pixels
//   camera      raw camera values black + (white - black) x v / 255 of the light's calibration rows
//   reduced     box means of f pixels across by g lines along, lines of lineBytes / f; the reduced
//               stream starts at the reduced pixel of the address
//   triplets    three lines per position, red, green and blue (the legacy mode of the camera models)
// The legacy planes without the camera are three full areas of their own (seam: pixel 416 reads 0).
#pragma once
#include "memory/calibrationData.h"
#include "memory/sideImage.h"

#include <memory>

namespace cqsim {

struct AreaReading {
    bool packed = false;
    std::shared_ptr<const CalibrationData> camera; // raw camera values (null: brightness)
    int whiteRow = 0, side = 0;                    // the calibration rows of the light and side
    int step = 1;                                  // camera pixels per scan pixel (2 at 100 and 127)
    int reduce = 0, reduceAlong = 0;               // the reduced view: f across, g along (0: full)
    bool seam416 = false;
};

// n bytes of a side's area from address offset start on (start counts pixels), stream offset offset on.
void readSideArea(const SideSampler& s, const AreaReading& how, uint64_t start, uint64_t offset, uint8_t* out,
                  size_t n);
// n bytes of line triplets from byte start of the area on; planes[q] samples colour q.
void readTriplets(const SideSampler planes[3], const AreaReading& how, uint64_t start, uint8_t* out,
                  size_t n);

} // namespace cqsim
