// What image memory shows: the sides of the presented document, rendered on their first use and kept
// while the document holds an image bank.
#pragma once
#include "device/deviceState.h"
#include "memory/memoryMap.h"

namespace cqsim {

MemoryLayout memoryLayoutOf(const DeviceState& s);
// The view a set-address arms (mode 64: the reduced view).
MemoryView memoryView(DeviceState& s, bool reduced);
// A side of a document (0 front, 1 back), rendered now if it was not yet.
std::shared_ptr<const SideLines> documentSide(DeviceState& s, DocumentRecord& d, int side);

} // namespace cqsim
