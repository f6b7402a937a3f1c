// What image memory shows: the sides of the presented document, made on their first use and kept while
// the document holds an image bank, in the mode the document's packet asks for.
#pragma once
#include "device/deviceState.h"
#include "memory/memoryMap.h"

namespace cqsim {

MemoryLayout memoryLayoutOf(const DeviceState& s);
// The view a set-address of the mode arms (mode 64: the reduced view); moves the area-0 latch of
// configuration 1 first.
MemoryView memoryView(DeviceState& s, int mode);
// A full read of area 0 (the latch then moves to the back at the next set-address).
void noteAreaZeroRead(DeviceState& s, const MemorySource& source);
// A side of a document (0 front, 1 back), made now if it was not yet.
SideImagePtr documentSide(DeviceState& s, DocumentRecord& d, int side);
// The OCR band of a document, made now if it was not yet.
std::shared_ptr<const BandData> documentBand(DeviceState& s, DocumentRecord& d);
// The magnetic waveform of a document, made now if it was not yet (made: whether it was); none for a
// document without one (Waveform=none, or a generated waveform of a font other than CMC7).
std::shared_ptr<const Waveform> documentWaveform(DeviceState& s, DocumentRecord& d, bool* made = nullptr);

} // namespace cqsim
