// libtiff as the independent reference for G4 code: TIFF files held in memory, G4 strips made and read by
// libtiff's own codec.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <tiffio.h>
#include <vector>

namespace cqtest {

// Gives libtiff a file that lives in data_, with pos_ as the file position. The callbacks get the
// object's address as their handle, so it must stay in place while a TIFF is open, which is why
// copying is ruled out. After writing, the bytes are complete only once close has run, since
// libtiff writes the directory then.
class MemoryTiff {
  public:
    MemoryTiff() = default;
    explicit MemoryTiff(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}
    MemoryTiff(const MemoryTiff&) = delete;
    MemoryTiff& operator=(const MemoryTiff&) = delete;
    ~MemoryTiff() { close(); }

    TIFF* open(const char* mode) {
        // Reading and writing start at the front; bytes already held are kept.
        pos_ = 0;
        tif_ = TIFFClientOpen("memory", mode, this, readProc, writeProc, seekProc, closeProc, sizeProc,
                              mapProc, unmapProc);
        return tif_;
    }
    void close() {
        // Clearing the pointer afterwards lets the destructor call close again without closing the
        // TIFF twice.
        if (tif_) TIFFClose(tif_);
        tif_ = nullptr;
    }
    const std::vector<uint8_t>& bytes() const { return data_; }

  private:
    static MemoryTiff& self(thandle_t h) { return *static_cast<MemoryTiff*>(h); }
    static tmsize_t readProc(thandle_t h, void* buf, tmsize_t n) {
        MemoryTiff& m = self(h);
        // A read at or past the end returns 0 bytes, and one that crosses the end returns what is
        // left.
        const size_t take =
            m.pos_ >= m.data_.size() ? 0 : std::min<size_t>(size_t(n), m.data_.size() - m.pos_);
        if (take) std::memcpy(buf, m.data_.data() + m.pos_, take);
        m.pos_ += take;
        return tmsize_t(take);
    }
    static tmsize_t writeProc(thandle_t h, void* buf, tmsize_t n) {
        MemoryTiff& m = self(h);
        // Writing past the end grows the file; a gap left by an earlier seek is filled with zeros
        // by resize.
        if (m.pos_ + size_t(n) > m.data_.size()) m.data_.resize(m.pos_ + size_t(n));
        std::memcpy(m.data_.data() + m.pos_, buf, size_t(n));
        m.pos_ += size_t(n);
        return n;
    }
    static toff_t seekProc(thandle_t h, toff_t off, int whence) {
        MemoryTiff& m = self(h);
        const int64_t base = whence == SEEK_SET   ? 0
                             : whence == SEEK_CUR ? int64_t(m.pos_)
                                                  : int64_t(m.data_.size());
        // A position beyond the end is allowed, as in a file; one before the start is refused and
        // pos_ stays where it was.
        const int64_t to = base + int64_t(off);
        if (to < 0) return toff_t(-1);
        m.pos_ = size_t(to);
        return toff_t(to);
    }
    // Nothing to release: the bytes must outlive the TIFF so that they can be fetched.
    static int closeProc(thandle_t) { return 0; }
    static toff_t sizeProc(thandle_t h) { return toff_t(self(h).data_.size()); }
    // Returning 0 declines memory mapping, so libtiff goes through readProc.
    static int mapProc(thandle_t, void**, toff_t*) { return 0; }
    static void unmapProc(thandle_t, void*, toff_t) {}

    std::vector<uint8_t> data_;
    size_t pos_ = 0;
    TIFF* tif_ = nullptr;
};

inline void setBitonalFields(TIFF* t, int width, int height, int fillOrder) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE); // 1 is black
    TIFFSetField(t, TIFFTAG_FILLORDER, fillOrder == 2 ? FILLORDER_LSB2MSB : FILLORDER_MSB2LSB);
    // A strip as high as the picture puts the whole G4 code into strip 0, which the functions
    // below rely on.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
}

// A one-strip G4 TIFF around `code` as it stands.
inline std::vector<uint8_t> wrapG4(const uint8_t* code, size_t n, int width, int height) {
    MemoryTiff m;
    TIFF* t = m.open("w");
    setBitonalFields(t, width, height, 1);
    // The raw call stores the code without running the encoder, so the decoder later sees exactly
    // the bytes under test.
    TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(code), tmsize_t(n));
    m.close();
    return m.bytes();
}

// libtiff's decoding of a one-strip G4 TIFF: packed rows, 1 is black; empty when libtiff reports an error.
inline std::vector<uint8_t> decodeWithLibtiff(const std::vector<uint8_t>& file, int width, int height) {
    MemoryTiff m(file);
    TIFF* t = m.open("r");
    if (!t) return {};
    // Rows are padded to whole bytes: a width of 9 takes 2 bytes a row.
    std::vector<uint8_t> rows(size_t((width + 7) / 8) * size_t(height));
    const tmsize_t got = TIFFReadEncodedStrip(t, 0, rows.data(), tmsize_t(rows.size()));
    // An error value or a short count both give an empty result, so partly decoded rows are not
    // returned.
    if (got != tmsize_t(rows.size())) return {};
    return rows;
}

// libtiff's G4 code of packed rows (1 is black), in the given fill order.
inline std::vector<uint8_t> encodeWithLibtiff(const uint8_t* rows, int width, int height, int fillOrder) {
    MemoryTiff m;
    TIFF* t = m.open("w");
    setBitonalFields(t, width, height, fillOrder);
    const size_t size = size_t((width + 7) / 8) * size_t(height);
    std::vector<uint8_t> copy(rows, rows + size); // libtiff may code in place
    TIFFWriteEncodedStrip(t, 0, copy.data(), tmsize_t(size));
    m.close();
    // The written file is opened again for reading, because the length of the code is known only
    // from the directory.
    MemoryTiff r(m.bytes());
    TIFF* rt = r.open("r");
    uint64_t* counts = nullptr;
    // The array belongs to the open TIFF, so it is neither freed here nor used after r is closed.
    TIFFGetField(rt, TIFFTAG_STRIPBYTECOUNTS, &counts);
    std::vector<uint8_t> code(static_cast<size_t>(counts[0]));
    // A raw read returns the code as stored, in the fill order it was written with.
    TIFFReadRawStrip(rt, 0, code.data(), tmsize_t(code.size()));
    return code;
}

} // namespace cqtest
