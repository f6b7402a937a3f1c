#include "device/imageMemory.h"

namespace cqsim {

MemoryLayout memoryLayoutOf(const DeviceState& s) {
    uint32_t board = s.settings.device.identity.boardType;
    return MemoryLayout{board == 5 || board == 11 ? 2 : 1};
}

std::shared_ptr<const SideLines> documentSide(DeviceState& s, DocumentRecord& d, int side) {
    auto& cached = d.sides[side];
    if (cached) return cached;
    const DocumentEntry* e = s.entryOf(d);
    if (!e) return nullptr;
    cached = renderFlatSide(SideGeometry::of(*e, d.packet, side));
    return cached;
}

MemoryView memoryView(DeviceState& s, bool reduced) {
    MemoryView v;
    v.layout = memoryLayoutOf(s);
    v.reduced = reduced;
    if (DocumentRecord* d = s.document(s.flow.presented)) {
        v.document = d->number;
        v.front = documentSide(s, *d, 0);
        v.back = documentSide(s, *d, 1);
    }
    return v;
}

} // namespace cqsim
