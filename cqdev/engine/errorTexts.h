// ErrorCode texts, the status-to-error rule, the pocket judgement and the beeps.
#pragma once
#include <cstdint>

#include "cqerrors.h"

// The text of an error code in the calling thread's buffer (valid until that thread's next call).
const char* errorCodeText(uint32_t code, bool ocrCamera);

void scanTimerStart();
uint32_t scanTimerElapsed();
// Test seam: the milliseconds since the document was started (null restores the clock).
void setScanTimerForTest(uint32_t (*elapsed)());

// The ErrorCode for the scanner's status words.
uint32_t statusToErrorCode(uint16_t stat, uint16_t subst);

// Pocket state word.
enum : uint32_t {
    kPocketOne = 0x1,
    kPocket1Warned = 0x1000,
    kPocket0Warned = 0x2000,
    kPocket0NewWarning = 0x10000,
    kPocket1NewWarning = 0x20000,
    kPocketFull = 0x1000000,
};
constexpr int kPocketCheckWarning = 1;
constexpr int kPocketCheckFull = 2;
uint32_t pocketChoice(uint16_t statusBits, uint32_t state, int mode);
uint32_t& pocketState();
