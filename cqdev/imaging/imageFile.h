// One image file, written completely or not at all. The bytes go to a private temporary file (unique
// name, mode 0600 at most) in the target's folder; commit gives it mode 0644 less the process's umask
// (the mode the kernel gave the temporary file when it was made with 0644) and then the target's name in
// one rename, so a reader never sees half a file and a failed write leaves nothing behind. An existing
// file of that name (or a link by that name) is replaced, never written through.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

class ImageFile {
  public:
    ImageFile() = default;
    ~ImageFile() { discard(); }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Creates the temporary file for path. False when it cannot be made (no folder, no permission,
    // a name too long); errno tells why.
    bool create(const std::string& path) noexcept;
    // Writes all bytes; false when not all were written. After a failed write the file can only be
    // discarded: commit refuses it.
    bool write(const void* data, size_t size) noexcept;
    // Writes rowCount rows of rowBytes bytes, each followed by zero bytes up to storedBytes
    // (storedBytes - rowBytes at most 3).
    bool writeRows(const uint8_t* rows, size_t rowBytes, size_t rowCount, size_t storedBytes) noexcept;
    // Mode, close and rename: true when the file now stands complete under its name. On false nothing
    // is left behind.
    bool commit() noexcept;
    // Removes the temporary file (nothing happens when none is open).
    void discard() noexcept;

    bool isOpen() const { return fd_ >= 0; }
    uint64_t written() const { return written_; }

  private:
    int fd_ = -1;
    bool failed_ = false;
    uint64_t written_ = 0;
    unsigned mode_ = 0600; // what commit gives the file
    std::string temp_;
    std::string target_;
};
