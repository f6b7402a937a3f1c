// The cheque the simulator draws when a stack gives no picture of its own, at the document's size.
//
// Front (three channels): a warm tint of fine wavy lines that fades under red light, the bank's emblem,
// name and address, the cheque number, printed labels and lines for the date, the payee, the amount in
// figures (in a box) and in words, the memo and the signature; the date, payee, amount, words and
// signature written in a hand-like stroke of blue ink. The bottom band, where the code line is printed,
// stays plain paper.
// Back (grey): a faint tint, the endorsement lines with a signature on most documents, and on some a
// bank's stamp.
//
// Everything that varies (the tint's phase, what is written and how, small shifts of the fields) comes
// from the seed, so that each document differs and the same seed draws the same cheque.
#pragma once
#include "stack/stackContents.h"
#include "synth/raster.h"

#include <cstdint>

namespace cqsim {

// The band above the bottom edge that holds only the code line and barcodes.
inline constexpr double kClearBandMM = 18;

// Draws a side (0 front, 1 back) of the entry's document into a picture of its size and resolution that
// holds the paper (three channels for the front, one for the back).
void drawCheque(Raster& picture, const DocumentEntry& e, int document, int side, uint32_t seed);

} // namespace cqsim
