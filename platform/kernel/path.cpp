/*
 * Joins and splits paths as plain text without touching the disk, taking both slash kinds as
 * separators.
 */
#include "plat/path.h"

namespace plat::path {

std::string fromOutside(std::string_view p) {
    std::string r(p);
    for (char& c : r)
        if (c == '\\') c = '/';
    return r;
}

std::string join(std::string_view folder, std::string_view name) {
    std::string f = fromOutside(folder);
    std::string n = fromOutside(name);
    // The size test keeps a lone "/" as the root.
    while (!f.empty() && f.back() == '/' && f.size() > 1)
        f.pop_back();
    // Leading slashes are dropped, so "data/" and "/x.txt" give "data/x.txt".
    size_t skip = 0;
    while (skip < n.size() && n[skip] == '/')
        ++skip;
    if (f.empty()) return n.substr(skip);
    if (f == "/") return f + n.substr(skip);
    return f + "/" + n.substr(skip);
}

size_t afterLastSeparator(std::string_view p) {
    size_t pos = p.find_last_of("/\\");
    // Without a separator the whole text is the file name and the folder is empty.
    return pos == std::string_view::npos ? 0 : pos + 1;
}

std::string folderOf(std::string_view p) {
    return std::string(p.substr(0, afterLastSeparator(p)));
}

std::string fileOf(std::string_view p) {
    return std::string(p.substr(afterLastSeparator(p)));
}

} // namespace plat::path
