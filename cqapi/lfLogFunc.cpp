// A function call and its typed parameters as a run of log lines.
#include "cqlf.h"
#include "lfFormat.h"

#include <cctype>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <string>

namespace cqapi::lf {
namespace {

const char* const kEndOfList = reinterpret_cast<const char*>(intptr_t(-1));

struct Style {
    bool emptyNameEnds;
    bool parameterWord; // "Parametro " before integer and text lines
};

// Reads up to count pairs from ap and hands each line to write; the value's type comes from the last
// letter of the parameter's name.
void logPairs(int count, va_list ap, const Style& style,
              const std::function<void(const std::string&)>& write) {
    for (int i = 0; i < count; ++i) {
        const char* name = va_arg(ap, const char*);
        if (name == kEndOfList || !name) return;
        size_t length = std::strlen(name);
        if (length == 0 && style.emptyNameEnds) return;
        if (length < 2) return;
        switch (std::tolower(static_cast<unsigned char>(name[length - 1]))) {
        case 'i': {
            int value = va_arg(ap, int);
            write(format(style.parameterWord ? "Parametro %s = %d" : "%s = %d", name, value));
            if (value == -1) return;
            break;
        }
        case 's': {
            const char* value = va_arg(ap, const char*);
            write(format(style.parameterWord ? "Parametro %s = %s" : "%s = %s", name,
                         value ? value : "(null)"));
            if (!value) return;
            break;
        }
        case 'f':
        case 'd': {
            double value = va_arg(ap, double); // a float argument is promoted on the way
            write(format("%s = %f", name, value));
            if (value == -1.0) return;
            break;
        }
        default:
            return;
        }
    }
}

} // namespace
} // namespace cqapi::lf

using namespace cqapi::lf;

CQ_EXTERN_C CQ_EXPORT int LFLogFunc(int level, int count, const char* function, ...) {
    va_list ap;
    va_start(ap, function);
    try {
        LFWrite(level, function ? function : "(null)");
        logPairs(count, ap, {false, false},
                 [level](const std::string& line) { LFWrite(level + 1, line.c_str()); });
    } catch (...) {
    }
    va_end(ap);
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int LFLogFuncEx(intptr_t handle, int level, int count, const char* function, ...) {
    va_list ap;
    va_start(ap, function);
    try {
        LFWriteEx(handle, level, function ? function : "(null)");
        logPairs(count, ap, {true, true},
                 [handle, level](const std::string& line) { LFWriteEx(handle, level + 1, line.c_str()); });
    } catch (...) {
    }
    va_end(ap);
    return 1;
}
