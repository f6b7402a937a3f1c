// The stand-in control's library: the four entry points of a class library, and the harness.
#include "com/server.h"
#include "cqdef.h"
#include "cqteller/kesmar.h"

namespace cqteller {
com::ComPtr<com::Unknown> createControl();
Harness& harnessState();
} // namespace cqteller

namespace {
const com::ServedClass kClasses[] = {
    {cqteller::kClassId, cqteller::kProgId, "Stand-in of the outside scanner control",
     &cqteller::createControl},
};
} // namespace

COM_SERVER_ENTRY_POINTS(kClasses, nullptr)

CQ_EXTERN_C CQ_EXPORT cqteller::Harness* cqtellerHarness() {
    return &cqteller::harnessState();
}
