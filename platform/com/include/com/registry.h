// The registration store and object creation. The store is an INI file, named by the setting
// CQ_COM_REGISTRY (by default cqscan/com-registry.ini in the user's configuration folder), with one
// section per class ("CLSID\{...}": ProgID, InprocServer32), per ProgID ("ProgID\name": CLSID) and per
// type library ("TypeLib\{...}": its version, name and library).
#pragma once
#include "com/dispatch.h"

#include <optional>
#include <string>
#include <vector>

namespace com {

struct ClassFactory : Unknown {
    using Base = Unknown;
    static constexpr Guid iid{0xa7c3a1b9, 0x2be2, 0x445e, {0x98, 0x9f, 0x9f, 0x10, 0x25, 0x3b, 0xf7, 0xe2}};
    virtual HResult createInstance(Unknown* outer, const Guid& iid, void** out) = 0;
    virtual HResult lockServer(bool lock) = 0;
};

// The entry point by which a library hands out its class factories.
using GetClassObjectEntry = HResult (*)(const Guid* clsid, const Guid* iid, void** out);

namespace registry {

std::string storePath();
bool registerClass(const Guid& clsid, std::string_view progId, std::string_view description,
                   std::string_view modulePath);
bool unregisterClass(const Guid& clsid, std::string_view progId);
bool registerTypeLibrary(const Guid& libid, std::string_view version, std::string_view name, int locale,
                         std::string_view modulePath);
bool unregisterTypeLibrary(const Guid& libid, std::string_view version);
std::optional<Guid> classOfProgId(std::string_view progId);
std::optional<std::string> serverOf(const Guid& clsid);

struct RegisteredClass {
    Guid clsid;
    std::string progId;
    std::string description;
    std::string server; // the library's path
};
// The classes of the store with a library, in the store's order.
std::vector<RegisteredClass> registeredClasses();

// Loads the library at path (made absolute; it stays loaded) and calls its DllRegisterServer or
// DllUnregisterServer: that entry point's result, kClassNotAvailable when the library does not load or
// lacks it.
HResult registerLibrary(std::string_view path);
HResult unregisterLibrary(std::string_view path);

} // namespace registry

// A new object of a registered class: its library (an absolute path, loaded once and kept) gives the
// class factory through DllGetClassObject. kClassNotRegistered when the store does not know the class.
HResult createInstance(const Guid& clsid, const Guid& iid, void** out);
// The same by ProgID, or by the class identifier in braces.
HResult createInstance(std::string_view progId, const Guid& iid, void** out);
// The language's CreateObject: Error 429 when the object cannot be made.
ComPtr<Dispatch> createObject(std::string_view progId);

} // namespace com
