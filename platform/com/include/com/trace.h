// Where the runtime writes its trace lines ("kind<TAB>routine<TAB>text": a sink that failed, a class that
// could not be made, a form nobody worked). Without a sink they are dropped.
#pragma once

namespace com {

using TraceSink = void (*)(const char* line);
void setTraceSink(TraceSink sink);
// A trace line of a library built on the runtime, to the runtime's sink (that library's own platform copy
// has none).
void trace(const char* line);

} // namespace com
