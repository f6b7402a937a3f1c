/*
 * Reads and rewrites INI files. Both directions split the text into lines and classify them the
 * same way, so a key that a query finds is also the one an edit replaces. Queries turn the lines
 * into sections and entries and search those; edits change the list of lines in memory, then write
 * the whole list to a temporary file that is renamed over the target. One mutex covers the entire
 * edit, from reading the old text to the rename, and also guards the hook and the counter for
 * temporary names.
 */
#include "plat/ini.h"
#include "plat/path.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <algorithm>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat::ini {

ReadResult readSettingsFile(const std::string& path, std::string& text) {
    text.clear();
    // Non-blocking, so that opening a pipe does not wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Unreadable;
    struct stat st {};
    ReadResult r = ReadResult::Read;
    if (::fstat(fd, &st) != 0)
        r = ReadResult::Unreadable;
    else if (!S_ISREG(st.st_mode))
        r = ReadResult::NotRegular;
    else if (uint64_t(st.st_size) > kMaxSettingsBytes)
        r = ReadResult::TooLarge;
    else {
        // The reported size is only a first guess: the loop ends on a read of 0 bytes, and the
        // text is then cut to what really arrived.
        text.resize(size_t(st.st_size));
        size_t done = 0;
        // A file that grows while it is read is read up to the limit only.
        for (;;) {
            if (done == text.size()) {
                if (text.size() > kMaxSettingsBytes) {
                    r = ReadResult::TooLarge;
                    break;
                }
                // The buffer may grow to one byte past the limit, and that byte tells the cases
                // apart. A file of exactly the limit reads 0 bytes there and is accepted; one that
                // fills it is TooLarge on the next round.
                text.resize(std::min(text.size() + 4096, kMaxSettingsBytes + 1));
            }
            ssize_t n = ::read(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) r = ReadResult::Unreadable;
            if (n <= 0) break;
            done += size_t(n);
        }
        text.resize(done);
    }
    ::close(fd);
    // A failure midway may leave a partial text, and callers are promised an empty one.
    if (r != ReadResult::Read) text.clear();
    return r;
}

const char* readResultText(ReadResult result) {
    switch (result) {
    case ReadResult::Read: return "";
    case ReadResult::Missing: return "no such file";
    case ReadResult::NotRegular: return "not a regular file";
    case ReadResult::TooLarge: return "larger than 4 MiB";
    case ReadResult::Unreadable: return "not readable";
    }
    return "";
}

namespace {

std::string_view trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
        --e;
    return s.substr(b, e - b);
}

// The lengths are compared first because a view need not end in a zero character, and so that
// "Key" does not match "Keys".
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string unquote(std::string_view v) {
    // Removes one pair at most. The length check keeps a lone quote character from counting as
    // both ends.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

bool readWhole(const std::string& path, std::string& out) { return readSettingsFile(path, out) == ReadResult::Read; }

// A line of the file as the writer sees it.
struct Line {
    std::string text; // without its line end
    enum Kind { Other, SectionHead, KeyLine } kind = Other;
    std::string name; // section or key name
};

Line classify(std::string_view raw) {
    Line l;
    l.text = std::string(raw);
    std::string_view t = trim(raw);
    if (t.empty() || t[0] == ';' || t[0] == '#') return l;
    if (t[0] == '[') {
        size_t close = t.find(']');
        l.kind = Line::SectionHead;
        // Text after the bracket is ignored, and a missing bracket takes the rest of the line: "[
        // Main ] x" and "[Main" both give "Main".
        l.name = std::string(
            trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
        return l;
    }
    size_t eq = t.find('=');
    // A line that starts with '=' has no key name, so it stays Other: queries skip it and edits
    // carry it along.
    if (eq == std::string_view::npos || eq == 0) return l;
    l.kind = Line::KeyLine;
    l.name = std::string(trim(t.substr(0, eq)));
    return l;
}

// The views point into text, which must outlive them. A final newline adds no empty last line:
// "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string_view::npos ? text.size() : nl;
        std::string_view l = text.substr(pos, end - pos);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        lines.push_back(l);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
    }
    return lines;
}

std::mutex& writeMutex() {
    // Never deleted, so the mutex stays usable while the process runs its exit handlers.
    static auto* m = new std::mutex;
    return *m;
}

std::function<bool(const std::string&)>& beforeRename() {
    static auto* h = new std::function<bool(const std::string&)>;
    return *h;
}

unsigned& tempCounter() {
    static unsigned counter = 0;
    return counter;
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the data, so the loop continues from what was accepted.
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

File File::parse(std::string_view text) {
    File f;
    Section* current = nullptr;
    for (std::string_view raw : splitLines(text)) {
        Line l = classify(raw);
        if (l.kind == Line::SectionHead) {
            f.sections_.push_back(Section{l.name, {}});
            // push_back may move the sections, so the pointer is taken anew after each one. While
            // it is still null, key lines before the first heading are dropped.
            current = &f.sections_.back();
        } else if (l.kind == Line::KeyLine && current) {
            std::string_view t = trim(raw);
            // Only the first '=' separates, so "a=b=c" gives key "a" and value "b=c". Trimming
            // comes before unquoting, which keeps blanks inside the quotes.
            current->entries.push_back(Entry{l.name, unquote(trim(t.substr(t.find('=') + 1)))});
        }
    }
    return f;
}

File File::load(const std::string& path, ReadResult* result) {
    std::string text;
    ReadResult r = readSettingsFile(path, text);
    if (result) *result = r;
    if (r != ReadResult::Read) return File{};
    return parse(text);
}

std::optional<std::string> File::find(std::string_view section, std::string_view key) const {
    for (const Section& s : sections_) {
        if (!sameName(s.name, section)) continue;
        for (const Entry& e : s.entries)
            if (sameName(e.key, key)) return e.value;
        return std::nullopt; // the first matching section decides
    }
    return std::nullopt;
}

std::string File::getString(std::string_view section, std::string_view key, std::string_view fallback,
                            size_t size) const {
    std::optional<std::string> v = find(section, key);
    std::string r = v ? *v : std::string(fallback);
    if (size == 0) return {};
    // The size counts a terminating zero as a C buffer would: "abcdef" with size 4 gives "abc".
    // The fallback is cut as well.
    if (r.size() > size - 1) r.resize(size - 1);
    return r;
}

int parseInt(std::string_view text, int fallback) {
    text = trim(text);
    if (text.empty()) return fallback;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        ++i;
    }
    long long v = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        v = v * 10 + (text[i] - '0');
        // Holding v at 2147483648 prevents overflow however many digits follow. It is one above
        // INT_MAX so that "-2147483648" still reaches INT_MIN, while the same digits without a
        // sign end at INT_MAX.
        if (v > (long long)INT_MAX + 1) v = (long long)INT_MAX + 1;
    }
    if (negative) v = -v;
    if (v > INT_MAX) v = INT_MAX;
    if (v < INT_MIN) v = INT_MIN;
    return int(v);
}

int File::getInt(std::string_view section, std::string_view key, int fallback) const {
    std::optional<std::string> v = find(section, key);
    return v ? parseInt(*v, fallback) : fallback;
}

std::string getString(std::string_view section, std::string_view key, std::string_view fallback, size_t size,
                      const std::string& path) {
    return File::load(path).getString(section, key, fallback, size);
}

int getInt(std::string_view section, std::string_view key, int fallback, const std::string& path) {
    return File::load(path).getInt(section, key, fallback);
}

void setBeforeRenameHook(std::function<bool(const std::string&)> hook) {
    std::lock_guard lock(writeMutex());
    beforeRename() = std::move(hook);
}

namespace {

// Applies one change to the lines of a file; false when it changes nothing (a key to remove is absent).
bool applyChange(std::vector<Line>& lines, std::string_view section, std::string_view key,
                 const char* value) {
    // Find the first matching section and the key within it.
    size_t head = lines.size(), keyAt = lines.size(), lastEntry = lines.size();
    // In head, keyAt and lastEntry the value lines.size() means not found, which is why they are
    // compared with it before use.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind != Line::SectionHead) continue;
        if (!sameName(lines[i].name, section)) continue;
        // Starting at the heading lets a section without keys receive its first one directly below
        // it.
        head = lastEntry = i;
        for (size_t j = i + 1; j < lines.size() && lines[j].kind != Line::SectionHead; ++j) {
            if (lines[j].kind == Line::KeyLine) {
                // Only key lines move this mark, so a new key goes before the blank lines and
                // comments that end a section. With "[A]", "x=1", "", "[B]" it is inserted at
                // index 2, right after "x=1".
                lastEntry = j;
                if (keyAt == lines.size() && sameName(lines[j].name, key)) keyAt = j;
            }
        }
        break;
    }

    std::string keyText(key);
    if (keyAt != lines.size()) {
        std::string_view t = trim(lines[keyAt].text);
        // A replaced key keeps the spelling it has in the file, not the caller's.
        keyText = std::string(trim(t.substr(0, t.find('='))));
    }
    Line newLine;
    if (value) {
        newLine.text = keyText + "=" + value;
        // Kind and name are filled in so that a later change of the same batch finds this line.
        newLine.kind = Line::KeyLine;
        newLine.name = keyText;
    }

    if (keyAt != lines.size()) {
        if (value)
            lines[keyAt] = newLine;
        else
            lines.erase(lines.begin() + long(keyAt));
    } else if (!value) {
        return false; // nothing to remove
    } else if (head != lines.size()) {
        lines.insert(lines.begin() + long(lastEntry) + 1, newLine);
    } else {
        // A blank line sets the new section off, unless the file is empty or already ends in one.
        if (!lines.empty() && !trim(lines.back().text).empty()) lines.push_back(Line{});
        Line h;
        h.text = "[" + std::string(section) + "]";
        h.kind = Line::SectionHead;
        h.name = std::string(section);
        lines.push_back(h);
        lines.push_back(newLine);
    }
    return true;
}

} // namespace

bool writeString(std::string_view section, std::string_view key, const char* value,
                 const std::string& givenPath) {
    if (section.empty() || key.empty()) return false;
    Change c{std::string(section), std::string(key), std::nullopt};
    // A null value stays absent and removes the key, while an empty string sets an empty value.
    if (value) c.value = value;
    return writeChanges({c}, givenPath);
}

bool writeChanges(const std::vector<Change>& changes, const std::string& givenPath) {
    if (givenPath.empty()) return false;
    for (const Change& c : changes)
        if (c.section.empty() || c.key.empty()) return false;
    // Held from the read to the rename; otherwise two threads could start from the same old text
    // and the later rename would drop the earlier change.
    std::lock_guard lock(writeMutex());

    // Write through a symbolic link to the file it names.
    std::string path = givenPath;
    char resolved[PATH_MAX];
    struct stat st {};
    bool exists = ::stat(givenPath.c_str(), &st) == 0;
    if (exists && ::realpath(givenPath.c_str(), resolved)) path = resolved;

    std::string text;
    if (exists && !S_ISREG(st.st_mode)) return false; // never renamed over a device or a folder
    if (exists && !readWhole(path, text)) return false;
    // One CRLF anywhere selects CRLF for every line written; a new file gets LF.
    std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";

    std::vector<Line> lines;
    for (std::string_view raw : splitLines(text))
        lines.push_back(classify(raw));
    bool changed = false;
    // The call must stay left of the ||, since otherwise short-circuiting would skip every change
    // after the first effective one.
    for (const Change& c : changes)
        changed = applyChange(lines, c.section, c.key, c.value ? c.value->c_str() : nullptr) || changed;
    // Removing an absent key counts as success and leaves the disk untouched, so it does not
    // create a missing file.
    if (!changed) return true;

    std::string out;
    for (const Line& l : lines)
        out += l.text + eol;

    std::string folder = path::folderOf(path);
    std::string base = (folder.empty() ? std::string("./") : folder) + "." + path::fileOf(path) + ".";
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // For "cfg/app.ini" in process 42 the first name is "cfg/.app.ini.42-1.tmp". If it exists,
        // the counter moves on; any other error ends the write.
        tmp = base + std::to_string(::getpid()) + "-" + std::to_string(++tempCounter()) + ".tmp";
        // A new file gets 0644 less the umask; an existing one keeps its mode.
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, exists ? 0600 : 0644);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    // The mode and the data must be in place before the rename, so that the final name does not
    // lead to a half-written file after a crash.
    bool ok = writeAll(fd, out) && (!exists || ::fchmod(fd, st.st_mode & 07777) == 0) && ::fsync(fd) == 0;
    // close stands first so that the descriptor is closed even when an earlier step failed.
    ok = ::close(fd) == 0 && ok;
    // The hook runs with the write mutex held, so it must not call writeChanges or
    // setBeforeRenameHook.
    if (ok && beforeRename()) ok = beforeRename()(tmp);
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself durable. A failure here does not change the
    // result, because the new file is already in place.
    int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

} // namespace plat::ini
