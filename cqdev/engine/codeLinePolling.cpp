/*
 * Turns callbacks into a fetch call by putting one handler in their place. The handler parks an
 * event code, signals ready and blocks its thread until cqGetLine has copied the text and
 * signalled the acknowledge. The code passes through a shared atomic and the text through the run
 * records, so the handover mutex must be held for the whole exchange. The document counters and
 * the wait for a finished document are here too.
 */
#include "codeLinePolling.h"
#include "callbacks.h"
#include "deviceInfo.h"
#include "imageNaming.h"
#include "libraryState.h"
#include "runRecords.h"
#include "settingsFile.h"
#include "sideRecord.h"

#include "cqerrors.h"
#include "cqpoll.h"
#include "plat/clock.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>

namespace {

struct GetLine {
    std::mutex handover; // one event in flight: a second reporter waits for the first to be taken
    std::atomic<int> code{0};
};

GetLine& gl() {
    static auto* g = new GetLine;
    return *g;
}

void getLineHandler(int code) {
    LibraryState& st = libraryState();
    GetLine& g = gl();
    std::lock_guard lock(g.handover);
    // A fetch that timed out leaves an acknowledge behind; it must not release this event unread.
    if (st.getLineAck) st.getLineAck->reset();
    g.code = code;
    // A code line's own text is left as it stands in the run records; for other codes the error
    // text takes its place, so cqGetLine can read both from one spot.
    if (code != CQ_GETLINE_CODELINE) runRecords().setCodeLine(cqGetErrorText(unsigned(code)));
    eventSet(st.getLineReady);
    // No time limit: the reporting thread stands here until the application fetches, or until a
    // fetch times out and acknowledges as well.
    eventWait(st.getLineAck, -1);
}

void copyBounded(char* out, const std::string& text) {
    // Longer text is cut to leave room for the terminating zero, so the caller's buffer must hold
    // CQ_GETLINE_TEXT_SIZE bytes.
    size_t n = text.size() < CQ_GETLINE_TEXT_SIZE - 1 ? text.size() : CQ_GETLINE_TEXT_SIZE - 1;
    memcpy(out, text.data(), n);
    out[n] = '\0';
}

} // namespace

CqIntFn getLineErrorHandler() { return getLineHandler; }

// The mode overwrites callbacks set earlier and does not bring them back when switched off.
// Switching on leaves codeLine alone; switching off clears that one too.
CQ_EXTERN_C CQ_EXPORT int cqGetLineMode(int on) {
    Callbacks& cb = callbacks();
    if (on) {
        cb.codeLineSpecial = getLineHandler;
        cb.error = getLineHandler;
        cb.feederEmpty = getLineHandler;
        cb.warning = getLineHandler;
        cb.codeLineVB = nullptr;
    } else {
        cb.codeLineSpecial = nullptr;
        cb.error = nullptr;
        cb.feederEmpty = nullptr;
        cb.warning = nullptr;
        cb.codeLine = nullptr;
        cb.codeLineVB = nullptr;
    }
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int cqSetGetLineMode(void) { return cqGetLineMode(1); }

CQ_EXTERN_C CQ_EXPORT int cqGetLine(char* buffer) {
    if (!buffer) return -18;
    LibraryState& st = libraryState();
    GetLine& g = gl();
    int code;
    // Only 1 means that an event is ready; other results of the wait are reported as a time-out.
    if (eventWait(st.getLineReady, RSet.CodeLineTimeout) != 1) {
        // The parked code stays: a report arriving just now is fetched by the next call.
        code = CQ_GETLINE_TIMEOUT;
        copyBounded(buffer, "... Timeout ...");
    } else {
        code = g.code;
        copyBounded(buffer, runRecords().codeLine());
    }
    // Also after a time-out, so that the next report does not wait.
    eventSet(st.getLineAck);
    return code;
}

CQ_EXTERN_C CQ_EXPORT int cqGetLineExt(char* buffer, char** names) {
    if (!names) return cqGetLine(buffer);
    // The names array must have six entries, each null or a buffer of 4096 bytes. They are emptied
    // first, so an early return or a skipped side leaves an empty string and not an old path.
    for (int i = 0; i < 6; ++i)
        if (names[i]) names[i][0] = '\0';
    int code = cqGetLine(buffer);
    if (code != CQ_GETLINE_CODELINE) return code;
    int n = cqDocCount();
    const int ids[3] = {kSideFront, kSideFrontGreen, kSideBack};
    for (int d = 0; d < 3; ++d) {
        const SideRecord* r = sideRecordById(ids[d]);
        if (!r || !r->mainDescriptor.Format || !r->mainDescriptor.ResolutionX) continue;
        auto put = [&](int index, int side) {
            std::string path = imageFileName(side, n);
            size_t len = path.size() < 4095 ? path.size() : 4095;
            memcpy(names[index], path.data(), len);
            names[index][len] = '\0';
        };
        // Main images go to entries 0 to 2 and second images to 3 to 5: for the back side, d = 2,
        // that is names[2] and names[5].
        if (names[d]) put(d, d);
        if (r->secondDescriptor.Format && names[d + 3]) put(d + 3, d + 3);
    }
    return code;
}

CQ_EXTERN_C CQ_EXPORT int cqDocCount(void) { return hasOcrCamera() ? RSet.ImageCounter : RSet.DocCounter; }

CQ_EXTERN_C CQ_EXPORT int cqSetDocCount(int count) {
    if (count < 0) return 0;
    // Both counters are set, so cqDocCount gives the new value with or without the OCR camera.
    RSet.DocCounter = RSet.ImageCounter = count;
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int cqWaitDocumentDone(int document, int ms) {
    if (document < 0) return -18;
    if (ms < 0) ms = -1;
    // Reaching a later number also counts: with lastFinished at 7, a wait for document 5 returns
    // at once.
    auto done = [&] { return runRecords().lastFinished >= uint32_t(document); };
    EngineEvent* event = docDoneEvent();
    // The counter is tested before every wait: a signal consumed earlier never hides a finished document.
    if (done()) return 1;
    if (ms == 0) return 0;
    uint64_t deadline = ms < 0 ? UINT64_MAX : plat::nowMs() + uint64_t(ms);
    for (;;) {
        int64_t left = -1;
        if (ms >= 0) {
            uint64_t now = plat::nowMs();
            if (now >= deadline) return done() ? 1 : 0;
            // The event may stand for an earlier document, so the loop waits again with the time
            // that is left: of 1000 ms, 700 remain after a signal at 300.
            left = int64_t(deadline - now);
        }
        int r = eventWait(event, left);
        if (r < 0) return r;
        if (done()) return 1;
        if (r == 0) return 0;
    }
}

CQ_EXTERN_C CQ_EXPORT int cqTimeout(int ms) {
    // Values below 2000 ms are refused and the old time-out stays.
    if (ms < 2000) return -18;
    RSet.CodeLineTimeout = ms;
    return 1;
}
