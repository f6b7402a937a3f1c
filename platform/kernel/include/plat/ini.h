// Private-profile (INI) files as the settings of the system expect them.
//
// Sections and keys match without regard to case; the first matching section and key win. Names and
// values are trimmed, and a value in matching quotes loses them. Lines starting with ';' or '#' are
// comments; a line that is neither a section, a key nor a comment is skipped. CRLF and LF both read.
// A missing or unreadable file reads as empty, and so does one that is no regular file or is larger than
// kMaxSettingsBytes (a device, a pipe or a runaway file is never read into memory). Every query reads the
// file again.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::ini {

constexpr size_t kMaxSettingsBytes = 4 << 20;

// How a settings file was read.
enum class ReadResult { Read, Missing, NotRegular, TooLarge, Unreadable };
// The whole file when it is a regular file of at most kMaxSettingsBytes; text is empty otherwise.
ReadResult readSettingsFile(const std::string& path, std::string& text);
// The reason of a refusal, for a trace line ("not a regular file", ...); empty for Read.
const char* readResultText(ReadResult result);

struct Entry {
    std::string key;
    std::string value;
};
struct Section {
    std::string name;
    std::vector<Entry> entries;
};

class File {
  public:
    File() = default;
    static File load(const std::string& path, ReadResult* result = nullptr);
    static File parse(std::string_view text);
    // The value of a key, or nothing when the section or key is absent.
    std::optional<std::string> find(std::string_view section, std::string_view key) const;
    // Value cut to size - 1 characters; the fallback when absent.
    std::string getString(std::string_view section, std::string_view key, std::string_view fallback,
                          size_t size) const;
    // Optional sign and leading decimal digits; no digits gives 0; absent or empty gives the fallback.
    int getInt(std::string_view section, std::string_view key, int fallback) const;
    const std::vector<Section>& sections() const { return sections_; }

  private:
    std::vector<Section> sections_;
};

std::string getString(std::string_view section, std::string_view key, std::string_view fallback, size_t size,
                      const std::string& path);
int getInt(std::string_view section, std::string_view key, int fallback, const std::string& path);
int parseInt(std::string_view text, int fallback);

// Sets a key (a null value removes it), keeping every other line of the file as it was. The file is
// replaced atomically: the new text goes to a private temporary file in the same folder, which is then
// renamed over the old one. Returns false when the file could not be written, and for a path that names
// something else than a regular file or a file too large to read; the old file stays whole.
bool writeString(std::string_view section, std::string_view key, const char* value, const std::string& path);

// Several keys set (or, without a value, removed) in one replacement of the file, in the order given:
// either all of them reach the file or none does.
struct Change {
    std::string section;
    std::string key;
    std::optional<std::string> value;
};
bool writeChanges(const std::vector<Change>& changes, const std::string& path);

// Test seam: called after the temporary file is complete and before the rename; false abandons the write.
void setBeforeRenameHook(std::function<bool(const std::string& tempPath)> hook);

} // namespace plat::ini
