/*
 * Hands fuzz input to code that opens files by name, through a memory file or a scratch folder,
 * and aborts on a failed check so that the fuzzer notices it.
 */
#include "fuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/mman.h>
#include <unistd.h>

namespace cqfuzz {

MemoryFile::MemoryFile(const uint8_t* data, size_t size) {
    fd_ = memfd_create("cqfuzz", MFD_CLOEXEC);
    check(fd_ >= 0, "memfd_create");
    // A write may take fewer bytes than asked for; an empty input skips the loop and leaves an
    // empty file.
    for (size_t done = 0; done < size;) {
        ssize_t n = ::write(fd_, data + done, size - done);
        check(n > 0, "write to the memory file");
        done += size_t(n);
    }
    // Opening this path starts at offset 0, although fd_ itself now stands at the end.
    path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemoryFile::~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

struct Scratch {
    std::string path;
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "cqfuzz-XXXXXX").string();
        check(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
        path = pattern;
    }
    // The error_code form keeps a failed removal from throwing out of the destructor.
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

} // namespace

const std::string& scratchFolder() {
    static Scratch s;
    return s.path;
}

std::string writeScratchFile(const std::string& name, const void* data, size_t size) {
    const std::string path = scratchFolder() + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    check(f != nullptr, "scratch file");
    check(std::fwrite(data, 1, size, f) == size, "scratch file written");
    std::fclose(f);
    return path;
}

void check(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "cqfuzz: does not hold: %s\n", what);
    std::abort();
}

} // namespace cqfuzz
