/*
 * Does the work behind the entry points of a library of COM classes: handing out a factory for a
 * class id, and writing or removing the registration entries. serveClassObject picks the
 * ServedClass and wraps it in a Factory, whose createInstance makes the object and asks it for the
 * wanted interface. Factories add to the library's ModuleCounts while they live. Exceptions thrown
 * while creating or registering are turned into HResults, because the caller may sit in another
 * library.
 */
#include "com/server.h"

#include "com/error.h"
#include "plat/msgbox.h"

#include <cstdlib>
#include <dlfcn.h>
#include <new>

namespace com {
namespace {

// A factory lives in this runtime's code, but counts as an object of the library whose classes it
// serves: that library's code is what it calls.
class Factory final : public Object<ClassFactory> {
  public:
    // Both are kept by reference, so the class table and the counts must outlive the factory.
    Factory(const ServedClass& c, ModuleCounts& counts) : class_(c), counts_(counts) { ++counts_.objects; }
    ~Factory() override { --counts_.objects; }

    HResult createInstance(Unknown* outer, const Guid& iid, void** out) override {
        if (!out) return kPointer;
        *out = nullptr;
        if (outer) return kNoAggregation;
        try {
            ComPtr<Unknown> object = class_.create();
            if (!object) return kFail;
            // A successful queryInterface adds the caller's own reference; the local one is
            // dropped on return, whatever the answer.
            return object->queryInterface(iid, out);
        } catch (const Error& e) {
            std::string line = std::string("E\tcreateInstance\t") + class_.progId + ": " +
                               std::to_string(e.number()) + " " + e.description();
            plat::trace(line.c_str());
            // The error number travels inside the HResult, so createObject can raise the class's
            // own number again.
            return hresultOf(e.number());
        } catch (const std::bad_alloc&) {
            return kOutOfMemory;
        } catch (...) {
            return kUnexpected;
        }
    }

    HResult lockServer(bool lock) override {
        counts_.locks += lock ? 1 : -1;
        return kOk;
    }

  private:
    const ServedClass& class_;
    ModuleCounts& counts_;
};

std::string modulePathOf(const void* address) {
    Dl_info info{};
    if (!address || !::dladdr(address, &info) || !info.dli_fname) return {};
    char resolved[4096];
    // dladdr may give the name as it was passed to dlopen, perhaps a relative one. realpath makes
    // it absolute, as loadServer demands; if that fails, the name is kept as it is.
    return ::realpath(info.dli_fname, resolved) ? std::string(resolved) : std::string(info.dli_fname);
}

} // namespace

HResult serveClassObject(std::span<const ServedClass> classes, ModuleCounts& counts, const Guid* clsid,
                         const Guid* iid, void** out) noexcept {
    if (!out) return kPointer;
    *out = nullptr;
    if (!clsid || !iid) return kPointer;
    try {
        for (const ServedClass& c : classes)
            if (c.clsid == *clsid) return make<Factory>(c, counts)->queryInterface(*iid, out);
        return kClassNotAvailable;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) {
        return kUnexpected;
    }
}

HResult serveRegister(std::span<const ServedClass> classes, const ServedTypeLibrary* library,
                      const void* address) noexcept {
    try {
        // The address must lie in the library to be registered, since the file path is found from
        // it.
        std::string path = modulePathOf(address);
        if (path.empty()) return kRegistrationFailed;
        // Stops at the first failure; entries written until then stay in the store.
        for (const ServedClass& c : classes)
            if (!registry::registerClass(c.clsid, c.progId, c.description, path)) return kRegistrationFailed;
        if (library && !registry::registerTypeLibrary(library->libid, library->version, library->name,
                                                      library->locale, path))
            return kRegistrationFailed;
        return kOk;
    } catch (...) {
        return kRegistrationFailed;
    }
}

HResult serveUnregister(std::span<const ServedClass> classes, const ServedTypeLibrary* library) noexcept {
    try {
        for (const ServedClass& c : classes)
            if (!registry::unregisterClass(c.clsid, c.progId)) return kRegistrationFailed;
        if (library && !registry::unregisterTypeLibrary(library->libid, library->version))
            return kRegistrationFailed;
        return kOk;
    } catch (...) {
        return kRegistrationFailed;
    }
}

} // namespace com
