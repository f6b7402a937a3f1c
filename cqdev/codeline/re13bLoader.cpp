/*
 * Loads the E13B re-decoding library and passes code lines to it. The module and its two entry
 * points sit in one shared record under the OCR engine mutex, so loading, freeing and decoding
 * exclude each other. A load must have bound ReDecode before a call reaches the library.
 */
#include "re13bLoader.h"
#include "moduleLoading.h"
#include "ocrResult.h"
#include "traceLog.h"

#include "plat/module.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

struct Re13b {
    std::string moduleName = "RE13B.DLL";
    void* module = nullptr;
    ReInitFn init = nullptr;
    ReDecodeFn decode = nullptr;
};

Re13b& re() {
    static auto* r = new Re13b;
    return *r;
}

void release(Re13b& r) {
    plat::freeModule(r.module);
    r.module = nullptr;
    r.init = nullptr;
    r.decode = nullptr;
}

} // namespace

int loadRE13BLibrary() {
    std::lock_guard lock(ocrEngineMutex());
    Re13b& r = re();
    // An already loaded module is not initialised again.
    if (r.module) return 1;
    r.module = loadLibraryNearModule(r.moduleName);
    if (!r.module) {
        logTrace(0x5, "Cannot load %s", r.moduleName.c_str());
        return -1;
    }
    r.init = reinterpret_cast<ReInitFn>(plat::moduleSymbol(r.module, "ReInit"));
    r.decode = reinterpret_cast<ReDecodeFn>(plat::moduleSymbol(r.module, "ReDecode"));
    if (!r.init) {
        logTrace(0x5, "%s has no ReInit", r.moduleName.c_str());
        // Without the release, the next call would find the module set and report 1.
        release(r);
        return -2;
    }
    return r.init(0, 13);
}

bool loadRE13B() {
    return loadRE13BLibrary() >= 0;
}

void freeRE13B() {
    std::lock_guard lock(ocrEngineMutex());
    release(re());
}

int callReDecode(char* text, const uint16_t* positions, int n, int resolution, const uint8_t* pixels,
                 int width, int height, char* result, char* auxiliary, char* ocr) {
    if (!text || !result || !auxiliary || !ocr) return 0;
    n = std::clamp(n, 0, kRe13bMaxPositions);
    // Together with the clamp, this keeps the reversal within the characters present and within
    // the 128 positions.
    n = std::min(n, int(strnlen(text, kRe13bTextSize - 1)));
    char reversed[kRe13bTextSize];
    int32_t wide[kRe13bMaxPositions] = {};
    for (int i = 0; i < n; ++i) {
        // Text "123" with positions 10, 20, 30 becomes "321" with 30, 20, 10; without positions,
        // zeros are passed.
        reversed[i] = text[n - 1 - i];
        wide[i] = positions ? positions[n - 1 - i] : 0;
    }
    reversed[n] = '\0';
    // The caller's text is reversed, and cut to n characters, even when the decoder is absent and
    // 0 is returned.
    memcpy(text, reversed, size_t(n) + 1);
    std::lock_guard lock(ocrEngineMutex());
    Re13b& r = re();
    if (!r.module || !r.decode) return 0;
    int v = r.decode(text, wide, n, resolution, pixels, 0, 8, width, height, 200, result, auxiliary, ocr);
    result[kRe13bTextSize - 1] = auxiliary[kRe13bTextSize - 1] = ocr[kRe13bTextSize - 1] = '\0';
    return v;
}

void setRe13bModuleForTest(const std::string& name) {
    std::lock_guard lock(ocrEngineMutex());
    Re13b& r = re();
    release(r);
    r.moduleName = name.empty() ? "RE13B.DLL" : name;
}
