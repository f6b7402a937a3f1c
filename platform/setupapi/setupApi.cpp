/*
 * Serves a C interface for listing devices from snapshots of the device root. SetupDiGetClassDevsA
 * scans the root into a DeviceSet and hands out its address as the handle; the enumeration calls
 * then fill caller records with a position in that set, and the property and detail calls turn
 * such a record back into ids or a path. Live handles are kept in one registry under one mutex,
 * which the calls that take a handle hold while they use the set. The outcome of a call goes into
 * a per-thread error that SetupGetLastError reads.
 */
#include "setupapi/setupApi.h"
#include "deviceList.h"
#include "plat/undestroyed.h"
#include "plat/usb/deviceLayout.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <strings.h>

namespace setupapi {
namespace {

constexpr SetupGuid kBulkClass = SETUP_BULK_INTERFACE_CLASS;

// A snapshot that is not changed once it is registered, so positions stored in caller records stay
// valid until the set is destroyed.
struct DeviceSet {
    std::vector<PresentDevice> devices;
    std::vector<size_t> interfaces; // indexes into devices of the bulk class interfaces
};

// Never destroyed: a thread of the caller may still close a set while the process exits.
std::mutex& setsMutex() {
    static plat::Undestroyed<std::mutex> m;
    return *m;
}
// The registry of handles that are still open; setsMutex must be held for every access.
std::set<DeviceSet*>& liveSets() {
    static plat::Undestroyed<std::set<DeviceSet*>> s;
    return *s;
}

// The library reads the environment: in-process settings of its loader do not reach it.
std::string rootFromEnvironment() {
    const char* configured = std::getenv("CQ_DEVICE_ROOT");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset variable becomes an empty string, because a string_view must not be built from a
    // null pointer.
    return plat::usb::deviceRootFrom(configured ? configured : "", runtime ? runtime : "");
}

thread_local uint32_t lastError = SETUP_ERROR_SUCCESS;

// Returns the failure value, so that an export can record its reason and leave in one statement.
int failWith(uint32_t error) {
    lastError = error;
    return 0;
}
// Clears the error as well, so a reason left by an earlier failure does not outlast a successful
// call.
int succeed() {
    lastError = SETUP_ERROR_SUCCESS;
    return 1;
}

// A bytewise comparison is enough: the fields add up to 4 + 2 + 2 + 8 = 16 bytes, the asserted
// size, so there is no padding to differ.
bool sameGuid(const SetupGuid& a, const SetupGuid& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The set behind a handle, or null; the caller holds setsMutex.
DeviceSet* lookup(SetupDeviceSet handle) {
    // The handle is only compared as an address and not dereferenced before it is found, so null
    // or SETUP_INVALID_SET simply gives null.
    auto* s = static_cast<DeviceSet*>(handle);
    return liveSets().count(s) ? s : nullptr;
}

// The index of a device record handed out by this set, or -1.
long deviceIndex(const DeviceSet& s, const SetupDeviceInfo* device) {
    if (!device || device->size != sizeof(SetupDeviceInfo)) return -1;
    // reserved holds the position plus one, which lets a zeroed record be told from the first
    // device. In a set of three devices the values 1 to 3 are accepted and give 0 to 2.
    if (device->reserved == 0 || device->reserved > s.devices.size()) return -1;
    return long(device->reserved - 1);
}

// Leaves size alone, so callers must have checked it first. The class is all zeros for a device
// without the bulk interface.
void fillDevice(const DeviceSet& s, size_t index, SetupDeviceInfo* out) {
    out->classGuid = s.devices[index].bulkInterface ? kBulkClass : SetupGuid{};
    out->devInst = uint32_t(index + 1);
    out->reserved = index + 1;
}

// A null or empty enumerator matches every device. Otherwise the prefix is compared without regard
// to case and must end right at a backslash: "usb" matches "USB\VID_1234" but not "USBSTOR\DISK",
// where the character at position 3 is 'S'. front() relies on presentDevices leaving out devices
// without ids.
bool enumeratorMatches(const PresentDevice& d, const char* enumerator) {
    if (!enumerator || !*enumerator) return true;
    size_t n = std::strlen(enumerator);
    const std::string& id = d.hardwareIds.front();
    return id.size() > n && strncasecmp(id.c_str(), enumerator, n) == 0 && id[n] == '\\';
}

} // namespace
} // namespace setupapi

using namespace setupapi;

CQ_EXTERN_C SetupDeviceSet SetupDiGetClassDevsA(const SetupGuid* classGuid, const char* enumerator,
                                                void* parentWindow, uint32_t flags) {
    bool all = flags & SETUP_DIGCF_ALLCLASSES;
    if (!all && !classGuid) {
        lastError = SETUP_ERROR_INVALID_PARAMETER;
        return SETUP_INVALID_SET;
    }
    // The set belongs to the handle from here on, and SetupDiDestroyDeviceInfoList frees it.
    auto* set = new DeviceSet;
    // Only present devices exist under the root, with or without SETUP_DIGCF_PRESENT.
    for (auto& d : presentDevices(rootFromEnvironment())) {
        if (!enumeratorMatches(d, enumerator)) continue;
        // A class other than the bulk class filters out every device, and the result is an empty
        // set rather than a failure.
        if (!all && !(d.bulkInterface && sameGuid(*classGuid, kBulkClass))) continue;
        set->devices.push_back(std::move(d));
    }
    // Positions are taken after filtering, when the vector no longer grows or shifts.
    for (size_t i = 0; i < set->devices.size(); ++i)
        if (set->devices[i].bulkInterface) set->interfaces.push_back(i);
    // The lock is taken only now, so that the scan of the file system does not hold up calls on
    // other sets.
    std::lock_guard lock(setsMutex());
    liveSets().insert(set);
    lastError = SETUP_ERROR_SUCCESS;
    return set;
}

CQ_EXTERN_C int SetupDiDestroyDeviceInfoList(SetupDeviceSet handle) {
    DeviceSet* s;
    {
        std::lock_guard lock(setsMutex());
        s = lookup(handle);
        if (!s) return failWith(SETUP_ERROR_INVALID_HANDLE);
        liveSets().erase(s);
    }
    // Deleting outside the lock is possible because the set has left the registry: no later lookup
    // finds it, and a call that was using it held the mutex until it was done.
    delete s;
    return succeed();
}

CQ_EXTERN_C int SetupDiEnumDeviceInfo(SetupDeviceSet handle, uint32_t index, SetupDeviceInfo* device) {
    std::lock_guard lock(setsMutex());
    DeviceSet* s = lookup(handle);
    if (!s) return failWith(SETUP_ERROR_INVALID_HANDLE);
    if (!device || device->size != sizeof(SetupDeviceInfo)) return failWith(SETUP_ERROR_INVALID_USER_BUFFER);
    if (index >= s->devices.size()) return failWith(SETUP_ERROR_NO_MORE_ITEMS);
    fillDevice(*s, index, device);
    return succeed();
}

CQ_EXTERN_C int SetupDiGetDeviceRegistryPropertyA(SetupDeviceSet handle, SetupDeviceInfo* device,
                                                  uint32_t property, uint32_t* dataType, uint8_t* buffer,
                                                  uint32_t bufferSize, uint32_t* requiredSize) {
    std::lock_guard lock(setsMutex());
    DeviceSet* s = lookup(handle);
    if (!s) return failWith(SETUP_ERROR_INVALID_HANDLE);
    long index = deviceIndex(*s, device);
    if (index < 0) return failWith(SETUP_ERROR_INVALID_PARAMETER);
    if (property != SETUP_SPDRP_HARDWAREID) return failWith(SETUP_ERROR_INVALID_DATA);
    // Builds the list in full to learn its size: the ids "A" and "BC" take 2 + 3 bytes with their
    // terminators, plus the closing one, 6 in all.
    std::string multi;
    for (const auto& id : s->devices[size_t(index)].hardwareIds) {
        multi += id;
        multi += '\0';
    }
    multi += '\0';
    // Size and type are written before the buffer is checked, so a first call without a buffer
    // learns how much to allocate.
    if (requiredSize) *requiredSize = uint32_t(multi.size());
    if (dataType) *dataType = SETUP_REG_MULTI_SZ;
    if (!buffer || bufferSize < multi.size()) return failWith(SETUP_ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(buffer, multi.data(), multi.size());
    return succeed();
}

CQ_EXTERN_C int SetupDiEnumDeviceInterfaces(SetupDeviceSet handle, SetupDeviceInfo* device,
                                            const SetupGuid* interfaceClass, uint32_t index,
                                            SetupInterfaceData* interfaceData) {
    std::lock_guard lock(setsMutex());
    DeviceSet* s = lookup(handle);
    if (!s) return failWith(SETUP_ERROR_INVALID_HANDLE);
    if (!interfaceClass) return failWith(SETUP_ERROR_INVALID_PARAMETER);
    if (!interfaceData || interfaceData->size != sizeof(SetupInterfaceData))
        return failWith(SETUP_ERROR_INVALID_USER_BUFFER);
    // Stays empty for an unknown class or a device without the interface, and the index check
    // below then reports the end of the list.
    std::vector<size_t> candidates;
    if (sameGuid(*interfaceClass, kBulkClass)) {
        if (device) {
            long d = deviceIndex(*s, device);
            if (d < 0) return failWith(SETUP_ERROR_INVALID_PARAMETER);
            if (s->devices[size_t(d)].bulkInterface) candidates.push_back(size_t(d));
        } else {
            candidates = s->interfaces;
        }
    }
    if (index >= candidates.size()) return failWith(SETUP_ERROR_NO_MORE_ITEMS);
    interfaceData->interfaceClass = kBulkClass;
    interfaceData->flags = 1; // active
    // Stores the position in devices, not in interfaces. If devices 0 and 2 have interfaces,
    // interface number 1 gets the value 3.
    interfaceData->reserved = candidates[index] + 1;
    return succeed();
}

CQ_EXTERN_C int SetupDiGetDeviceInterfaceDetailA(SetupDeviceSet handle, SetupInterfaceData* interfaceData,
                                                 SetupInterfaceDetail* detail, uint32_t detailSize,
                                                 uint32_t* requiredSize, SetupDeviceInfo* device) {
    std::lock_guard lock(setsMutex());
    DeviceSet* s = lookup(handle);
    if (!s) return failWith(SETUP_ERROR_INVALID_HANDLE);
    // The range tests come before the element access, since zero would wrap around in the
    // subtraction.
    if (!interfaceData || interfaceData->size != sizeof(SetupInterfaceData) || interfaceData->reserved == 0 ||
        interfaceData->reserved > s->devices.size() || !s->devices[interfaceData->reserved - 1].bulkInterface)
        return failWith(SETUP_ERROR_INVALID_PARAMETER);
    size_t index = interfaceData->reserved - 1;
    const std::string& path = s->devices[index].path;
    // Counts the bytes really used, without the padding of the struct: a path of 20 characters
    // needs 4 + 20 + 1 = 25.
    uint32_t needed = uint32_t(offsetof(SetupInterfaceDetail, devicePath) + path.size() + 1);
    if (requiredSize) *requiredSize = needed;
    // No buffer with a size of zero is the normal size query; no buffer with a size given is a
    // caller error.
    if (!detail)
        return failWith(detailSize ? SETUP_ERROR_INVALID_USER_BUFFER : SETUP_ERROR_INSUFFICIENT_BUFFER);
    if (detail->size != SETUP_DETAIL_SIZE_WORD && detail->size != sizeof(SetupInterfaceDetail))
        return failWith(SETUP_ERROR_INVALID_USER_BUFFER);
    if (detailSize < needed) return failWith(SETUP_ERROR_INSUFFICIENT_BUFFER);
    std::memcpy(detail->devicePath, path.c_str(), path.size() + 1);
    if (device) {
        if (device->size != sizeof(SetupDeviceInfo)) return failWith(SETUP_ERROR_INVALID_USER_BUFFER);
        fillDevice(*s, index, device);
    }
    return succeed();
}

// Reading does not reset the value, so it can be asked for repeatedly until another call on this
// thread changes it.
CQ_EXTERN_C uint32_t SetupGetLastError(void) {
    return lastError;
}
