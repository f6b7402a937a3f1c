#include "com/server.h"

#include "com/error.h"
#include "plat/module.h"
#include "plat/msgbox.h"

#include <new>

namespace com {

std::atomic<long>& liveObjects() {
    static std::atomic<long> count{0};
    return count;
}

std::atomic<long>& serverLocks() {
    static std::atomic<long> count{0};
    return count;
}

namespace {

class Factory final : public Object<ClassFactory> {
  public:
    explicit Factory(const ServedClass& c) : class_(c) {}

    HResult createInstance(Unknown* outer, const Guid& iid, void** out) override {
        if (!out) return kPointer;
        *out = nullptr;
        if (outer) return kNoAggregation;
        try {
            ComPtr<Unknown> object = class_.create();
            if (!object) return kFail;
            return object->queryInterface(iid, out);
        } catch (const Error& e) {
            std::string line = std::string("E\tcreateInstance\t") + class_.progId + ": " +
                               std::to_string(e.number()) + " " + e.description();
            plat::trace(line.c_str());
            return hresultOf(e.number());
        } catch (const std::bad_alloc&) {
            return kOutOfMemory;
        } catch (...) {
            return kUnexpected;
        }
    }

    HResult lockServer(bool lock) override {
        serverLocks() += lock ? 1 : -1;
        return kOk;
    }

  private:
    const ServedClass& class_;
};

} // namespace

HResult serveClassObject(std::span<const ServedClass> classes, const Guid* clsid, const Guid* iid,
                         void** out) noexcept {
    if (!out) return kPointer;
    *out = nullptr;
    if (!clsid || !iid) return kPointer;
    try {
        for (const ServedClass& c : classes)
            if (c.clsid == *clsid) return make<Factory>(c)->queryInterface(*iid, out);
        return kClassNotAvailable;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (...) {
        return kUnexpected;
    }
}

HResult serveCanUnloadNow() noexcept {
    return liveObjects() == 0 && serverLocks() == 0 ? kOk : kFalse;
}

HResult serveRegister(std::span<const ServedClass> classes, const ServedTypeLibrary* library) noexcept {
    try {
        std::string path = plat::ownModulePath();
        if (path.empty()) return kRegistrationFailed;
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
