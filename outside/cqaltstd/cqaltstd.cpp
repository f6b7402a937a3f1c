// Every export records its call and answers success: 1, no window, an empty text. The inquiry text names
// the family's model, the heap calls use the process heap.
#include "callLog.h"
#include "cqsettings.h"
#include "deviceEntries.h"
#include "frontExports.h"

#include <cstdlib>
#include <cstring>

using cqapi::EntryId;

namespace {

const char kInquiry[] = "KOVA KESMAR\n\rKM320 Revision HW: 01.00 - SW: 01.00";
const char kVersion[] = "cqaltstd 1.0";

// The answer is picked from the return type at compile time. Types other than void, int and const
// char* get R{}, which is null for a pointer and zero for a number.
template <class R> R success() {
    if constexpr (std::is_void_v<R>)
        return;
    else if constexpr (std::is_same_v<R, int>)
        return 1;
    else if constexpr (std::is_same_v<R, const char*>)
        return "";
    else
        return R{};
}

// The general case ignores its arguments; an entry that must do more has a specialisation below. R
// is passed explicitly by the export macro, because it cannot be deduced from the arguments.
template <EntryId Id> struct Responder {
    template <class R, class... A> static R answer(A...) { return success<R>(); }
};

// Copies the terminating zero as well. No size is passed, so the caller's buffer must hold the
// whole text; a null buffer is skipped.
void copyText(char* to, const char* text) {
    if (to) std::memcpy(to, text, std::strlen(text) + 1);
}

template <> struct Responder<EntryId::cqInquiry> {
    template <class R> static R answer(char* text) {
        copyText(text, kInquiry);
        return 1;
    }
};
template <> struct Responder<EntryId::cqVersion> {
    template <class R> static R answer(char* text) {
        copyText(text, kVersion);
        return 1;
    }
};
// Lmalloc, Lrealloc and Lfree must stay on the same heap, since a block from one is handed to the
// others.
template <> struct Responder<EntryId::Lmalloc> {
    template <class R> static R answer(size_t size) { return std::malloc(size); }
};
template <> struct Responder<EntryId::Lrealloc> {
    template <class R> static R answer(void* block, size_t size) { return std::realloc(block, size); }
};
template <> struct Responder<EntryId::Lfree> {
    template <class R> static R answer(void* block) {
        std::free(block);
        return 1;
    }
};

} // namespace

RSetRecord RSet = {};

namespace {
struct Recorder {
    const char* name;
    template <class... A> void operator()(A... arguments) const {
        cqaltstd::recordCall(name, {cqaltstd::argumentText(arguments)...});
    }
};
} // namespace

// The arguments parameter carries its own parentheses, so the same tokens complete both the
// Recorder call and the answer call. The call is recorded first, so it is in the record before the
// answer runs.
#define CQ_ALTSTD_EXPORT(marks, result, name, parameters, arguments)                                         \
    CQ_EXTERN_C CQ_EXPORT result name parameters {                                                           \
        Recorder{#name} arguments;                                                                           \
        return Responder<EntryId::name>::template answer<result> arguments;                                  \
    }
CQ_DEVICE_API(CQ_ALTSTD_EXPORT)
