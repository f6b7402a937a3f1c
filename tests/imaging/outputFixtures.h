// Pictures, descriptors and independent readers for the tests of the output stage and the image files.
#pragma once
#include <cstdint>
#include "processes.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "allocator.h"
#include "binarize.h"
#include "docBuffers.h"
#include "outputStage.h"
#include "sideRecord.h"
#include "tempDir.h"
#include "tiffFile.h"


namespace cqtest {

using Bytes = std::vector<uint8_t>;

inline bool haveTool(const char* name) {
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

struct ToolRun {
    int status = -1;
    std::string output; // standard output and standard error
};

inline ToolRun runTool(const std::string& command) {
    cqtest::CommandRun c = cqtest::runCommand(command + " 2>&1");
    return {c.status, c.output};
}

inline std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

// A grey picture, top row first: a dark band at the top, a ramp, a few edges and a pattern that
// binarises into both long and short runs.
inline Bytes greyPicture(int w, int h) {
    Bytes v(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t p;
            if (y < 6)
                p = 10;
            else if ((x / 37 + y / 23) % 5 == 0)
                p = uint8_t(40 + (x * 7 + y * 3) % 60);
            else
                p = uint8_t(120 + (x + 2 * y) % 136);
            v[size_t(y) * w + x] = p;
        }
    return v;
}

inline Bytes flipped(const Bytes& v, size_t stride) {
    Bytes f(v.size());
    const size_t h = v.size() / stride;
    for (size_t y = 0; y < h; ++y)
        std::memcpy(f.data() + (h - 1 - y) * stride, v.data() + y * stride, stride);
    return f;
}

// The 1-bit rows (1 black, most significant bit first) of a top-down picture at a fixed threshold, with
// the padding bits of each row's last byte black, as the binarisation leaves them.
inline Bytes thresholdBits(const Bytes& picture, int w, int h, int threshold) {
    const size_t r = (size_t(w) + 7) / 8;
    Bytes bits(r * h, 0);
    for (int y = 0; y < h; ++y)
        for (size_t x = 0; x < r * 8; ++x) {
            const bool black = int(x) >= w || picture[size_t(y) * w + x] < threshold;
            if (black) bits[y * r + x / 8] |= uint8_t(0x80 >> (x % 8));
        }
    return bits;
}

// Reference files for ImageMagick: 8-bit grey (P5) and 1-bit (P4, 1 black), top row first.
inline void writePgm(const std::string& path, const Bytes& picture, int w, int h) {
    std::string text = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    text.append(picture.begin(), picture.end());
    writeFile(path, text);
}
inline void writePbm(const std::string& path, const Bytes& bits, int w, int h) {
    std::string text = "P4\n" + std::to_string(w) + " " + std::to_string(h) + "\n";
    text.append(bits.begin(), bits.end());
    writeFile(path, text);
}

inline Bytes fileBytes(const std::string& path) {
    const std::string s = readFile(path);
    return Bytes(s.begin(), s.end());
}

inline std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    return names;
}

// One side image as the processing thread hands it to the output stage: the side record (the owner of
// the JPEG compressor), its main descriptor with its texts, and the image buffers.
class SideImage {
  public:
    SideImage(int format, const Bytes& topDown, int w, int h, uint32_t document = 12, int resolution = 200)
        : record_{}, picture_(topDown), width_(w), height_(h) {
        record_.sideId = kSideFront;
        sideRecordPointTexts(&record_);
        ImageDescriptor& d = descriptor();
        d.DocNumber = document;
        d.SideCode = 1;
        d.Format = uint8_t(format);
        d.Quality = 80;
        d.ResolutionX = int16_t(resolution);
        d.ResolutionY = int16_t(resolution);
        std::strcpy(record_.mainPattern, "fr%04d");
        // The placed picture: rows bottom-up, in a buffer of the device heap.
        grey_ = static_cast<uint8_t*>(Lmalloc(topDown.size()));
        std::memcpy(grey_, flipped(topDown, size_t(w)).data(), topDown.size());
        d.Data = grey_;
        d.Size = uint32_t(topDown.size());
        d.Width = uint16_t(w);
        d.Height = uint16_t(h);
        if (format == CQ_FORMAT_TIFF_G4 || format == CQ_FORMAT_TIFF_BITONAL) binarise();
    }
    ~SideImage() {
        outputStageRelease(&record_);
        ImageDescriptor& d = descriptor();
        if (d.Format == CQ_FORMAT_TIFF_BITONAL && d.Data == binarised_ &&
            docBufferMarkReleased(binarised_, d.DocNumber) < 0)
            Lfree(binarised_); // handed to the output stage, which did not take it
        docBufferFreeAll(d.DocNumber);
        Lfree(grey_);
    }
    SideImage(const SideImage&) = delete;
    SideImage& operator=(const SideImage&) = delete;

    ImageDescriptor& descriptor() { return record_.mainDescriptor; }
    SideRecord& record() { return record_; }
    void setFolder(const std::string& folder) {
        std::snprintf(record_.mainFolder, sizeof record_.mainFolder, "%s", folder.c_str());
    }
    void setPattern(const std::string& pattern) {
        std::snprintf(record_.mainPattern, sizeof record_.mainPattern, "%s", pattern.c_str());
    }
    int compress() { return compressImage(&descriptor(), &record_); }
    // The expected 1-bit rows, top-down, of the binarised picture.
    Bytes expectedBits() const { return thresholdBits(picture_, width_, height_, kThreshold); }
    int width() const { return width_; }
    int height() const { return height_; }
    const Bytes& picture() const { return picture_; }

    static constexpr int kThreshold = 128;

  private:
    // As the processing thread does for formats 4 and 6: the 1-bit buffer becomes the data; for G4 the
    // document holds it.
    void binarise() {
        ImageDescriptor& d = descriptor();
        BinarisedImage b = binariseImage(d.Data, d.Width, d.Height, kBinariseFixed, kThreshold);
        d.Data = binarised_ = b.data;
        d.Width = uint16_t(b.width);
        d.Size = b.size;
        if (d.Format == CQ_FORMAT_TIFF_G4) {
            docBufferAdd(b.data, d.DocNumber);
            docBufferMarkReleased(b.data, d.DocNumber);
        }
    }

    SideRecord record_;
    Bytes picture_;
    int width_, height_;
    uint8_t* grey_ = nullptr;
    uint8_t* binarised_ = nullptr;
};


} // namespace cqtest
