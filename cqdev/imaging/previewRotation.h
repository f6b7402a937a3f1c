// The on-line preview turned upright: its scan lines become columns, with or without the margins of
// track and background around the document.
#pragma once
#include <cstdint>

// Margins of the latest searching call of rotate90TrimMargins: scan lines before and after the
// document, and pixels above its upper edge.
struct PreviewMargins {
    int start = 0;
    int end = 0;
    int top = 0;
};
const PreviewMargins& previewMargins();

// Source: lines scan lines of pixels bytes (brightness). Destination row j (j < pixels), column q
// (q < lines, rows of lines bytes) takes pixel j of source line lines - 1 - q for the front, of line q
// for the back.
void rotate90(int pixels, int lines, const uint8_t* src, uint8_t* dst, int back);
// With search set, finds the margins first (the top margin against the across-track level, the start and
// end margins with findMarginStart and findDoc2 against the along-track level of the side; the start
// margin rounded up to a multiple of 4 when search is 4 or more, else raised to the next one, the end
// margin rounded up); without it uses the margins of the last search. Then copies the document part:
// lines - start - end columns by pixels - top rows, front columns taken from the end of the source.
// true when it copied; false (nothing written) when the margins leave no picture.
bool rotate90TrimMargins(int pixels, int lines, const uint8_t* src, uint8_t* dst, int search, int back);
