// The imaging tests write the device library's trace log into a private folder of their own.
#pragma once
#include "traceLogFile.h"

namespace cqtest {
inline std::string imagingLogText() {
    return traceLogText();
}
} // namespace cqtest
