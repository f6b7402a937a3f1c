/*
 * Turns scanner status words into error codes and codes into display text, judges the sorter
 * pockets, and gives the application its log and beep calls. A status pair goes through
 * statusToErrorCode, which may need the time since scanTimerStart, and the resulting code goes
 * through errorCodeText. Text is built in one buffer per thread, while the log level, the timer
 * and the pocket state word are shared by the whole process.
 */
#include "errorTexts.h"
#include "deviceInfo.h"
#include "traceLog.h"

#include "plat/clock.h"
#include "plat/msgbox.h"

#include <atomic>
#include <cstdio>

namespace {

thread_local char textBuffer[256];
std::atomic<int> logLevel{1};
std::atomic<uint64_t> scanStart{0};
std::atomic<uint32_t (*)()> testElapsed{nullptr};

struct CodeText {
    uint32_t code;
    const char* text;
};

const CodeText kTexts[] = {
    {2, "*** Feeder Jam  ****"},
    {4, "Warning - Pocket 0 almost full"},
    {8, "Warning - Pocket 1 almost full"},
    {16, "*** Watchdog: Track Status Timeout ***"},
    {32, "*** Sorter Pocket 0 full ***"},
    {64, "*** Sorter Pocket 1 full ***"},
    {256, "--- Codeline Error ---"},
    {1024, "*** Paper Jam  ****"},
    {2048, "*** File Write Error ***"},
    {16384, "API Assertion Failure"},
    {0x20000, "Allocation Failure"},
    {0x40000, "G4 Encoder failed"},
    {0x80000, "Tracking Problem - Rescan last Document!"},
    {0x100000, "Document Treatment Info too late"},
    {0x200000, "Document too long for this Operating Mode"},
    {0x400000, "Unable to select OCR Read Head"},
    {0x800000, "Selected Optional Device is unavailable"},
    {0x1000000, "Timeout while waiting for Image Processing Complete"},
    {0x2000000, "Image Scanning Error"},
};

uint32_t pocketStateWord = 1;

} // namespace

const char* errorCodeText(uint32_t code, bool ocrCamera) {
    if (code == 1) {
        snprintf(textBuffer, sizeof textBuffer, "%s", "... No more Checks");
    } else if (code & 0x2000) {
        // Any code with bit 0x2000 comes here before the table is searched; 8193 gives "USB Error
        // 1".
        snprintf(textBuffer, sizeof textBuffer, "USB Error %d", int(code - 8192));
    } else if (code == 4096) {
        snprintf(textBuffer, sizeof textBuffer, "%s",
                 ocrCamera ? "*** Double Documents ***" : "*** Image Tracking Error ***");
    } else {
        for (const CodeText& t : kTexts) {
            if (t.code == code) {
                snprintf(textBuffer, sizeof textBuffer, "%s", t.text);
                return textBuffer;
            }
        }
        // The table is matched on the whole value, so a combination such as 6 (2 and 4 together)
        // ends here.
        snprintf(textBuffer, sizeof textBuffer, "*** Error %d (no text found) ***", int(code));
    }
    return textBuffer;
}

CQ_EXTERN_C CQ_EXPORT const char* cqFormatLastError(int) {
    textBuffer[0] = '\0';
    return nullptr;
}

CQ_EXTERN_C CQ_EXPORT const char* cqGetErrorText(unsigned int code) {
    cqFormatLastError(0);
    return errorCodeText(code, hasOcrCamera());
}

void scanTimerStart() { scanStart = plat::nowMs(); }

uint32_t scanTimerElapsed() {
    // Loaded once, so a reset to null from another thread cannot fall between the test and the
    // call.
    if (auto t = testElapsed.load()) return t();
    return uint32_t(plat::nowMs() - scanStart);
}

void setScanTimerForTest(uint32_t (*elapsed)()) { testElapsed = elapsed; }

// The first matching bit wins, so the order of the tests is the priority: with 0x40 and 0x8000
// both set the result is 0x2000000. With none of the tested bits set it is 16384.
uint32_t statusToErrorCode(uint16_t stat, uint16_t subst) {
    if (subst & 0x40) return 0x2000000;
    if (subst & 0x80) return 0x200000;
    if (subst & 0x10) return 0x400000;
    if (subst & 0x08) return 0x800000;
    if (subst & 0x8000) {
        if (stat & 0x2) return 1024;
        // The document's age decides: 1999 ms gives 1024, 2000 to 4500 ms gives 0x80000, and 4501
        // ms gives 2.
        uint32_t elapsed = scanTimerElapsed();
        if (elapsed > 4500) return 2;
        if (elapsed >= 2000) return 0x80000;
        return 1024;
    }
    if (subst & 0x4000) return 4096;
    if (subst & 0x2000) return 32;
    if (subst & 0x1000) return 64;
    if (subst & 0x400) return 256;
    return 16384;
}

// Returns the new state and stores nothing. The added 0x20 and 0x40 equal the codes 32 and 64 of
// the pocket-full texts: state 1 with s 0x1000 in the full mode gives 0x1000041.
uint32_t pocketChoice(uint16_t s, uint32_t p, int mode) {
    bool pocket1 = (p & kPocketOne) != 0;
    if (mode == kPocketCheckFull) {
        // The marks are set, not added, so a repeated check keeps them.
        if (pocket1 && (s & 0x1000)) return p | kPocketFull | 0x40;
        if (!pocket1 && (s & 0x2000)) return p | kPocketFull | 0x20;
        return p;
    }
    if (mode == kPocketCheckWarning) {
        // A pocket already marked as warned gets no new-warning bit; setting that mark is left to
        // the caller.
        if (pocket1) return (!(p & kPocket1Warned) && (s & 0x1000)) ? p | kPocket1NewWarning : p;
        if (!(p & kPocket0Warned) && (s & 0x2000)) return p | kPocket0NewWarning;
    }
    return p;
}

uint32_t& pocketState() { return pocketStateWord; }

CQ_EXTERN_C CQ_EXPORT int cqLog(const char* text) {
    if (!text) return -1;
    if (logLevel < 1) return 0;
    logWriteDated(text);
    return 1;
}

// A negative level only asks for the current one; any other is stored and the previous level
// returned.
CQ_EXTERN_C CQ_EXPORT int cqLogLevel(int level) {
    if (level < 0) return logLevel;
    return logLevel.exchange(level);
}

CQ_EXTERN_C CQ_EXPORT int cqErrorBeep(int) {
    plat::beep(750, 50);
    plat::sleepMs(10);
    plat::beep(850, 50);
    plat::sleepMs(10);
    plat::beep(750, 50);
    return 1;
}

// Blocks the caller: count 3 sleeps 3 x 200 + 2 x 600 = 1800 ms besides the tones. Zero or less
// returns 1 in silence.
CQ_EXTERN_C CQ_EXPORT int cqReminderBeep(int count) {
    for (int i = 0; i < count; ++i) {
        if (i > 0) plat::sleepMs(600);
        plat::beep(850, 200);
        plat::sleepMs(200);
        plat::beep(500, 300);
    }
    return 1;
}
