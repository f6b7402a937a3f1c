// Pictures for the simulator's tests: 8-bit PGM and PPM files with known content, and the host's
// placement of side memory, so that a test can compare what came back with what went in.
#pragma once
#include "usbHost.h"

#include <functional>
#include <string>

namespace cqtest {

// A PGM (channels 1) or PPM (channels 3) of w x h pixels; value(x, y, channel) gives each sample.
std::string pnm(uint32_t w, uint32_t h, int channels,
                const std::function<uint8_t(uint32_t, uint32_t, int)>& value);
// A sample that looks random and is the same in every run.
uint8_t noise(uint32_t x, uint32_t y, int channel);

// Places scan lines as the host does: line k of the front goes to column w - 1 - k (the back's to column k),
// pixel j to row h - 1 - j. lines holds the document's lines, cb bytes each.
Bytes placeSide(const Bytes& lines, uint32_t cb, uint32_t w, uint32_t h, bool front);

} // namespace cqtest
