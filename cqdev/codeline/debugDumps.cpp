/*
 * Writes debug files in steps: form a name, check it, join it to the log folder, write the bytes.
 * Failure travels as an empty string or false, so an overlong name from dumpName is refused by
 * dumpPath and nothing is written. writeDump takes the file mutex itself, whereas writePrivateFile
 * leaves locking to its caller.
 */
#include "debugDumps.h"
#include "traceLog.h"
#include "utilities.h"

#include "plat/path.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool plainName(const std::string& name) {
    // Refusing a leading dot rules out "." and "..", and the set below has no '/', so the name
    // stays within the folder.
    if (name.empty() || name.size() > 128 || name[0] == '.') return false;
    for (char c : name) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' ||
                  c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

} // namespace

std::string dumpPath(const std::string& name) {
    if (!plainName(name)) {
        logPrintf("E\tdebug dump name refused: %.40s", name.c_str());
        return {};
    }
    std::string folder;
    getLogDir(folder);
    return plat::path::join(folder, name);
}

bool writePrivateFile(const std::string& path, const void* data, size_t size, bool append) {
    if (path.empty()) return false;
    // O_NOFOLLOW makes the open fail when the file itself is a symbolic link, and O_CLOEXEC keeps
    // the descriptor out of executed programs.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (append ? O_APPEND : O_TRUNC);
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) return false;
    // A file written anew is private, whoever made it before.
    if (!append) ::fchmod(fd, 0600);
    const auto* p = static_cast<const char*>(data);
    size_t done = 0;
    // write may accept fewer bytes than asked, so the loop goes on from done. Other errors end it
    // and show up as a short count.
    while (done < size) {
        ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    // close can report a write error that came late, so its result counts too.
    bool closed = ::close(fd) == 0;
    return done == size && closed;
}

bool writeDump(const std::string& name, const void* data, size_t size) {
    std::string path = dumpPath(name);
    if (path.empty()) return false;
    bool ok;
    {
        std::lock_guard lock(getFileMutex());
        ok = writePrivateFile(path, data, size, false);
    }
    if (!ok) logPrintf("E\tdebug dump %s not written", name.c_str());
    return ok;
}

std::string dumpName(const char* format, ...) {
    char name[160];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(name, sizeof name, format, args);
    va_end(args);
    // vsnprintf returns the length the full name needs, so 160 or more means it was cut.
    if (n < 0 || size_t(n) >= sizeof name) return {};
    return name;
}

bool writeGreyBmpDump(const std::string& name, const uint8_t* pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0) return false;
    // Bitmap rows are padded to a multiple of 4 bytes: width 101 takes 104, with three zero bytes
    // at the end.
    const uint32_t stride = (uint32_t(width) + 3) / 4 * 4;
    // The two headers and 256 palette entries of 4 bytes put the first pixel at byte 1078.
    const uint32_t offset = 14 + 40 + 1024, size = offset + stride * uint32_t(height);
    std::string f;
    // Appends the low byte first, whatever the host's byte order.
    auto le = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            f.push_back(char(v >> (8 * i)));
    };
    f += "BM";
    le(size, 4), le(0, 4), le(offset, 4);
    le(40, 4), le(uint32_t(width), 4), le(uint32_t(height), 4), le(1, 2), le(8, 2), le(0, 4),
        le(stride * uint32_t(height), 4);
    le(7874, 4), le(7874, 4), le(256, 4), le(0, 4);
    for (uint32_t i = 0; i < 256; ++i)
        le(i | i << 8 | i << 16, 4);
    // Bitmap rows run bottom to top.
    for (int r = height - 1; r >= 0; --r) {
        f.append(reinterpret_cast<const char*>(pixels) + size_t(r) * size_t(width), size_t(width));
        f.append(stride - uint32_t(width), '\0');
    }
    return writeDump(name, f.data(), f.size());
}
