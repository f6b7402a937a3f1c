/*
 * Builds a file under a temporary name in the target's folder and renames it over the target once
 * everything is written. The order of calls is create, then write or writeRows as often as needed,
 * then commit; a non-negative fd_ marks the time in which writing is possible. A failed write sets
 * failed_, after which further writes and commit refuse until the next create. Both commit and
 * discard leave fd_ at -1, and errno is kept across their clean-up so that the caller can still
 * report the cause.
 */
#include "imageFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "plat/path.h"

namespace {

// Six characters that make a temporary name unlikely to be taken.
void randomSuffix(char* six) noexcept {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local uint64_t state = 0;
    // Zero marks a thread that has not seeded yet; the state is per thread, so no lock is needed.
    if (state == 0) {
        timespec t{};
        ::clock_gettime(CLOCK_MONOTONIC, &t);
        state = (uint64_t(t.tv_nsec) << 20) ^ uint64_t(t.tv_sec) ^ (uint64_t(::getpid()) << 40) ^
                uint64_t(reinterpret_cast<uintptr_t>(&state));
        uint64_t seed = 0;
        if (::getentropy(&seed, sizeof seed) == 0) state ^= seed;
        // Xorshift would stay at zero for ever from a zero state, and zero also means unseeded, so
        // one bit is forced on.
        state |= 1;
    }
    for (int i = 0; i < 6; ++i) {
        state ^= state << 13; // xorshift
        state ^= state >> 7;
        state ^= state << 17;
        six[i] = letters[state % (sizeof letters - 1)];
    }
}

} // namespace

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
    // PATH_MAX counts the terminating null, hence >= and not >.
    if (temp_.size() >= PATH_MAX) {
        errno = ENAMETOOLONG;
        return false;
    }
    // Made with 0644 so that the kernel applies the umask and tells the file's mode, then kept private
    // (0600 at most) while it is written; commit gives it that mode.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        randomSuffix(&temp_[temp_.size() - 6]);
        fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        // Only a name already taken is worth another suffix; any other error would come back at
        // each attempt.
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
        temp_.clear();
        return false;
    }
    struct stat sb {};
    if (::fstat(fd_, &sb) != 0 || ::fchmod(fd_, sb.st_mode & 0600) != 0) {
        discard();
        return false;
    }
    // Taken from the stat made before fchmod narrowed the mode: a umask of 027 gives 0640 here,
    // while the file itself stays at 0600 until commit.
    mode_ = unsigned(sb.st_mode & 0777);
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
            // A result of zero sets no errno, so one is supplied for the caller's message.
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
    // The first size test keeps the unsigned subtraction from wrapping; the limit of 3 keeps the
    // padding inside zeros.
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
            // A call may stop anywhere, so finished vectors are skipped and the current one is
            // shortened. With rows of 5 bytes and 3 of padding, 6 bytes written use up the row and
            // leave the padding vector 1 byte further on with 2 to go.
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
    if (failed_ || ::fchmod(fd_, mode_t(mode_)) != 0) {
        discard();
        return false;
    }
    const int fd = fd_;
    // Cleared before close, so that a later discard cannot close the same number again after it
    // may have gone to another file.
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
