/*
 * Turns a barcode into a string of modules and paints its bars into the bottom rows of a picture.
 * The symbology's encoder supplies the string, or the text itself does when it already holds
 * modules; an empty string means failure, and the drawing then stops with the reason in error. The
 * width is checked before the first pixel is written, so a refused barcode leaves the picture as
 * it was.
 */
#include "synth/barcodes.h"

#include <cmath>

namespace cqsim {

std::string modulesFromWidths(const std::string& widths) {
    std::string modules;
    bool bar = true;
    for (char w : widths) {
        // Each width must be a decimal digit; "212" gives "11011".
        modules.append(size_t(w - '0'), bar ? '1' : '0');
        bar = !bar;
    }
    return modules;
}

std::string barcodeModules(const Barcode& b, std::string& error) {
    switch (b.type) {
    case Barcode::Type::Code128:
        return code128Modules(b.text, error);
    case Barcode::Type::Code39:
        return code39Modules(b.text, error);
    case Barcode::Type::I2of5:
        return i2of5Modules(b.text, error);
    case Barcode::Type::Modules:
        if (b.text.empty()) error = "an empty module string";
        return b.text;
    }
    return {};
}

bool drawBarcode(Raster& picture, const Barcode& b, int moduleColumns, uint8_t ink, std::string& error) {
    std::string modules = barcodeModules(b, error);
    if (modules.empty()) return false;
    const double perModule = moduleColumns * picture.dpi / 200.0;
    const long rows = std::lround(96.0 * picture.dpi / 200.0);
    const long left = std::lround(b.xMM * picture.dpi / 25.4);
    const long right = left + std::lround(double(modules.size()) * perModule);
    if (right > long(picture.width)) {
        error = "the barcode ends " + std::to_string(right - long(picture.width)) + " pixels past the document";
        return false;
    }
    for (size_t m = 0; m < modules.size(); ++m) {
        if (modules[m] != '1') continue;
        // Both edges are rounded from the symbol's start, so errors don't add up and neighbouring
        // bars meet: at 1.5 pixels a module the edges fall at 0, 2, 3, 5.
        long x0 = left + std::lround(double(m) * perModule), x1 = left + std::lround(double(m + 1) * perModule);
        for (long y = long(picture.height) - rows; y < long(picture.height); ++y)
            for (long x = x0; x < x1; ++x)
                if (y >= 0)
                    for (int c = 0; c < picture.channels; ++c)
                        picture.pixel(uint32_t(x), uint32_t(y))[c] = ink;
    }
    return true;
}

} // namespace cqsim
