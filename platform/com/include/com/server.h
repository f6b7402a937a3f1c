// What a library that serves classes needs for its four entry points (DllGetClassObject,
// DllCanUnloadNow, DllRegisterServer, DllUnregisterServer): each library lists its classes and expands
// COM_SERVER_ENTRY_POINTS once. No exception leaves them.
#pragma once
#include "com/registry.h"

#include <span>

namespace com {

struct ServedClass {
    Guid clsid;
    const char* progId;
    const char* description;
    // A new object; an Error it raises fails the creation with that error's number.
    ComPtr<Unknown> (*create)();
};

struct ServedTypeLibrary {
    Guid libid;
    const char* version;
    const char* name;
    int locale;
};

// The class factories count in the counts of the library that serves the classes.
HResult serveClassObject(std::span<const ServedClass> classes, ModuleCounts& counts, const Guid* clsid,
                         const Guid* iid, void** out) noexcept;
// Registers the classes and the type library under the path of the library that holds `address`.
HResult serveRegister(std::span<const ServedClass> classes, const ServedTypeLibrary* library,
                      const void* address) noexcept;
HResult serveUnregister(std::span<const ServedClass> classes, const ServedTypeLibrary* library) noexcept;

} // namespace com

// The four exported entry points of a library, over its classes and its type library (or null).
// DllCanUnloadNow answers kOk when no object of the library lives and no factory of it is locked.
#define COM_SERVER_ENTRY_POINTS(classes, typeLibrary)                                                        \
    extern "C" __attribute__((visibility("default"))) com::HResult DllGetClassObject(                        \
        const com::Guid* clsid, const com::Guid* iid, void** out) {                                          \
        return com::serveClassObject(classes, com::moduleCounts(), clsid, iid, out);                         \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) com::HResult DllCanUnloadNow() {                       \
        return com::moduleCounts().objects == 0 && com::moduleCounts().locks == 0 ? com::kOk : com::kFalse;  \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) com::HResult DllRegisterServer() {                     \
        return com::serveRegister(classes, typeLibrary, reinterpret_cast<const void*>(&DllRegisterServer));  \
    }                                                                                                        \
    extern "C" __attribute__((visibility("default"))) com::HResult DllUnregisterServer() {                   \
        return com::serveUnregister(classes, typeLibrary);                                                   \
    }
