// What a library that serves classes needs for its four entry points (DllGetClassObject,
// DllCanUnloadNow, DllRegisterServer, DllUnregisterServer): each library lists its classes and calls
// these. No exception leaves them.
#pragma once
#include "com/registry.h"
#include "cqdef.h"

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

HResult serveClassObject(std::span<const ServedClass> classes, const Guid* clsid, const Guid* iid,
                         void** out) noexcept;
// kOk when no object of the library lives and no factory is locked, else kFalse.
HResult serveCanUnloadNow() noexcept;
// Registers the classes and the type library under the path of the library that holds this code.
HResult serveRegister(std::span<const ServedClass> classes, const ServedTypeLibrary* library) noexcept;
HResult serveUnregister(std::span<const ServedClass> classes, const ServedTypeLibrary* library) noexcept;

} // namespace com

// The four exported entry points of a library, over its classes and its type library (or null).
#define COM_SERVER_ENTRY_POINTS(classes, typeLibrary)                                                        \
    CQ_EXTERN_C CQ_EXPORT com::HResult DllGetClassObject(const com::Guid* clsid, const com::Guid* iid,       \
                                                         void** out) {                                       \
        return com::serveClassObject(classes, clsid, iid, out);                                              \
    }                                                                                                        \
    CQ_EXTERN_C CQ_EXPORT com::HResult DllCanUnloadNow() {                                                   \
        return com::serveCanUnloadNow();                                                                     \
    }                                                                                                        \
    CQ_EXTERN_C CQ_EXPORT com::HResult DllRegisterServer() {                                                 \
        return com::serveRegister(classes, typeLibrary);                                                     \
    }                                                                                                        \
    CQ_EXTERN_C CQ_EXPORT com::HResult DllUnregisterServer() {                                               \
        return com::serveUnregister(classes, typeLibrary);                                                   \
    }
