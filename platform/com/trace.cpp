/*
 * Passes the trace sink and trace lines on to plat.
 */
#include "com/trace.h"

#include "plat/msgbox.h"

namespace com {

void setTraceSink(TraceSink sink) {
    plat::setTraceSink(sink);
}

void trace(const char* line) {
    plat::trace(line);
}

} // namespace com
