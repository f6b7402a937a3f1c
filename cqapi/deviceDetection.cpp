#include "deviceDetection.h"
#include "setupLibrary.h"
#include "supportedDevices.h"
#include "trace.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace cqapi {
namespace {
constexpr size_t kMaxRecordedIds = 20;
}

int findScannerVendor() {
    // Recorded afresh on every call, so that a scanner plugged in after a failed call is seen.
    std::vector<std::string> recorded;
    bool ok = setup::forEachPresentDevice([&](const char* ids, size_t size) {
        if (recorded.size() >= kMaxRecordedIds) return;
        std::string first(ids, strnlen(ids, size));
        traceLine(kTraceDevices, first.c_str());
        if (first.size() > kVendorIdLength && strncasecmp(first.c_str(), "USB\\V", 5) == 0) {
            traceLine(kTraceDevices, ">>>>>>>>>>>>>> FOUND SCANNER!");
            recorded.push_back(first.substr(0, kVendorIdLength));
        }
    });
    if (!ok) return 0;
    for (const std::string& id : recorded)
        if (int code = supportedVendorCode(id.c_str())) return code;
    return 0;
}

} // namespace cqapi
