// A device-setup library for the tests: the present devices and their hardware ids come from the
// environment variable CQTEST_HARDWARE_IDS, devices separated by '|', the ids of a device by ','.
// Built once whole and once without SetupDiEnumDeviceInfo.
#include "cqdef.h"
#include "setupLibrary.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using cqapi::setup::CqDevInfoData;
using cqapi::setup::CqDevInfoSet;

namespace {

// What the opaque handle points to: a snapshot of the environment variable taken when the set is
// created. The caller owns it until SetupDiDestroyDeviceInfoList deletes it.
struct DeviceSet {
    std::vector<std::string> properties; // one multi-string per device
};

// Kept per thread, as the Windows last error is. A successful call leaves the old value in place,
// so it means something only right after a failure.
thread_local uint32_t lastError = 0;

// Empty parts are kept: "a,,b" gives three parts and an empty text gives one. The loop runs while
// start is at most the size, so that "a|" still yields the empty part after its separator.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos) end = text.size();
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Both null and the -1 that a failed SetupDiGetClassDevsA returns are turned into null, so callers
// need a single check.
DeviceSet* asSet(CqDevInfoSet set) {
    if (!set || set == reinterpret_cast<CqDevInfoSet>(intptr_t(-1))) return nullptr;
    return static_cast<DeviceSet*>(set);
}

} // namespace

CQ_EXTERN_C CQ_EXPORT uint32_t SetupGetLastError(void) {
    return lastError;
}

CQ_EXTERN_C CQ_EXPORT CqDevInfoSet SetupDiGetClassDevsA(const SetupGuid* classGuid, const char* enumerator, void*,
                                                        uint32_t flags) {
    // Only a query for all classes of the devices present is answered. Another one fails with an
    // invalid handle, which would show up as a changed request from the code under test.
    if (classGuid || enumerator || flags != (cqapi::setup::kPresent | cqapi::setup::kAllClasses)) {
        lastError = 87;
        return reinterpret_cast<CqDevInfoSet>(intptr_t(-1));
    }
    auto* set = new DeviceSet;
    const char* given = std::getenv("CQTEST_HARDWARE_IDS");
    // Unset and empty both mean no devices. Without the check, split would turn the empty text
    // into one device with an empty id.
    if (given && *given) {
        for (const std::string& device : split(given, '|')) {
            // Each id ends with a zero byte and one more closes the list: "A,B" becomes A, 0, B,
            // 0, 0, five bytes.
            std::string property;
            for (const std::string& id : split(device, ','))
                property += id + '\0';
            property += '\0';
            set->properties.push_back(property);
        }
    }
    return set;
}

#ifndef FAKE_SETUP_WITHOUT_ENUM
CQ_EXTERN_C CQ_EXPORT int SetupDiEnumDeviceInfo(CqDevInfoSet s, uint32_t index, CqDevInfoData* data) {
    DeviceSet* set = asSet(s);
    // The caller must fill in the size field before the call, as the Windows interface demands.
    if (!set || !data || data->size != sizeof(CqDevInfoData)) {
        lastError = 87;
        return 0;
    }
    if (index >= set->properties.size()) {
        lastError = cqapi::setup::kErrorNoMoreItems;
        return 0;
    }
    // The index is the link to the property call, which uses devInst to find the device in the
    // set.
    data->devInst = index;
    return 1;
}
#endif

CQ_EXTERN_C CQ_EXPORT int SetupDiGetDeviceRegistryPropertyA(CqDevInfoSet s, CqDevInfoData* data,
                                                            uint32_t property, uint32_t* type,
                                                            uint8_t* buffer, uint32_t size,
                                                            uint32_t* required) {
    DeviceSet* set = asSet(s);
    if (!set || !data || data->devInst >= set->properties.size() ||
        property != cqapi::setup::kHardwareIdProperty) {
        lastError = 13;
        return 0;
    }
    const std::string& value = set->properties[data->devInst];
    // The size is reported before the buffer is checked, so a caller can ask with a null buffer
    // first, then allocate and call again. It includes the closing zero bytes.
    if (required) *required = uint32_t(value.size());
    if (!buffer || size < value.size()) {
        lastError = cqapi::setup::kErrorInsufficientBuffer;
        return 0;
    }
    std::memcpy(buffer, value.data(), value.size());
    if (type) *type = cqapi::setup::kMultiStringType;
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int SetupDiDestroyDeviceInfoList(CqDevInfoSet s) {
    DeviceSet* set = asSet(s);
    if (!set) return 0;
    delete set;
    return 1;
}
