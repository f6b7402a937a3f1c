#include "com/trace.h"

#include "plat/msgbox.h"

namespace com {

void setTraceSink(TraceSink sink) {
    plat::setTraceSink(sink);
}

} // namespace com
