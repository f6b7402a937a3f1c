// The glyph set shared by the stand-in recognition libraries and the tests that render code lines for
// them: 5 x 7 cells with a full underline row below, drawn on a pitch of 8 cells.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace glyphset {

constexpr int kCellColumns = 5;
constexpr int kCellRows = 7;
constexpr int kGlyphRows = kCellRows + 1; // with the underline
constexpr int kPitch = 8;                 // cells from one glyph to the next

struct Glyph {
    char c;
    uint8_t rows[kCellRows]; // 5 bits each, the leftmost cell most significant
};

const std::vector<Glyph>& glyphs();
const Glyph* glyphOf(char c);

// A grey image, rows top to bottom, rowLength bytes apart, bytesPerPixel 1 or 3.
struct ImageView {
    const uint8_t* pixels;
    int rowLength; // pixels per row
    int height;
    int bytesPerPixel;
};
struct Zone {
    int x, y, width, height;
};

// Reads the glyphs inside the zone (clipped to the image): the text in reading order, '?' for a glyph
// that matches none and ' ' for a gap of a whole pitch. Returns 1 when every glyph was read, 0 with
// rejects, -1 when the zone holds no ink.
int readGlyphs(const ImageView& image, Zone zone, std::string& text);

} // namespace glyphset
