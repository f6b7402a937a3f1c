// Converting and saving a side image, against libtiff writing the same file.
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <tiffio.h>
#include <vector>

#include "allocator.h"
#include "binarize.h"
#include "docBuffers.h"
#include "imageSave.h"
#include "outputStage.h"
#include "sideRecord.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The width is deliberately worth watching: 1700 is no multiple of 8, so one-bit rows take 213
// bytes and the files are 1704 pixels wide.
constexpr int kWidth = 1700, kHeight = 860; // a cheque side at 200 dpi

// Reverses the order of the rows and leaves each row as it is; the height follows from the size,
// 1,462,000 / 1700 = 860 for the grey picture. The size must be a multiple of the stride.
Bytes flipped(const Bytes& v, size_t stride) {
    Bytes f(v.size());
    const size_t h = v.size() / stride;
    for (size_t y = 0; y < h; ++y)
        std::memcpy(f.data() + (h - 1 - y) * stride, v.data() + y * stride, stride);
    return f;
}

// A placed picture, rows bottom-up: light paper with darker print.
const Bytes& bottomUp() {
    static const Bytes rows = [] {
        Bytes v(size_t(kWidth) * kHeight);
        // One block of 37 x 23 pixels in five along a row is print, with values 40 to 99; the
        // paper runs from 120 to 255, so nothing overflows a byte.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                v[size_t(y) * kWidth + x] =
                    uint8_t((x / 37 + y / 23) % 5 == 0 ? 40 + (x * 7 + y * 3) % 60 : 120 + (x + 2 * y) % 136);
        return v;
    }();
    return rows;
}

const Bytes& bitsBottomUp() {
    static const Bytes bits = [] {
        BinarisedImage b = binariseImage(bottomUp().data(), kWidth, kHeight, kBinariseFixed, 128);
        Bytes copy(b.data, b.data + b.size);
        // The binarised rows come from the library's allocator, so they are copied into the vector
        // and given back with Lfree.
        Lfree(b.data);
        return copy;
    }();
    return bits;
}

// A temporary folder removed with its contents at the end of the benchmark. If none can be made,
// /tmp itself is used, and the destructor must then leave it alone.
struct Folder {
    Folder() {
        char name[] = "/tmp/cqbench-XXXXXX";
        path = mkdtemp(name) ? name : "/tmp";
    }
    ~Folder() {
        std::error_code ec;
        if (path != "/tmp") std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

// The processing thread's part for one image: compressImage, then cqsiSave.
void saveOurs(benchmark::State& st, int format) {
    Folder folder;
    SideRecord record{};
    record.sideId = kSideBack;
    sideRecordPointTexts(&record);
    std::strcpy(record.mainPattern, "b%04d");
    std::snprintf(record.mainFolder, sizeof record.mainFolder, "%s", folder.path.c_str());
    const bool oneBit = format == CQ_FORMAT_TIFF_G4;
    const Bytes& source = oneBit ? bitsBottomUp() : bottomUp();
    // Half as much again as the picture: 2,193,000 bytes for the grey one.
    auto* data = static_cast<uint8_t*>(Lmalloc(source.size() + source.size() / 2));
    for (auto _ : st) {
        // The descriptor and the pixels are set afresh each time, because compressImage works
        // through the pointers and can change both. This copying is part of our time.
        ImageDescriptor& d = record.mainDescriptor;
        d.DocNumber = 7;
        d.Format = uint8_t(format);
        d.ResolutionX = d.ResolutionY = 200;
        std::memcpy(data, source.data(), source.size());
        d.Data = data;
        d.Size = uint32_t(source.size());
        d.Width = uint16_t(oneBit ? (kWidth + 7) / 8 * 8 : kWidth);
        d.Height = kHeight;
        if (compressImage(&d, &record) != 1 || cqsiSave(&d, "TIF") != 1) st.SkipWithError("not saved");
        // The number must be the DocNumber set above. In the G4 case the buffer is handed over
        // before the document's buffers are freed, so a new one is needed for the next iteration;
        // the grey buffer stays ours and is used again.
        if (oneBit) docBufferMarkReleased(data, 7); // the G4 code stays in the buffer given
        docBufferFreeAll(7);
        if (oneBit) data = static_cast<uint8_t*>(Lmalloc(source.size() + source.size() / 2));
    }
    // Frees the one grey buffer, or the G4 buffer allocated last and not yet handed over.
    Lfree(data);
}

// libtiff writes the same layout: one strip, top row first.
void saveReference(benchmark::State& st, int format) {
    Folder folder;
    const std::string path = folder.path + "/b0007.TIF";
    const bool oneBit = format == CQ_FORMAT_TIFF_G4;
    const Bytes& source = oneBit ? bitsBottomUp() : bottomUp();
    const int width = oneBit ? (kWidth + 7) / 8 * 8 : kWidth;
    const size_t stride = oneBit ? size_t(width) / 8 : size_t(kWidth);
    Bytes topDown(source.size());
    for (auto _ : st) {
        // Turned over inside the loop, since our side also starts from bottom-up rows and its work
        // on them is timed.
        topDown = flipped(source, stride);
        TIFF* t = TIFFOpen(path.c_str(), "w");
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width));
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, oneBit ? 1 : 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_COMPRESSION, oneBit ? COMPRESSION_CCITTFAX4 : COMPRESSION_NONE);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, oneBit ? PHOTOMETRIC_MINISWHITE : PHOTOMETRIC_MINISBLACK);
        // A strip as high as the picture puts all rows in strip 0, so a single write call below
        // covers them.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(kHeight));
        TIFFSetField(t, TIFFTAG_XRESOLUTION, 200.0);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, 200.0);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        if (TIFFWriteEncodedStrip(t, 0, topDown.data(), tmsize_t(topDown.size())) < 0)
            st.SkipWithError("libtiff failed");
        // Closing writes the TIFF directory, so it belongs to the timed work.
        TIFFClose(t);
    }
}

void SaveGreyTiff_ours(benchmark::State& st) {
    saveOurs(st, CQ_FORMAT_TIFF_GREY);
}
void SaveGreyTiff_reference(benchmark::State& st) {
    saveReference(st, CQ_FORMAT_TIFF_GREY);
}
void SaveG4Tiff_ours(benchmark::State& st) {
    saveOurs(st, CQ_FORMAT_TIFF_G4);
}
void SaveG4Tiff_reference(benchmark::State& st) {
    saveReference(st, CQ_FORMAT_TIFF_G4);
}

} // namespace

// Without UseRealTime the ratios compare CPU time, so waiting for the disk does not count on
// either side.
BENCHMARK(SaveGreyTiff_ours)->Name("SaveGreyTiff/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(SaveGreyTiff_reference)->Name("SaveGreyTiff/reference")->Unit(benchmark::kMicrosecond);
BENCHMARK(SaveG4Tiff_ours)->Name("SaveG4Tiff/ours")->Unit(benchmark::kMicrosecond);
BENCHMARK(SaveG4Tiff_reference)->Name("SaveG4Tiff/reference")->Unit(benchmark::kMicrosecond);
