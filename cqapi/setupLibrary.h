// The device-setup library, loaded by name at run time: the present devices and their hardware ids.
//
// The C interface it is expected to export, looked up by name:
//   CqDevInfoSet SetupDiGetClassDevsA(const void* classGuid, const char* enumerator, void* parentWindow,
//                                     uint32_t flags);             invalid set: null or (CqDevInfoSet)-1
//   int SetupDiEnumDeviceInfo(CqDevInfoSet set, uint32_t index, CqDevInfoData* data);        0: none
//   int SetupDiGetDeviceRegistryPropertyA(CqDevInfoSet set, CqDevInfoData* data, uint32_t property,
//                                         uint32_t* valueType, uint8_t* buffer, uint32_t bufferSize,
//                                         uint32_t* requiredSize);                          0: failed
//   int SetupDiDestroyDeviceInfoList(CqDevInfoSet set);
// and, when it has one, the calling thread's last error (otherwise a failed walk counts as its end and
// a failed property query with a required size above the buffer as a buffer too small):
//   uint32_t SetupGetLastError(void);
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "setupapi/setupApi.h"

namespace cqapi::setup {

using CqDevInfoSet = SetupDeviceSet;
using CqDevInfoData = SetupDeviceInfo;

enum : uint32_t {
    kPresent = SETUP_DIGCF_PRESENT,
    kAllClasses = SETUP_DIGCF_ALLCLASSES,
    kHardwareIdProperty = SETUP_SPDRP_HARDWAREID, // ids one after another, each ended by a zero, then a zero
    kMultiStringType = SETUP_REG_MULTI_SZ,
    kErrorInsufficientBuffer = SETUP_ERROR_INSUFFICIENT_BUFFER,
    kErrorNoMoreItems = SETUP_ERROR_NO_MORE_ITEMS,
};

// Loads the library and binds its four entry points; true when all were found.
bool load();
void unload();
bool loaded();

// Calls visit with the hardware-id property of each present device, in the library's order. False when
// the device set cannot be listed or the walk ends with an error.
bool forEachPresentDevice(const std::function<void(const char* ids, size_t size)>& visit);

} // namespace cqapi::setup
