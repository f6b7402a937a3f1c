/* The device-setup library stand-in (libsetupapi.so, loaded by name "setupapi").
 *
 * It lists what the device root holds: every folder with a hardware-ids file is a present device, and a
 * present device whose folder name ends in "#{class guid}" is also a device interface of that class, its
 * interface path being the folder's path. Devices come in the order of their folder names. A device set
 * is a snapshot taken when it is made.
 *
 * Every export answers 1 for success and 0 for failure (SetupDiGetClassDevsA: a set, or
 * SETUP_INVALID_SET); a failure leaves its reason for SetupGetLastError, the calling thread's last error. */
#ifndef SETUPAPI_SETUPAPI_H
#define SETUPAPI_SETUPAPI_H

#include "cqdef.h"

CQ_BEGIN_DECLS

typedef struct SetupGuid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
} SetupGuid;
CQ_STATIC_ASSERT(sizeof(SetupGuid) == 16, "SetupGuid layout");

/* The bulk driver's device interface class, {00873FDF-61A8-11D1-AA5E-00C04FB1728B}. */
#define SETUP_BULK_INTERFACE_CLASS                                                                           \
    {                                                                                                        \
        0x00873fdf, 0x61a8, 0x11d1, {                                                                        \
            0xaa, 0x5e, 0x00, 0xc0, 0x4f, 0xb1, 0x72, 0x8b                                                   \
        }                                                                                                    \
    }

typedef void* SetupDeviceSet;
#define SETUP_INVALID_SET ((SetupDeviceSet)(intptr_t)-1)

/* One device of a set; size must be sizeof(SetupDeviceInfo) (28 on ILP32, 32 on LP64). */
typedef struct SetupDeviceInfo {
    uint32_t size;
    SetupGuid classGuid;
    uint32_t devInst;
    uintptr_t reserved;
} SetupDeviceInfo;
CQ_STATIC_ASSERT(sizeof(SetupDeviceInfo) == (sizeof(void*) == 8 ? 32 : 28), "SetupDeviceInfo layout");

/* One device interface of a set; size must be sizeof(SetupInterfaceData) (28 on ILP32, 32 on LP64). */
typedef struct SetupInterfaceData {
    uint32_t size;
    SetupGuid interfaceClass;
    uint32_t flags;
    uintptr_t reserved;
} SetupInterfaceData;
CQ_STATIC_ASSERT(sizeof(SetupInterfaceData) == (sizeof(void*) == 8 ? 32 : 28), "SetupInterfaceData layout");

/* The path of an interface. size holds SETUP_DETAIL_SIZE_WORD (the header plus one character) or
 * sizeof(SetupInterfaceDetail); the buffer is as long as the size the first call reported. */
typedef struct SetupInterfaceDetail {
    uint32_t size;
    char devicePath[1];
} SetupInterfaceDetail;
#define SETUP_DETAIL_SIZE_WORD 5

/* Set flags. */
enum {
    SETUP_DIGCF_DEFAULT = 0x1,
    SETUP_DIGCF_PRESENT = 0x2,
    SETUP_DIGCF_ALLCLASSES = 0x4,
    SETUP_DIGCF_PROFILE = 0x8,
    SETUP_DIGCF_DEVICEINTERFACE = 0x10
};

/* Device properties and their data types. */
enum { SETUP_SPDRP_HARDWAREID = 0x1 };
enum { SETUP_REG_MULTI_SZ = 7 };

/* Error numbers (the values of the system's last-error). */
enum {
    SETUP_ERROR_SUCCESS = 0,
    SETUP_ERROR_INVALID_HANDLE = 6,
    SETUP_ERROR_INVALID_DATA = 13,
    SETUP_ERROR_INVALID_PARAMETER = 87,
    SETUP_ERROR_INSUFFICIENT_BUFFER = 122,
    SETUP_ERROR_NO_MORE_ITEMS = 259,
    SETUP_ERROR_INVALID_USER_BUFFER = 1784
};

/* A set of devices: with SETUP_DIGCF_ALLCLASSES every present device; with SETUP_DIGCF_DEVICEINTERFACE
 * the devices with an interface of classGuid; otherwise the devices with an interface of classGuid.
 * enumerator (optional) keeps only devices whose first hardware id starts with it and a '\'. */
CQ_EXPORT SetupDeviceSet SetupDiGetClassDevsA(const SetupGuid* classGuid, const char* enumerator,
                                              void* parentWindow, uint32_t flags);
CQ_EXPORT int SetupDiDestroyDeviceInfoList(SetupDeviceSet set);
/* Device number index of the set; SETUP_ERROR_NO_MORE_ITEMS past the last. */
CQ_EXPORT int SetupDiEnumDeviceInfo(SetupDeviceSet set, uint32_t index, SetupDeviceInfo* device);
/* A property of a device. SETUP_SPDRP_HARDWAREID: the ids, each NUL-terminated, then one more NUL.
 * A buffer too small (or none) fails with SETUP_ERROR_INSUFFICIENT_BUFFER and the size needed. */
CQ_EXPORT int SetupDiGetDeviceRegistryPropertyA(SetupDeviceSet set, SetupDeviceInfo* device,
                                                uint32_t property, uint32_t* dataType, uint8_t* buffer,
                                                uint32_t bufferSize, uint32_t* requiredSize);
/* Interface number index of class interfaceClass, among all devices of the set or those of one device;
 * SETUP_ERROR_NO_MORE_ITEMS past the last. */
CQ_EXPORT int SetupDiEnumDeviceInterfaces(SetupDeviceSet set, SetupDeviceInfo* device,
                                          const SetupGuid* interfaceClass, uint32_t index,
                                          SetupInterfaceData* interfaceData);
/* The path of an interface. Without a buffer (or with one too small): SETUP_ERROR_INSUFFICIENT_BUFFER and
 * the size needed. device (optional) receives the interface's device. */
CQ_EXPORT int SetupDiGetDeviceInterfaceDetailA(SetupDeviceSet set, SetupInterfaceData* interfaceData,
                                               SetupInterfaceDetail* detail, uint32_t detailSize,
                                               uint32_t* requiredSize, SetupDeviceInfo* device);
/* The calling thread's last error of this library. */
CQ_EXPORT uint32_t SetupGetLastError(void);

/* The same entry points as loaded by name. */
typedef SetupDeviceSet (*SetupDiGetClassDevsA_fn)(const SetupGuid*, const char*, void*, uint32_t);
typedef int (*SetupDiDestroyDeviceInfoList_fn)(SetupDeviceSet);
typedef int (*SetupDiEnumDeviceInfo_fn)(SetupDeviceSet, uint32_t, SetupDeviceInfo*);
typedef int (*SetupDiGetDeviceRegistryPropertyA_fn)(SetupDeviceSet, SetupDeviceInfo*, uint32_t, uint32_t*,
                                                    uint8_t*, uint32_t, uint32_t*);
typedef int (*SetupDiEnumDeviceInterfaces_fn)(SetupDeviceSet, SetupDeviceInfo*, const SetupGuid*, uint32_t,
                                              SetupInterfaceData*);
typedef int (*SetupDiGetDeviceInterfaceDetailA_fn)(SetupDeviceSet, SetupInterfaceData*, SetupInterfaceDetail*,
                                                   uint32_t, uint32_t*, SetupDeviceInfo*);
typedef uint32_t (*SetupGetLastError_fn)(void);

CQ_END_DECLS

#endif
