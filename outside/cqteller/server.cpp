// The control's library: the four entry points of a class library over its two classes, and the
// recording double's harness.
#include "com/server.h"
#include "cqteller/kesmar.h"

namespace cqteller {
com::ComPtr<com::Unknown> createReaderControl();
com::ComPtr<com::Unknown> createRecordingControl();
Harness& harnessState();
} // namespace cqteller

namespace {
const com::ServedClass kClasses[] = {
    {cqteller::kClassId, cqteller::kProgId, "Scanner control", &cqteller::createReaderControl},
    {cqteller::kRecordingClassId, cqteller::kRecordingProgId, "Recording double of the scanner control",
     &cqteller::createRecordingControl},
};
} // namespace

COM_SERVER_ENTRY_POINTS(kClasses, nullptr)

extern "C" __attribute__((visibility("default"))) cqteller::Harness* cqtellerHarness() {
    return &cqteller::harnessState();
}
