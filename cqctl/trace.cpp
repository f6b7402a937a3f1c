/*
 * Formats trace lines and writes them to log number 1; once traceRuntime has run, the platform's
 * and the runtime's own lines take the same path.
 */
#include "trace.h"

#include "configuracion.h"
#include "com/trace.h"
#include "cqlf.h"
#include "plat/msgbox.h"

namespace cqctl {
namespace {

void write(const std::string& line) {
    static std::string openFor;
    std::string file = componentFolder() + "/cqctl.log";
    // The folder is asked for on each write, so the log is reopened only when its path has
    // changed.
    if (file != openFor) {
        LFOpen(file.c_str(), LF_MODE_LINE_END, 1024, 1.0f, 1);
        openFor = file;
    }
    LFWrite(1, line.c_str());
}

void runtimeLine(const char* line) {
    if (line) write(line);
}

} // namespace

void trace(char kind, const char* routine, const std::string& text) {
    write(std::string(1, kind) + "\t" + routine + "\t" + text);
}

void traceRuntime() {
    plat::setTraceSink(&runtimeLine);
    com::setTraceSink(&runtimeLine);
}

} // namespace cqctl
