// The shell's folder browser and short path names.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace com::shell {

// The folder a person chose, or nothing when the browser was cancelled. The answer comes from the
// current UI script; without one the browser counts as cancelled.
std::optional<std::string> browseForFolder(std::string_view title);
// The short form of an existing path. Linux has no short names: it is the path itself, and the empty
// text when nothing of that name exists.
std::string shortPathName(std::string_view path);

} // namespace com::shell
