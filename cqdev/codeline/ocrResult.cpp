/*
 * Holds the text and code of the latest decode behind a recursive mutex, so a caller may keep it
 * locked across several of these calls. Text and code are written together when a result is
 * stored, while the window debug bits live apart in an atomic.
 */
#include "ocrResult.h"
#include "codeLineText.h"

#include <atomic>
#include <mutex>

namespace {

struct LastOcrResult {
    char text[kOcrTextSize] = {};
    int32_t code = kNoOcrResult;
};

LastOcrResult lastOcrResult;

} // namespace

plat::Mutex& ocrEngineMutex() {
    static auto* m = new plat::Mutex;
    return *m;
}

void clearOcrResult() {
    std::lock_guard lock(ocrEngineMutex());
    lastOcrResult.text[0] = '\0';
    lastOcrResult.code = kNoOcrResult;
}

void clearOcrResultText() {
    // The code is left as it was, so getOcrResult can still return 1 with an empty text.
    std::lock_guard lock(ocrEngineMutex());
    lastOcrResult.text[0] = '\0';
}

void storeOcrResult(int code, const char* text) {
    std::lock_guard lock(ocrEngineMutex());
    copyBounded(lastOcrResult.text, 256, text);
    lastOcrResult.code = code;
}

int getOcrResult(char* out, size_t size) {
    std::lock_guard lock(ocrEngineMutex());
    copyBounded(out, size, lastOcrResult.text);
    return lastOcrResult.code >= 0 ? 1 : 0;
}

int setOcrResult(const char* text) {
    storeOcrResult(1, text);
    return 1;
}

int ocrResultCode() {
    std::lock_guard lock(ocrEngineMutex());
    return lastOcrResult.code;
}

namespace {
std::atomic<int> windowDebug{0};
}

int windowDebugFlag() {
    return windowDebug;
}
void setWindowDebugFlag(int bits) {
    windowDebug = bits;
}
