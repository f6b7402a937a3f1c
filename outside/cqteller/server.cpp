// The stand-in control's library: the four entry points of a class library, and the harness.
#include "cqdef.h"
#include "com/server.h"
#include "cqteller/kesmar.h"

namespace cqteller {
com::ComPtr<com::Unknown> createControl();
Harness& harnessState();
} // namespace cqteller

namespace {
const com::ServedClass kClasses[] = {
    {cqteller::kClassId, cqteller::kProgId, "Stand-in of the outside scanner control", &cqteller::createControl},
};
} // namespace

CQ_EXTERN_C CQ_EXPORT com::HResult DllGetClassObject(const com::Guid* clsid, const com::Guid* iid, void** out) {
    return com::serveClassObject(kClasses, clsid, iid, out);
}

CQ_EXTERN_C CQ_EXPORT com::HResult DllCanUnloadNow() {
    return com::serveCanUnloadNow();
}

CQ_EXTERN_C CQ_EXPORT com::HResult DllRegisterServer() {
    return com::serveRegister(kClasses, nullptr);
}

CQ_EXTERN_C CQ_EXPORT com::HResult DllUnregisterServer() {
    return com::serveUnregister(kClasses, nullptr);
}

CQ_EXTERN_C CQ_EXPORT cqteller::Harness* cqtellerHarness() {
    return &cqteller::harnessState();
}
