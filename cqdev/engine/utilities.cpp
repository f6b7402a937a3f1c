/*
 * Converts between millimetres and pixels, reads and writes whole files, reverses rows and text,
 * and formats endorsement text. The exported setters and getters work on one shared DeviceInfo,
 * whose memory configuration also selects the offsets that memOffset returns. The file functions
 * report each kind of failure by its own negative number.
 */
#include "utilities.h"
#include "allocator.h"
#include "deviceInfo.h"
#include "engineFlags.h"
#include "jpegGlue.h"
#include "nameFormat.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include "plat/undestroyed.h"

namespace {
// All four conversions go through this, so both directions use the same figure for a dpi of 254.
int arithmeticDpi(int dpi) { return dpi == 254 ? 314 : dpi; }
} // namespace

DeviceInfo& deviceInfo() {
    static plat::Undestroyed<DeviceInfo> d;
    return *d;
}

CQ_EXTERN_C CQ_EXPORT int mmtopix(int mm, int dpi) {
    // The fraction is dropped, then the result goes to the nearest multiple of 8: 100 mm at 200
    // dpi is 787 and becomes 784, while 788 would become 792.
    int p = int(double(mm) * arithmeticDpi(dpi) / 25.4);
    return (p + 4) / 8 * 8;
}

CQ_EXTERN_C CQ_EXPORT int pixtomm(int pixels, int dpi) {
    int d = arithmeticDpi(dpi);
    if (d == 0) return 0;
    // Adding 0.5 rounds to the nearest millimetre: 784 pixels at 200 dpi are 99.57 and give 100.
    return int(double(pixels) * 25.4 / d + 0.5);
}

CQ_EXTERN_C CQ_EXPORT int mmftopix(double mm, int dpi) {
    int p = int(mm * arithmeticDpi(dpi) / 25.4);
    return (p + 4) / 8 * 8;
}

CQ_EXTERN_C CQ_EXPORT double pixtommf(int pixels, int dpi) {
    int d = arithmeticDpi(dpi);
    if (d == 0) return 0;
    return double(pixels) * 25.4 / d;
}

int64_t getFile(const char* path, uint8_t** buffer) {
    if (buffer) *buffer = nullptr;
    if (!path || !buffer) return -2;
    struct stat sb {};
    if (::stat(path, &sb) != 0) return -1;
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -2;
    // The path may name something else by now, so the size is taken again from the open file, and
    // anything but a regular file is refused.
    if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
        ::close(fd);
        return -2;
    }
    int64_t size = sb.st_size;
    auto* data = static_cast<uint8_t*>(Lmalloc(size_t(size) + 1));
    if (!data) {
        ::close(fd);
        return -4;
    }
    int64_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    ::close(fd);
    if (done != size) {
        Lfree(data);
        return -3;
    }
    // The extra byte ends the data with a null that the returned size leaves out.
    data[size] = 0;
    *buffer = data;
    return size;
}

int64_t putFile(const char* path, const void* data, int64_t length) {
    if (!path) return -1;
    if (!data) return -2;
    if (length < 1) return -3;
    if (!*path) return -11;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return -4;
    const auto* p = static_cast<const uint8_t*>(data);
    int64_t done = 0;
    while (done < length) {
        ssize_t n = ::write(fd, p + done, size_t(length - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    // close can report a write error that came late, so its result counts too.
    bool closed = ::close(fd) == 0;
    if (done != length || !closed) return -5;
    return done;
}

plat::Mutex& getFileMutex() {
    static auto* m = new plat::Mutex;
    return *m;
}

// The two buffers must not overlap: flipping in place would overwrite rows before they are read.
int flipRows(const uint8_t* source, uint8_t* destination, size_t rowBytes, size_t rows) {
    if (!source || !destination) return -1;
    for (size_t r = 0; r < rows; ++r) memcpy(destination + r * rowBytes, source + (rows - 1 - r) * rowBytes, rowBytes);
    return 1;
}

// The destination needs room for the text and its null, and must not be the source, whose later
// characters would be overwritten before being read.
void strReverse(const char* source, char* destination) {
    if (!source || !destination) return;
    size_t n = strlen(source);
    for (size_t i = 0; i < n; ++i) destination[i] = source[n - 1 - i];
    destination[n] = '\0';
}

int formatEndorserText(const char* text, char* output, int document, size_t size) {
    if (!output || size == 0) return 0;
    output[0] = '\0';
    if (!text) return 0;
    if (strchr(text, '%') && nameFormat(output, size, text, document)) return 1;
    // One byte is kept for the null, so a size of 80 takes at most 79 characters.
    size_t n = strnlen(text, size - 1);
    memcpy(output, text, n);
    output[n] = '\0';
    return 0;
}

CQ_EXTERN_C CQ_EXPORT int cqMemConfig(void) {
    int c = deviceInfo().memConfig;
    // Every stored value but 2 reads as 1, which keeps the row index in memOffset at 0 or 1.
    return c == 2 ? 2 : 1;
}

CQ_EXTERN_C CQ_EXPORT int cqSetMemConfig(int config) {
    if (config != 1 && config != 2) return -1;
    deviceInfo().memConfig = config;
    return 1;
}

double parseCDouble(const char* text) {
    // Created once and kept for later calls; if that fails, strtod follows the process locale.
    static locale_t c = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    if (!text) return 0;
    return c ? strtod_l(text, nullptr, c) : strtod(text, nullptr);
}

int64_t memOffset(int area) {
    // One row for each memory configuration, one column for each area: configuration 2 and area 1
    // give 6291456.
    static const int64_t offsets[2][3] = {{0, 0, 6291456}, {0, 6291456, 12582912}};
    if (area < 0 || area > 2) return 0;
    return offsets[cqMemConfig() - 1][area];
}

CQ_EXTERN_C CQ_EXPORT int tellListWin(void* window) {
    deviceInfo().listWindow = window;
    return 1;
}

namespace {
// The JPEG reader of the two size queries, made on first use; the queries may come from any thread.
template <class F>
int withSizeReader(F query) {
    static std::mutex m;
    static JpegReader* reader = nullptr;
    // Held during the query as well, because both size queries use the same reader.
    std::lock_guard lock(m);
    if (!reader) reader = jpegReaderCreate();
    return query(reader);
}
} // namespace

CQ_EXTERN_C CQ_EXPORT int cqReadImageWidth(const char* file) {
    return withSizeReader([file](JpegReader* r) { return jpegFileWidth(r, file); });
}

CQ_EXTERN_C CQ_EXPORT int cqReadImageHeight(const char* file) {
    return withSizeReader([file](JpegReader* r) { return jpegFileHeight(r, file); });
}

CQ_EXTERN_C CQ_EXPORT int cqIsCodelineBadge(void) { return deviceInfo().badgeLine ? 1 : 0; }

CQ_EXTERN_C CQ_EXPORT int cqGrayScale(int value) {
    DeviceInfo& d = deviceInfo();
    if (hasOcrCamera()) {
        d.grayScale16 = 0;
        return 0;
    }
    // A negative value only asks for the current setting; with an OCR camera the setting is forced
    // to 0 above.
    if (value >= 0) d.grayScale16 = value;
    return d.grayScale16;
}

// Returns the value that was replaced, in one atomic step.
CQ_EXTERN_C CQ_EXPORT int cqHoldCountDown(int value) { return engineFlags().holdCountDown.exchange(value); }
