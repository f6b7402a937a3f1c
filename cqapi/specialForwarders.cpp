// The forwarders that differ from the common form.
#include "cameraTranslation.h"
#include "codeLineWrapper.h"
#include "forward.h"
#include "frontExports.h"
#include "keptRegistrations.h"

#include <cstring>

using namespace cqapi;
using E = cqapi::EntryId;

namespace {

// Caps how much of the caller's buffer cqCopyCodeLine puts in the trace. It does not limit the
// copy itself or the returned length.
constexpr size_t kMaxCodeLine = 255;

// An image setter whose end line shows 0 and which answers 0 whatever the library answers.
template <EntryId Id, class... A> int forwardAnswering0(std::initializer_list<ParamLine> lines, A... args) {
    using Traits = Entry<Id>;
    traceLine(kTraceCalls, Traits::entryLine);
    EntryCall call(Id);
    // An unusable entry ends here with 0, before the parameter and end lines are written.
    if (!call) return 0;
    // The library's answer is dropped, so a failure inside it does not reach the caller. The
    // parameter lines follow the call, so they were built from the arguments before the library
    // ran but are written after it.
    call.template as<typename Traits::Fn>()(args...);
    writeParamLines(lines);
    // The end line gets the constant 0 to match what the caller receives.
    traceInt(kTraceCalls, Traits::endLine, 0);
    return 0;
}

} // namespace

CQ_EXTERN_C CQ_EXPORT int cqStart(void) {
    traceLine(kTraceCalls, Entry<E::cqStart>::entryLine);
    EntryCall call(E::cqStart);
    if (!call) return 0;
    // The operation call has to come before cqStart and is made once the start entry is known to
    // be usable. It passes 0 when deviceLibState() is kOtherFamily and 1 in every other state; its
    // own result is not looked at.
    callEntry<E::cqOperation>(0, deviceLibState() == kOtherFamily ? 0 : 1);
    int result = call.as<Entry<E::cqStart>::Fn>()();
    traceResult(Entry<E::cqStart>::endLine, result);
    return result;
}

CQ_EXTERN_C CQ_EXPORT void cqExit(int code) {
    traceLine(kTraceCalls, Entry<E::cqExit>::entryLine);
    EntryCall call(E::cqExit);
    if (!call) return;
    call.as<Entry<E::cqExit>::Fn>()(code);
    // The exit code is traced after the library's exit has returned, so a trace that stops at the
    // entry line means the entry was not usable or the call did not come back.
    traceInt(kTraceCalls, "RC iex", code);
    // There is no result to show, so the end line is written with an empty text after it.
    traceText(kTraceCalls, Entry<E::cqExit>::endLine, "");
}

CQ_EXTERN_C CQ_EXPORT int cqSetGetLineMode(void) {
    traceLine(kTraceCalls, Entry<E::cqSetGetLineMode>::entryLine);
    // Two entry lines are written, this entry's and that of cqGetLineMode, while cqSetGetLineMode
    // alone is looked up and called. The end line is again its own.
    traceLine(kTraceCalls, Entry<E::cqGetLineMode>::entryLine);
    EntryCall call(E::cqSetGetLineMode);
    if (!call) return 0;
    int result = call.as<Entry<E::cqSetGetLineMode>::Fn>()();
    traceResult(Entry<E::cqSetGetLineMode>::endLine, result);
    return result;
}

CQ_EXTERN_C CQ_EXPORT int cqSortAndTreatFastSort(int sort) {
    return forward<E::cqSortAndTreatFastSort>(0, {num("EC isort", sort)}, sort);
}
CQ_EXTERN_C CQ_EXPORT int cqSortAndTreatFastSortCont(int sort) {
    return forward<E::cqSortAndTreatFastSortCont>(0, {num("EC isort", sort)}, sort);
}
CQ_EXTERN_C CQ_EXPORT int cqGetLineMode(int on) {
    return forward<E::cqGetLineMode>(0, {num("EC gline", on)}, on);
}

// The camera is translated before anything is traced, so the PC camera line shows the number the
// library receives, not the one the caller passed. The caller gets 0 even when the library reports
// something else.
CQ_EXTERN_C CQ_EXPORT int cqsImageSetup(int camera, int resolution, int format, int flags) {
    int c = translateCamera(camera, CameraUse::SecondImage);
    return forwardAnswering0<E::cqsImageSetup>(
        {num("PC camera", c), num("PC res", resolution), num("PC ftype", format), num("PC flags", flags)}, c,
        resolution, format, flags);
}

// In contrast to cqsImageSetup, the camera goes to the library as the caller gave it, without
// translation.
CQ_EXTERN_C CQ_EXPORT int cqsImageWindowMM(int camera, int resolution, int format, int x, int y, int width,
                                           int height) {
    return forwardAnswering0<E::cqsImageWindowMM>(
        {num("PC camera", camera), num("PC res", resolution), num("PC ftype", format), num("PC offx", x),
         num("PC offy", y), num("PC w", width), num("PC h", height)},
        camera, resolution, format, x, y, width, height);
}

// The value traced under "PC w" is the translated camera. Unlike the image setters above, this one
// hands the result of forward back to the caller.
CQ_EXTERN_C CQ_EXPORT int cqsQuality(int camera, int quality) {
    int c = translateCamera(camera, CameraUse::SecondImage);
    return forward<E::cqsQuality>(0, {num("PC w", c), num("PC q", quality)}, c, quality);
}

CQ_EXTERN_C CQ_EXPORT int cqsImageNameFormat(int camera, const char* pattern) {
    int c = translateCamera(camera, CameraUse::SecondImage);
    int result = forward<E::cqsImageNameFormat>(0, {num("RC which", c), txt("RC idir", pattern)}, c, pattern);
    // Counted after the forwarding and without looking at the result, so a call that failed counts
    // as well.
    countNameFormatCall();
    return result;
}

CQ_EXTERN_C CQ_EXPORT int cqsImageDirectory(int camera, const char* folder) {
    // Camera 15 is replaced by 255 before the translation and other numbers enter it unchanged: 15
    // is translated as 255, 3 as 3. The use is FrontGreen, not the SecondImage of the name format
    // and quality setters, so the same number may translate differently here.
    int c = translateCamera(camera == 15 ? 255 : camera, CameraUse::FrontGreen);
    return forward<E::cqsImageDirectory>(0, {num("RC which", c), txt("RC idir", folder)}, c, folder);
}

// Translates for FrontGreen, as cqsImageDirectory does, but without the special case for 15.
CQ_EXTERN_C CQ_EXPORT int cqsBinarizationSetup(int camera, int method, int parameter) {
    int c = translateCamera(camera, CameraUse::FrontGreen);
    return forward<E::cqsBinarizationSetup>(
        0, {num("RC camera", c), num("RC b2", method), num("RC b3", parameter)}, c, method, parameter);
}

// The image's address is traced as an address: the data is no text.
CQ_EXTERN_C CQ_EXPORT void* cqsGetImageAddress(int side) {
    traceLine(kTraceCalls, Entry<E::cqsGetImageAddress>::entryLine);
    EntryCall call(E::cqsGetImageAddress);
    // With no usable entry the caller gets null, and neither the side nor an end line is traced.
    if (!call) return nullptr;
    void* image = call.as<Entry<E::cqsGetImageAddress>::Fn>()(side);
    traceInt(kTraceCalls, "RC gimg", side);
    traceAddress(kTraceCalls, Entry<E::cqsGetImageAddress>::endLine, image);
    return image;
}

// The value given for the case without a result is an empty text instead of null, so a caller can
// print it directly.
CQ_EXTERN_C CQ_EXPORT const char* cqGetErrorText(unsigned int code) {
    return forward<E::cqGetErrorText>("", {num("RC txerr", code)}, code);
}

CQ_EXTERN_C CQ_EXPORT int cqOCRSetup(int a, int b, int c, int d) {
    // The fourth argument to the library is fixed at 3, while d appears in the trace alone: with d
    // = 7 the line "RC p3" shows 7 and the library still gets 3.
    return forward<E::cqOCRSetup>(0, {num("RC p", a), num("RC p1", b), num("RC p2", c), num("RC p3", d)}, a,
                                  b, c, 3);
}

// The name is kept for every library bound later, bound or not. Linux has no short form of a path name,
// so the name goes on as given.
CQ_EXTERN_C CQ_EXPORT int cqLogFile(const char* path, int limit) {
    traceLine(kTraceCalls, Entry<E::cqLogFile>::entryLine);
    try {
        // Keeping the name comes before the entry is looked up, so it happens even when that
        // lookup fails. A null path is not kept. Exceptions are swallowed because they must not
        // cross the C interface, and the call to the library still goes ahead.
        if (path) keepLogFile(path, limit);
    } catch (...) {
    }
    EntryCall call(E::cqLogFile);
    // Without a usable entry a given path answers 0, since a later library can still receive it; a
    // null path leaves nothing to do later and answers -1.
    if (!call) return path ? 0 : -1;
    int result = call.as<Entry<E::cqLogFile>::Fn>()(path, limit);
    // Both labels carry the same path, as no second form of the name is made.
    writeParamLines({txt("RC tempc1", path), txt("RC c1", path), num("RC p1", limit)});
    traceResult(Entry<E::cqLogFile>::endLine, result);
    return result;
}

CQ_EXTERN_C CQ_EXPORT int cqLog(const char* text) {
    return forward<E::cqLog>(0, {txt("RC strlog", text)}, text);
}
CQ_EXTERN_C CQ_EXPORT int cqLogLevel(int level) {
    return forward<E::cqLogLevel>(0, {num("RC loglevel", level)}, level);
}

// The cast serves the trace line alone; the library gets the size unchanged.
CQ_EXTERN_C CQ_EXPORT void* Lmalloc(size_t size) {
    return forwardQuietResult<E::Lmalloc>(nullptr, {num("RC p", static_cast<long long>(size))}, size);
}
// The new size is traced, the old block is not. As with Lmalloc, null stands for the case without
// a result.
CQ_EXTERN_C CQ_EXPORT void* Lrealloc(void* block, size_t size) {
    return forwardQuietResult<E::Lrealloc>(nullptr, {num("RC p2", static_cast<long long>(size))}, block,
                                           size);
}
// The list of parameter lines is empty, so the address of the freed block does not show in the
// trace.
CQ_EXTERN_C CQ_EXPORT int Lfree(void* block) {
    return forwardQuietResult<E::Lfree>(0, {}, block);
}
CQ_EXTERN_C CQ_EXPORT int cqErrorBeep(int ignored) {
    return forwardQuietResult<E::cqErrorBeep>(0, {num("RC ebeep", ignored)}, ignored);
}
CQ_EXTERN_C CQ_EXPORT int cqReminderBeep(int count) {
    return forwardQuietResult<E::cqReminderBeep>(0, {num("RC ebeep", count)}, count);
}

CQ_EXTERN_C CQ_EXPORT void ScreenOut(void* list, const char* text) {
    traceLine(kTraceCalls, Entry<E::ScreenOut>::entryLine);
    EntryCall call(E::ScreenOut);
    if (!call) return;
    call.as<Entry<E::ScreenOut>::Fn>()(list, text);
    // The list is an opaque pointer here and is traced as a number, after the library has already
    // used it.
    writeParamLines({num("RC scout", list), txt("RC p1", text)});
    traceText(kTraceCalls, Entry<E::ScreenOut>::endLine, "");
}

// The copy carries no end when the code line is longer than the buffer takes; only the characters the
// result counts are traced.
CQ_EXTERN_C CQ_EXPORT int cqCopyCodeLine(char* buffer) {
    traceLine(kTraceCalls, Entry<E::cqCopyCodeLine>::entryLine);
    EntryCall call(E::cqCopyCodeLine);
    if (!call) return 0;
    // The interface passes no buffer size, so the caller must supply room for whatever the library
    // copies.
    int length = call.as<Entry<E::cqCopyCodeLine>::Fn>()(buffer);
    // A negative answer is caught before the cast, because as a size_t it would become a huge
    // number and be cut to 255 instead of 0. An answer of 300 traces 255 characters, one of 40
    // traces 40, and -1 traces none.
    size_t copied = length < 0 ? 0 : std::min(size_t(length), kMaxCodeLine);
    traceTextN(kTraceCalls, "RC cline", buffer, copied);
    // The uncut answer is traced and returned, so a caller sees 300 even though 255 characters
    // were traced.
    traceResult(Entry<E::cqCopyCodeLine>::endLine, length);
    return length;
}
