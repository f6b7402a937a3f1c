// The pictures the simulator draws when a stack gives none, at 200 dpi, the document's size:
//
//   cheque    a cheque, different for every document (synth/cheque.h); the default
//   flat      the paper everywhere
//   gradient  from the ink at the left edge to the paper at the right edge, the same in every row
//   planes    three channels: red the paper, green halfway between, blue the ink
//   id        the paper with a 4 x 8 grid of 2 mm squares 4 mm from the top left corner: square (r, c)
//             is ink when bit 31 - (8r + c) of the id word is set, id = document << 16 | side << 8 | 0xA5
//             (side 1 front, 2 back); the document's number in digits below it
#pragma once
#include "stack/stackContents.h"
#include "synth/raster.h"

namespace cqsim {

inline constexpr int kPatternDpi = 200;

uint32_t idWord(int document, int side);
// The picture of a side (0 front, 1 back) of a document of the entry; seed is the document's.
Raster generatedPicture(const DocumentEntry& e, int document, int side, uint32_t seed);

} // namespace cqsim
