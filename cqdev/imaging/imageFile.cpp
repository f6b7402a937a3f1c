#include "imageFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "plat/path.h"

namespace {

// The umask without changing it: the "Umask:" line of /proc/self/status. Unreadable: 077, so that a file
// is never more open than the user asked for.
mode_t currentUmask() noexcept {
    mode_t mask = 077;
    int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return mask;
    char text[4096];
    size_t got = 0;
    while (got < sizeof text - 1) {
        ssize_t n = ::read(fd, text + got, sizeof text - 1 - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    text[got] = '\0';
    if (const char* line = std::strstr(text, "\nUmask:")) {
        char* end = nullptr;
        unsigned long value = std::strtoul(line + 7, &end, 8);
        if (end != line + 7 && value <= 0777) mask = mode_t(value);
    }
    return mask;
}

} // namespace

unsigned imageFileMode() noexcept {
    return 0644u & ~unsigned(currentUmask());
}

bool ImageFile::create(const std::string& path) noexcept {
    discard();
    failed_ = false;
    written_ = 0;
    try {
        if (path.empty()) {
            errno = ENOENT;
            return false;
        }
        target_ = path;
        temp_ = plat::path::folderOf(path) + "." + plat::path::fileOf(path) + ".XXXXXX";
    } catch (...) {
        errno = ENOMEM;
        return false;
    }
    if (temp_.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        temp_.clear();
        return false;
    }
    return true;
}

bool ImageFile::write(const void* data, size_t size) noexcept {
    if (fd_ < 0 || failed_) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd_, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            failed_ = true;
            return false;
        }
        done += size_t(n);
        written_ += uint64_t(n);
    }
    return true;
}

bool ImageFile::writeRows(const uint8_t* rows, size_t rowBytes, size_t rowCount,
                          size_t storedBytes) noexcept {
    if (fd_ < 0 || failed_ || !rows || storedBytes < rowBytes || storedBytes - rowBytes > 3) return false;
    if (storedBytes == rowBytes) return write(rows, rowBytes * rowCount);
    static const uint8_t zeros[4] = {};
    const size_t pad = storedBytes - rowBytes;
    constexpr size_t kRowsPerCall = 256; // two vectors a row, well within IOV_MAX
    iovec vectors[2 * kRowsPerCall];
    for (size_t first = 0; first < rowCount; first += kRowsPerCall) {
        const size_t n = std::min(kRowsPerCall, rowCount - first);
        for (size_t i = 0; i < n; ++i) {
            vectors[2 * i] = {const_cast<uint8_t*>(rows + (first + i) * rowBytes), rowBytes};
            vectors[2 * i + 1] = {const_cast<uint8_t*>(zeros), pad};
        }
        iovec* v = vectors;
        size_t left = 2 * n;
        while (left > 0) {
            ssize_t done = ::writev(fd_, v, int(left));
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) {
                if (done == 0) errno = ENOSPC;
                failed_ = true;
                return false;
            }
            written_ += uint64_t(done);
            size_t rest = size_t(done);
            while (left > 0 && rest >= v->iov_len) {
                rest -= v->iov_len;
                ++v;
                --left;
            }
            if (left > 0) {
                v->iov_base = static_cast<uint8_t*>(v->iov_base) + rest;
                v->iov_len -= rest;
            }
        }
    }
    return true;
}

bool ImageFile::commit() noexcept {
    if (fd_ < 0) return false;
    if (failed_ || ::fchmod(fd_, imageFileMode()) != 0) {
        discard();
        return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 || ::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp_.c_str());
        temp_.clear();
        errno = error;
        return false;
    }
    temp_.clear();
    return true;
}

void ImageFile::discard() noexcept {
    if (fd_ >= 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        ::unlink(temp_.c_str());
        errno = error;
    }
    temp_.clear();
}
