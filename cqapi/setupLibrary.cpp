// Every call into the device-setup library.
#include "setupLibrary.h"
#include "apiError.h"
#include "trace.h"

#include "plat/module.h"
#include "plat/settings.h"

#include <dlfcn.h>
#include <vector>

namespace cqapi::setup {
namespace {

// Loads the device-setup library at run time, binds its functions and walks the present devices,
// handing each hardware-id property to a callback. One shared SetupLibrary holds the module and
// its entry points; load must succeed before forEachPresentDevice can list anything, and unload
// clears it all again. These limits bound the walk and the buffer sizes, whatever the library
// reports. No lock guards the shared record here.
constexpr int kMaxQueries = 8;              // size queries per device
constexpr uint32_t kMaxProperty = 1u << 20; // bytes
constexpr uint32_t kMaxDevices = 65536;

using DestroyFn = SetupDiDestroyDeviceInfoList_fn;
using GetClassDevsFn = SetupDiGetClassDevsA_fn;
using EnumFn = SetupDiEnumDeviceInfo_fn;
using PropertyFn = SetupDiGetDeviceRegistryPropertyA_fn;
using LastErrorFn = SetupGetLastError_fn;

struct SetupLibrary {
    void* module = nullptr;
    DestroyFn destroy = nullptr;
    GetClassDevsFn getClassDevs = nullptr;
    EnumFn enumDevice = nullptr;
    PropertyFn property = nullptr;
    LastErrorFn lastError = nullptr;
};

SetupLibrary& lib() {
    static auto* l = new SetupLibrary;
    return *l;
}

// Clears the old dlerror text first, so a failure reports its own cause. Once complete is false,
// further missing names are neither recorded nor traced, which keeps the first error.
template <class Fn> Fn bind(void* module, const char* name, bool& complete) {
    ::dlerror();
    void* entry = plat::moduleSymbol(module, name);
    if (!entry && complete) {
        const char* why = ::dlerror();
        setApiError(kErrorProcedureNotFound, why ? why : "");
        traceApiError(std::string("GetProcAddress(") + name + ")");
        complete = false;
    }
    return reinterpret_cast<Fn>(entry);
}

bool invalid(CqDevInfoSet set) {
    return !set || set == reinterpret_cast<CqDevInfoSet>(intptr_t(-1));
}

} // namespace

bool loaded() {
    return lib().module != nullptr;
}

bool load() {
    SetupLibrary& l = lib();
    if (l.module) return true;
    traceLine(kTraceDevices, "Enum Device INIT");
    std::string name = plat::setting("CQ_SETUPAPI_NAME", "setupapi.dll");
    void* module = plat::loadModule(name);
    bool complete = module != nullptr;
    if (!module) {
        setApiError(kErrorModuleNotFound, plat::lastModuleError());
        traceApiError("LoadLibrary(" + name + ")");
    } else {
        l.destroy = bind<DestroyFn>(module, "SetupDiDestroyDeviceInfoList", complete);
        l.getClassDevs = bind<GetClassDevsFn>(module, "SetupDiGetClassDevsA", complete);
        l.enumDevice = bind<EnumFn>(module, "SetupDiEnumDeviceInfo", complete);
        l.property = bind<PropertyFn>(module, "SetupDiGetDeviceRegistryPropertyA", complete);
        // Optional, so it bypasses bind and its absence leaves complete unchanged.
        l.lastError = reinterpret_cast<LastErrorFn>(plat::moduleSymbol(module, "SetupGetLastError"));
    }
    if (!complete) {
        traceLine(kTraceDevices, "Enum Device KO!");
        if (module) plat::freeModule(module);
        // Drops pointers into the module that has just been freed.
        l = SetupLibrary{};
        return false;
    }
    // Set last, so loaded turns true only once the four required entries are bound.
    l.module = module;
    traceLine(kTraceDevices, "Enum Device DONE!");
    return true;
}

void unload() {
    SetupLibrary& l = lib();
    if (l.module) plat::freeModule(l.module);
    l = SetupLibrary{};
}

bool forEachPresentDevice(const std::function<void(const char* ids, size_t size)>& visit) {
    SetupLibrary& l = lib();
    if (!l.module) return false;
    CqDevInfoSet set = l.getClassDevs(nullptr, nullptr, nullptr, kPresent | kAllClasses);
    if (invalid(set)) return false;
    bool walkOk = true;
    for (uint32_t index = 0;; ++index) {
        if (index >= kMaxDevices) {
            // Reaching the bound counts as a failed walk, though the devices before it have been
            // visited.
            walkOk = false;
            break;
        }
        CqDevInfoData data{};
        data.size = sizeof data;
        if (!l.enumDevice(set, index, &data)) {
            if (l.lastError && l.lastError() != kErrorNoMoreItems) walkOk = false;
            break;
        }
        std::vector<uint8_t> buffer;
        uint32_t type = 0, required = 0;
        // The first query passes no buffer and only asks for the size.
        int ok = l.property(set, &data, kHardwareIdProperty, &type, nullptr, 0, &required);
        for (int query = 0; !ok && query < kMaxQueries; ++query) {
            bool tooSmall =
                l.lastError ? l.lastError() == kErrorInsufficientBuffer : required > buffer.size();
            if (!tooSmall || required == 0 || required > kMaxProperty) break;
            // Twice the reported size leaves room for growth: 40 required gives 80 zeroed bytes. A
            // need that grows further is met by another round, up to kMaxQueries.
            buffer.assign(size_t(required) * 2, 0);
            ok = l.property(set, &data, kHardwareIdProperty, &type, buffer.data(), uint32_t(buffer.size()),
                            &required);
        }
        // visit gets the whole buffer's size, zero padding included. A device whose property
        // cannot be read is skipped without making the walk fail.
        if (ok && !buffer.empty()) visit(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    }
    l.destroy(set);
    return walkOk;
}

} // namespace cqapi::setup
