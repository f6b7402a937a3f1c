/*
 * Builds labelled lines and hands them to LFWrite. The text, number and address writers first ask
 * whether the level passes, so a filtered line costs no formatting. Exceptions while building a
 * line are swallowed, because tracing must not disturb the call being traced.
 */
#include "trace.h"
#include "apiError.h"
#include "cqlf.h"
#include "lfFormat.h"
#include "lfMainLog.h"

#include <algorithm>
#include <cstring>

namespace cqapi {
namespace {

constexpr size_t kMaxLabel = 256;
constexpr size_t kMaxText = 512;

// The space is added even without a label, so such a line starts with a blank. The length check
// stops at 256 characters.
void appendLabel(std::string& line, const char* label) {
    if (label) line += strnlen(label, kMaxLabel) >= kMaxLabel ? "NULL" : label;
    line += ' ';
}

} // namespace

void traceLine(int level, const char* text) noexcept {
    LFWrite(level, text);
}

int traceTextN(int level, const char* label, const char* text, size_t max) noexcept {
    // The answer is 1 in every case, filtered or failed, so it does not tell whether a line was
    // written.
    if (!lf::passes(level)) return 1;
    try {
        std::string line;
        appendLabel(line, label);
        if (text) {
            // The smaller of max and 512 bounds the read, so a text without a terminator is fine
            // if max fits it. "NULL" appears when 512 characters were counted; a text cut at a max
            // of 255 is written as it stands.
            size_t n = strnlen(text, std::min(max, kMaxText));
            if (n >= kMaxText)
                line += "NULL";
            else
                line.append(text, n);
        }
        LFWrite(level, line.c_str());
    } catch (...) {
    }
    return 1;
}

int traceText(int level, const char* label, const char* text) noexcept {
    return traceTextN(level, label, text, kMaxText);
}

int traceInt(int level, const char* label, long long value) noexcept {
    if (!lf::passes(level)) return 1;
    try {
        LFWrite(level, lf::format("%s %lld", label ? label : "NULL", value).c_str());
    } catch (...) {
    }
    return 1;
}

int traceAddress(int level, const char* label, const void* address) noexcept {
    if (!lf::passes(level)) return 1;
    try {
        LFWrite(level, lf::format("%s 0x%llx", label ? label : "NULL",
                                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(address)))
                           .c_str());
    } catch (...) {
    }
    return 1;
}

void traceApiError(const std::string& what) noexcept {
    try {
        const ApiError& e = lastApiError();
        traceText(kTraceErrors, "Error API    ", what.c_str());
        traceInt(kTraceErrors, "    code =   ", e.code);
        // Works on a copy, so trimming leaves the stored error unchanged.
        std::string message = e.message;
        // Trailing line ends would otherwise break the log line. A message made up of nothing else
        // becomes empty and gets no line.
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
            message.pop_back();
        if (!message.empty()) traceText(kTraceErrors, "    message= ", message.c_str());
    } catch (...) {
    }
}

} // namespace cqapi
