// The glyph set shared by the stand-in recognition libraries, the simulator that prints code lines on its
// documents and the tests: 5 x 7 cells with a full underline row below, drawn on a pitch of 8 cells (a
// writer may use another pitch; the reader takes the pitch of the line it reads).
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

// A grey image to draw into.
struct MutableImage {
    uint8_t* pixels;
    int rowLength;
    int height;
    int bytesPerPixel;
};

// Draws the glyph of c with its top left cell at (left, top), each cell scale x scale pixels of ink in
// every channel; clipped to the image. A character outside the set is drawn as a solid block of the glyph's
// size, which reads back as a reject. Returns false for such a character.
bool drawGlyph(const MutableImage& image, char c, int left, int top, int scale, uint8_t ink);
// Draws a line of text from (left, top), one glyph every pitch pixels; a blank leaves its cell empty.
// Returns the number of characters outside the set.
int drawGlyphs(const MutableImage& image, const std::string& text, int left, int top, int scale, int pitch,
               uint8_t ink);

// Reads the glyphs inside the zone (clipped to the image): the text in reading order, '?' for a glyph
// that matches none and ' ' for a gap of a whole pitch. Returns 1 when every glyph was read, 0 with
// rejects, -1 when the zone holds no ink.
int readGlyphs(const ImageView& image, Zone zone, std::string& text);

} // namespace glyphset
