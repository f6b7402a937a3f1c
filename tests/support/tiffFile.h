// libtiff's reading of an image file, for tests that check what was written with an independent reader.
#pragma once
#include <cstdint>
#include <string>
#include <tiffio.h>
#include <vector>

namespace cqtest {

// libtiff's reading of a file, the strip as written (no chopping into smaller strips). Its warning about
// tag 292 (T4Options, which the files carry for every kind) is expected and not shown.
struct TiffFile {
    explicit TiffFile(const std::string& path)
        : tif((TIFFSetWarningHandler(nullptr), TIFFOpen(path.c_str(), "rc"))) {}
    ~TiffFile() {
        if (tif) TIFFClose(tif);
    }
    uint32_t u32(ttag_t tag) const {
        uint32_t v = 0;
        TIFFGetField(tif, tag, &v);
        return v;
    }
    uint16_t u16(ttag_t tag) const {
        uint16_t v = 0;
        TIFFGetField(tif, tag, &v);
        return v;
    }
    float real(ttag_t tag) const {
        float v = 0;
        TIFFGetField(tif, tag, &v);
        return v;
    }
    // Every row as libtiff decodes it, top row first.
    std::vector<uint8_t> rows() const {
        const size_t stride = size_t(TIFFScanlineSize(tif));
        const uint32_t height = u32(TIFFTAG_IMAGELENGTH);
        std::vector<uint8_t> rows(stride * height);
        for (uint32_t y = 0; y < height; ++y)
            if (TIFFReadScanline(tif, rows.data() + y * stride, y) != 1) return {};
        return rows;
    }
    TIFF* tif;
};

} // namespace cqtest
