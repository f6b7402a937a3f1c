#include "device/deviceState.h"

namespace cqsim {

int DeviceState::feederDocuments() const {
    if (!flow.stack) return 0;
    int n = 0;
    for (size_t index : flow.feeder)
        if (flow.stack->docs[index].kind == DocumentEntry::Kind::Document) ++n;
    return n;
}

} // namespace cqsim
