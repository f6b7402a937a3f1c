// The component's trace: lines "kind<TAB>routine<TAB>text" (kind E error, W warning, I information) in
// "cqctl.log" in the component's folder, with the runtime's own trace lines.
#pragma once
#include <string>

namespace cqctl {

void trace(char kind, const char* routine, const std::string& text);
// Sends the runtime's trace lines to the component's trace as well.
void traceRuntime();

} // namespace cqctl
