// The 324 bytes of command 66: 162 big-endian words. Word 0 is the resolution (200), word 33 the number
// of characters of the device's line (at most 128), words 34 on the characters' positions, last character
// first; a character with no printed glyph has position 0.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cqsim {

inline constexpr size_t kPositionsBytes = 324;

// The words for a device line of n characters whose printed glyphs start at the columns given (reading
// order, 200 dpi from the document's left edge).
std::vector<uint8_t> e13bPositions(size_t characters, const std::vector<int>& columns);

} // namespace cqsim
