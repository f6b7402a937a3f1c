/*
 * Parses a binary PGM or PPM from memory, with a wrapper that loads it from a file. The header and
 * the number of sample bytes are checked before the raster is allocated. The output raster is
 * assigned only on success, so a failed read leaves the caller's picture as it was.
 */
#include "synth/raster.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace cqsim {
namespace {

constexpr uint64_t kMaxPixels = 64ull << 20; // a picture of a cheque is far smaller

// The next header number, skipping blanks and comments; false at the end or on anything else.
bool headerNumber(const std::string& b, size_t& at, uint64_t& out) {
    while (at < b.size()) {
        if (b[at] == '#') {
            while (at < b.size() && b[at] != '\n')
                ++at;
        } else if (std::isspace((unsigned char)b[at])) {
            ++at;
        } else {
            break;
        }
    }
    if (at >= b.size() || !std::isdigit((unsigned char)b[at])) return false;
    out = 0;
    while (at < b.size() && std::isdigit((unsigned char)b[at])) {
        out = out * 10 + uint64_t(b[at] - '0');
        // The cap stops overflow here and keeps the later product w * h at 10^12 or less, well
        // inside 64 bits.
        if (out > 1000000) return false;
        ++at;
    }
    return true;
}

} // namespace

bool readPnm(const std::string& b, int dpi, Raster& out, std::string& error) {
    if (b.size() < 2 || b[0] != 'P' || (b[1] != '5' && b[1] != '6')) {
        error = "not a binary PGM (P5) or PPM (P6) file";
        return false;
    }
    int channels = b[1] == '5' ? 1 : 3;
    size_t at = 2;
    uint64_t w, h, maxval;
    if (!headerNumber(b, at, w) || !headerNumber(b, at, h) || !headerNumber(b, at, maxval)) {
        error = "damaged header";
        return false;
    }
    if (w == 0 || h == 0 || w * h > kMaxPixels) {
        error = "picture of " + std::to_string(w) + " x " + std::to_string(h) + " pixels";
        return false;
    }
    if (maxval == 0 || maxval > 255) {
        error = "maximum value " + std::to_string(maxval) + " (8-bit pictures only)";
        return false;
    }
    // Exactly one blank is consumed, since the next byte may be a sample that happens to have the
    // value of a blank.
    if (at >= b.size() || !std::isspace((unsigned char)b[at])) {
        error = "damaged header";
        return false;
    }
    ++at; // the one blank before the samples
    size_t need = size_t(w * h) * size_t(channels);
    // Too few bytes are an error, but bytes after the last sample are ignored.
    if (b.size() - at < need) {
        error = "the samples end after " + std::to_string(b.size() - at) + " of " + std::to_string(need) + " bytes";
        return false;
    }
    Raster r(uint32_t(w), uint32_t(h), channels, dpi, 0);
    for (size_t i = 0; i < need; ++i) {
        unsigned v = (unsigned char)b[at + i];
        // Samples are scaled to 0..255 with rounding: with a maximum of 15, 7 becomes (1785 + 7) /
        // 15 = 119. A sample above the maximum becomes 255.
        r.data[i] = uint8_t(maxval == 255 ? v : (v > maxval ? 255 : (v * 255 + maxval / 2) / maxval));
    }
    out = std::move(r);
    return true;
}

bool readPnmFile(const std::string& path, int dpi, Raster& out, std::string& error) {
    // Only a file: a pipe or a device would never end the read.
    std::error_code ec;
    std::ifstream in;
    if (std::filesystem::is_regular_file(path, ec)) in.open(path, std::ios::binary);
    if (!in.is_open()) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream ss;
    // An empty file leaves the string empty, and readPnm then rejects it for its missing
    // signature.
    ss << in.rdbuf();
    if (!readPnm(ss.str(), dpi, out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace cqsim
