// The path rule: '/' joins, and a '\' in a path from a settings file or an API call is a separator.
#pragma once
#include <string>
#include <string_view>

namespace plat::path {

std::string fromOutside(std::string_view p);                      // every '\' becomes '/'
std::string join(std::string_view folder, std::string_view name); // exactly one '/' between
// Position just after the last '/' or '\', 0 when there is none.
size_t afterLastSeparator(std::string_view p);
std::string folderOf(std::string_view p); // up to and including the last separator
std::string fileOf(std::string_view p);

} // namespace plat::path
