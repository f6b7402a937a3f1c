// The 324 bytes of command 66: 162 big-endian words. Word 0 is the resolution (200), word 33 the number
// of characters of the device's line (at most 128), words 34 on the characters' positions, last character
// first. The positions are zeros until the code-line glyphs are laid out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cqsim {

inline constexpr size_t kPositionsBytes = 324;

std::vector<uint8_t> e13bPositions(size_t characters);

} // namespace cqsim
