// The component library's entry points.
#include "com/server.h"
#include "comunica.h"
#include "cqdef.h"

namespace {

const com::ServedClass kClasses[] = {
    {cqctl::kClassId, cqctl::kProgId, "Lectora de cheques", &cqctl::Comunica::create},
};
const com::ServedTypeLibrary kTypeLibrary{cqctl::kLibraryId, "1.0", "cqctl", 1033};

} // namespace

CQ_EXTERN_C CQ_EXPORT com::HResult DllGetClassObject(const com::Guid* clsid, const com::Guid* iid, void** out) {
    return com::serveClassObject(kClasses, clsid, iid, out);
}

CQ_EXTERN_C CQ_EXPORT com::HResult DllCanUnloadNow() {
    return com::serveCanUnloadNow();
}

CQ_EXTERN_C CQ_EXPORT com::HResult DllRegisterServer() {
    return com::serveRegister(kClasses, &kTypeLibrary);
}

CQ_EXTERN_C CQ_EXPORT com::HResult DllUnregisterServer() {
    return com::serveUnregister(kClasses, &kTypeLibrary);
}
