// What the fuzz targets share: an input as a file that the readers open by name, and a private folder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace cqfuzz {

// The bytes as an anonymous in-memory file, named by its /proc/self/fd path while it lives.
class MemoryFile {
  public:
    MemoryFile(const uint8_t* data, size_t size);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;
    const std::string& path() const { return path_; }

  private:
    int fd_ = -1;
    std::string path_;
};

// A private folder for the process, made on first use and removed with its files when the process ends.
const std::string& scratchFolder();
// Writes a file in the scratch folder; its path.
std::string writeScratchFile(const std::string& name, const void* data, size_t size);

// Ends the process with a message when a property the target checks does not hold.
void check(bool holds, const char* what);

} // namespace cqfuzz
