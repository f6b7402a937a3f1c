/*
 * Formats printf-style messages and shows them in platform message boxes, returning the box's
 * answer. One macro generates the variadic entry points, which differ only in caption and buttons
 * and share the same helper.
 */
#include "cqcallbacks.h"

#include "plat/msgbox.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

std::string format(const char* pattern, va_list ap) {
    if (!pattern) return {};
    va_list again;
    // Measuring uses up a va_list, so the first pass runs on a copy and ap is still unread for the
    // second pass.
    va_copy(again, ap);
    int n = vsnprintf(nullptr, 0, pattern, again);
    va_end(again);
    if (n < 0) return {};
    // One byte more than n holds the terminator; the resize drops it again. For "abc", n is 3, the
    // buffer 4 and the result 3.
    std::string text(size_t(n) + 1, '\0');
    vsnprintf(text.data(), text.size(), pattern, ap);
    text.resize(size_t(n));
    return text;
}

int box(const char* caption, unsigned type, const char* pattern, va_list ap) {
    return plat::messageBox(format(pattern, ap).c_str(), caption, type);
}

} // namespace

// The text is shown as it stands, so a percent sign in it needs no doubling.
CQ_EXTERN_C CQ_EXPORT int Errmsg(const char* text) {
    return plat::messageBox(text ? text : "", "Device Failure", plat::MB_OK | plat::MB_ICONWARNING);
}

#define CQ_MESSAGE_BOX(name, caption, type)                                                                  \
    CQ_EXTERN_C CQ_EXPORT int name(const char* pattern, ...) {                                               \
        va_list ap;                                                                                          \
        va_start(ap, pattern);                                                                               \
        int r = box(caption, type, pattern, ap);                                                             \
        va_end(ap);                                                                                          \
        return r;                                                                                            \
    }

CQ_MESSAGE_BOX(SErrmsg, "Please Note", plat::MB_OK | plat::MB_ICONWARNING)
CQ_MESSAGE_BOX(SQErrmsg, "Query", plat::MB_OKCANCEL | plat::MB_ICONWARNING)
CQ_MESSAGE_BOX(DErrmsg, "Hint", plat::MB_OK | plat::MB_ICONWARNING)
CQ_MESSAGE_BOX(LErrmsg, "Error Message", plat::MB_OK | plat::MB_ICONWARNING)
