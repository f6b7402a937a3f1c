#include "device/deviceState.h"

namespace cqsim {

const char* stageName(Stage s) {
    static const char* names[kStageCount] = {"fed", "codeline", "deco", "endorse", "images", "pocket"};
    return names[int(s)];
}

int DeviceState::feederDocuments() const {
    if (!flow.stack) return 0;
    int n = 0;
    for (size_t index : flow.feeder)
        if (flow.stack->docs[index].kind == DocumentEntry::Kind::Document) ++n;
    return n;
}

DocumentRecord* DeviceState::document(int number) {
    if (number < 1 || size_t(number) > documents.size()) return nullptr;
    return &documents[size_t(number) - 1];
}

const DocumentRecord* DeviceState::document(int number) const {
    if (number < 1 || size_t(number) > documents.size()) return nullptr;
    return &documents[size_t(number) - 1];
}

const DocumentEntry* DeviceState::entryOf(const DocumentRecord& d) const {
    if (!d.stack || d.stackIndex >= d.stack->docs.size()) return nullptr;
    return &d.stack->docs[d.stackIndex];
}

} // namespace cqsim
