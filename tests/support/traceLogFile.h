// Test executables that link this write the device library's trace log into a private folder of their own.
#pragma once
#include <string>

namespace cqtest {
// Everything written to the trace log so far.
std::string traceLogText();
} // namespace cqtest
