/*
 * Defines how devices appear in the file system: where the root lies, how interface folders are
 * named and recognised, and how hardware ids are stored, one per line. readHardwareIds returns
 * what writeHardwareIds stored as long as the ids are not blank and have no line breaks or outer
 * white space.
 */
#include "plat/usb/deviceLayout.h"
#include "plat/settings.h"

#include <cctype>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace plat::usb {
namespace {

std::string upper(std::string_view s) {
    std::string r(s);
    // The cast matters because toupper is undefined for negative char values.
    for (char& c : r)
        c = char(std::toupper((unsigned char)c));
    return r;
}

std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace((unsigned char)s[b]))
        ++b;
    while (e > b && std::isspace((unsigned char)s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

} // namespace

// With Normal, vid 1234, pid 5678 and serial S1 give "usb#vid_1234&pid_5678#S1#" followed by the
// class guid; the other styles change only the part between the first two '#'.
std::string interfaceFolderName(std::string_view vid, std::string_view pid, std::string_view serial,
                                PathStyle style) {
    std::string ids;
    switch (style) {
    case PathStyle::Normal:
        ids = "vid_" + std::string(vid) + "&pid_" + std::string(pid);
        break;
    case PathStyle::NoPid:
        ids = "vid_" + std::string(vid);
        break;
    case PathStyle::NoVid:
        ids = "dev_" + std::string(vid) + "&pid_" + std::string(pid);
        break;
    }
    return "usb#" + ids + "#" + std::string(serial) + "#" + kInterfaceClassGuid;
}

bool isInterfaceFolderName(std::string_view name) {
    std::string suffix = std::string("#") + kInterfaceClassGuid;
    // Keeps the subtraction below from wrapping around for a short name.
    if (name.size() < suffix.size()) return false;
    return upper(name.substr(name.size() - suffix.size())) == upper(suffix);
}

std::vector<std::string> scannerHardwareIds(std::string_view vid, std::string_view pid) {
    std::string base = "USB\\VID_" + upper(vid) + "&PID_" + upper(pid);
    // The most specific id goes first, the order that PresentDevice expects.
    return {base + "&REV_0100", base};
}

std::string deviceRoot() {
    return deviceRootFrom(setting("CQ_DEVICE_ROOT"), setting("XDG_RUNTIME_DIR"));
}

// A configured root wins, then the runtime folder, then a folder in /tmp named after the user id,
// such as /tmp/cqusb-1000. Trailing slashes are dropped, so "/a/b//" becomes "/a/b", but "/"
// stays.
std::string deviceRootFrom(std::string_view configured, std::string_view runtimeDir) {
    std::string root(configured);
    if (root.empty())
        root = runtimeDir.empty() ? "/tmp/cqusb-" + std::to_string(::getuid())
                                  : std::string(runtimeDir) + "/cqusb";
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    return root;
}

// A file that cannot be opened gives an empty list, just like one with blank lines only.
std::vector<std::string> readHardwareIds(const std::string& path) {
    std::vector<std::string> ids;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        line = trim(line);
        if (!line.empty()) ids.push_back(line);
    }
    return ids;
}

bool writeHardwareIds(const std::string& path, const std::vector<std::string>& ids) {
    std::string text;
    for (const auto& id : ids)
        text += id + "\n";
    // The temporary file lies in the target's folder, so the rename stays on one file system and
    // replaces the target in one step; a reader sees the old list or the new one.
    std::string temp = path + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    // mkstemp creates the file for its owner only; this lets other users read it.
    ok = ::fchmod(fd, 0644) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

} // namespace plat::usb
