/*
 * Draws code-line text into a grey image and converts such images to the row order and pixel
 * layout a test needs. GreyImage rows lie without padding, which the index arithmetic in these
 * functions relies on.
 */
#include "codeLineRender.h"
#include "glyphSet.h"

#include <cstring>
#include <stdexcept>

namespace cqtest {

GreyImage renderCodeLine(const std::string& text, int scale, int width, int height, int left, int top,
                         uint8_t paper, uint8_t ink) {
    GreyImage image{width, height, std::vector<uint8_t>(size_t(width) * size_t(height), paper)};
    // Checks the whole text before drawing, so a character without a glyph fails the test setup
    // instead of leaving a gap in the picture. Blanks need no glyph.
    for (char c : text)
        if (c != ' ' && !glyphset::glyphOf(c)) throw std::invalid_argument(std::string("no glyph for ") + c);
    glyphset::drawGlyphs({image.pixels.data(), width, height, 1}, text, left, top, scale,
                         glyphset::kPitch * scale, ink);
    return image;
}

// Pixels outside the image are skipped, so a rectangle may overlap an edge.
void fillRect(GreyImage& image, int x, int y, int w, int h, uint8_t value) {
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx)
            if (xx >= 0 && yy >= 0 && xx < image.width && yy < image.height) image.at(xx, yy) = value;
}

std::vector<uint8_t> flipRows(const GreyImage& image) {
    std::vector<uint8_t> out(image.pixels.size());
    for (int y = 0; y < image.height; ++y)
        memcpy(out.data() + size_t(image.height - 1 - y) * size_t(image.width),
               image.pixels.data() + size_t(y) * size_t(image.width), size_t(image.width));
    return out;
}

// stride must be at least 3 * width. With width 5 and stride 16, bytes 0 to 14 of a row hold
// pixels and byte 15 stays zero.
std::vector<uint8_t> toRgb(const std::vector<uint8_t>& grey, int width, int height, size_t stride) {
    std::vector<uint8_t> out(stride * size_t(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k)
                out[size_t(y) * stride + 3 * size_t(x) + size_t(k)] =
                    grey[size_t(y) * size_t(width) + size_t(x)];
    return out;
}

} // namespace cqtest
