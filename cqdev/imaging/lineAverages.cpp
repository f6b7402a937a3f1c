/*
 * Measures the mean brightness or the share of set bits for each line of a window, and returns the
 * mean over those lines. Both measuring functions clip the window with clipWindow first and write
 * one int per line into the caller's array. LineAveragesFromFile decodes a JPEG, derives the
 * window from four margins and hands its caller a new array.
 */
#include "cqlines.h"
#include "allocator.h"
#include "jpegGlue.h"

#include <array>
#include <cstdint>

namespace {

// Clips the window to the image; false when it comes out empty or an argument is out of range.
bool clipWindow(int width, int height, int x, int y, int& w, int& h) {
    // The origin must lie inside the image; only the extent is adjusted.
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || w < 0 || h < 0 || x >= width || y >= height)
        return false;
    // Zero means up to the edge. With width 100 and x 80, both w 0 and w 30 become 20. The sum is
    // 64-bit so that a huge w cannot overflow.
    if (w == 0 || int64_t(x) + w > width) w = width - x;
    if (h == 0 || int64_t(y) + h > height) h = height - y;
    return w > 0 && h > 0;
}

constexpr std::array<uint8_t, 256> kBitCounts = [] {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = uint8_t(__builtin_popcount(unsigned(i)));
    return t;
}();

} // namespace

CQ_EXTERN_C CQ_EXPORT int UByteLineAverages(const unsigned char* image, int width, int height, int x, int y,
                                            int w, int h, int* out) {
    if (!image || !out || !clipWindow(width, height, x, y, w, h)) return -1;
    int64_t total = 0;
    for (int i = 0; i < h; ++i) {
        // Rows are taken as exactly width bytes, without padding.
        const unsigned char* p = image + int64_t(y + i) * width + x;
        int64_t sum = 0;
        for (int j = 0; j < w; ++j)
            sum += p[j];
        // The division cuts the fraction, and the overall mean is formed from these cut values:
        // lines of 10.9 and 11.9 give 10 and 11, then 10.
        out[i] = int(sum / w);
        total += out[i];
    }
    return int(total / h);
}

CQ_EXTERN_C CQ_EXPORT int BitLinePercentages(const unsigned char* image, int width, int height, int x, int y,
                                             int w, int h, int* out) {
    if (!image || !out || width % 8 != 0 || !clipWindow(width, height, x, y, w, h)) return -1;
    // The window works in whole bytes: x 10 and w 20 cover 2 bytes from byte 1, which are pixels 8
    // to 23. Fewer than 8 pixels are refused.
    const int bytes = w / 8, rowBytes = width / 8;
    if (bytes == 0) return -1;
    int64_t total = 0;
    for (int i = 0; i < h; ++i) {
        const unsigned char* p = image + int64_t(y + i) * rowBytes + x / 8;
        int count = 0;
        for (int j = 0; j < bytes; ++j)
            count += kBitCounts[p[j]];
        // 5 set bits in 2 bytes give 500 / 16 = 31 percent.
        out[i] = 100 * count / (8 * bytes);
        total += out[i];
    }
    return int(total / h);
}

CQ_EXTERN_C CQ_EXPORT int LineAveragesFromFile(const char* file, int left, int top, int right, int bottom,
                                               int** means, int* count) {
    if (!file || !means || !count) return -1;
    JpegReader* reader = jpegReaderCreate();
    if (!reader) return -3;
    uint8_t* image = jpegDecodeFile(reader, file, 0);
    const int width = jpegReaderWidth(reader), height = jpegReaderHeight(reader);
    jpegReaderFree(reader);
    if (!image) return -4;
    const int64_t lines = int64_t(height) - top - bottom;
    // Rounded down to a multiple of 8: 987 columns between the margins become 984.
    const int64_t windowWidth = (int64_t(width) - left - right) / 8 * 8;
    int result = -1;
    // The window lies inside the picture, or nothing is measured.
    if (left >= 0 && top >= 0 && right >= 0 && bottom >= 0 && lines > 0 && windowWidth > 0) {
        auto* array = static_cast<int*>(Lmalloc(size_t(lines) * sizeof(int)));
        if (array &&
            UByteLineAverages(image, width, height, left, top, int(windowWidth), int(lines), array) >= 0) {
            // An array from an earlier call is replaced, so *means must be null or come from this
            // allocator on entry.
            if (*means) Lfree(*means);
            *means = array;
            *count = int(lines);
            result = 5;
        } else {
            Lfree(array);
            result = array ? -1 : -4;
        }
    }
    Lfree(image);
    return result;
}
