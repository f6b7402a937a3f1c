/*
 * Keeps one gain table behind a mutex and passes it in and out as whole copies, so a reader cannot
 * see a half-replaced table.
 */
#include "ocrCameraGains.h"

#include <mutex>
#include "plat/undestroyed.h"

namespace {

std::mutex gainsMutex;

OcrCameraGains identity() {
    OcrCameraGains g{};
    for (int r = 0; r < kOcrCameraRows; ++r)
        g.gain[r] = 1024;
    return g;
}

// Use the reference only while holding gainsMutex.
OcrCameraGains& gains() {
    static plat::Undestroyed<OcrCameraGains> g(identity());
    return *g;
}

} // namespace

OcrCameraGains ocrCameraGains() {
    std::lock_guard lock(gainsMutex);
    return gains();
}

void setOcrCameraGains(const OcrCameraGains& g) {
    std::lock_guard lock(gainsMutex);
    gains() = g;
}
