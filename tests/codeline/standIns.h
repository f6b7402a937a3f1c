// The stand-in recognition libraries as the tests see them: their call logs, read through the same loaded
// copies the device library uses.
#pragma once
#include <string>
#include <vector>

namespace cqtest {

// The glyph decoder's log since its last reset; empty when it is not loaded.
std::string glyphdecLog();
void glyphdecReset();
int glyphdecInterleaved();
std::string re13bLog();
void re13bReset();
// Lines of the log that contain text.
std::vector<std::string> linesWith(const std::string& log, const std::string& text);

} // namespace cqtest
