// What a library that serves classes needs for its four entry points (DllGetClassObject,
// DllCanUnloadNow, DllRegisterServer, DllUnregisterServer): each library lists its classes and calls
// these. No exception leaves them.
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

HResult serveClassObject(std::span<const ServedClass> classes, const Guid* clsid, const Guid* iid,
                         void** out) noexcept;
// kOk when no object of the library lives and no factory is locked, else kFalse.
HResult serveCanUnloadNow() noexcept;
// Registers the classes and the type library under the path of the library that holds this code.
HResult serveRegister(std::span<const ServedClass> classes, const ServedTypeLibrary* library) noexcept;
HResult serveUnregister(std::span<const ServedClass> classes, const ServedTypeLibrary* library) noexcept;

} // namespace com
