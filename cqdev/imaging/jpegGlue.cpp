#include "jpegGlue.h"

#include <cstdlib>

#include "jpegGuard.h"
#include "traceLog.h"

namespace {

[[noreturn]] void errorExit(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    (*cinfo->err->output_message)(cinfo);
    if (e->armed) std::longjmp(e->jump, 1);
    // Every library call goes through jpegGuarded; getting here is a fault of the glue itself.
    logPrintf("E\tJPEG error outside a guarded call");
    std::abort();
}

} // namespace

void jpegOutputMessage(jpeg_common_struct* cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    logPrintf("%s", text);
}

void jpegErrorInit(JpegErrorManager& e) {
    jpeg_std_error(&e.pub);
    e.pub.error_exit = errorExit;
    e.pub.output_message = jpegOutputMessage;
    e.armed = false;
}
