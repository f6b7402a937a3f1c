/*
 * Makes what a document shows to the device (side images, OCR band and waveform) on first use and
 * keeps it in the document's record. A memory view then joins the sides of the presented document
 * with the settings of its scan packet. The view and the note of a finished read share the latch
 * in the device state, which decides whether area 0 shows the front or the back.
 */
#include "device/imageMemory.h"
#include "synth/barcodes.h"
#include "synth/codeLineGlyphs.h"
#include "synth/patterns.h"

namespace cqsim {

MemoryLayout memoryLayoutOf(const DeviceState& s) {
    uint32_t board = s.settings.device.identity.boardType;
    return MemoryLayout{board == 5 || board == 11 ? 2 : 1};
}

namespace {

// What varies from document to document in what the simulator draws comes from this.
uint32_t documentSeed(const DocumentRecord& d) {
    // The same stack seed and document number give the same drawing again: seed 3 and document 5
    // make 3 * 7919 + 5 = 23762.
    return (d.stack ? d.stack->seed : 1) * 7919u + uint32_t(d.number);
}

// The front with what is printed on it: the code line and the barcodes (the stack reader said which of
// these cannot be drawn).
RasterPtr printedFront(RasterPtr picture, const DocumentEntry& e) {
    if (codeLineLayout(e, picture->width, picture->height, picture->dpi).left.empty() && e.barcodes.empty())
        return picture;
    // The printing goes on a copy, because a picture from a file is the stack's own raster and
    // other documents may show it too.
    auto printed = std::make_shared<Raster>(*picture);
    drawCodeLine(*printed, e);
    for (const Barcode& b : e.barcodes) {
        std::string error;
        if (!b.text.empty()) drawBarcode(*printed, b, e.moduleColumns, uint8_t(e.ink), error);
    }
    return printed;
}

} // namespace

SideImagePtr documentSide(DeviceState& s, DocumentRecord& d, int side) {
    auto& cached = d.sides[side];
    // A side is drawn once, so later reads of the same document see the same pixels. Without an
    // entry nothing is cached and the result is null.
    if (cached) return cached;
    const DocumentEntry* e = s.entryOf(d);
    if (!e) return nullptr;
    auto image = std::make_shared<SideImage>();
    const Picture& p = side == 0 ? e->front : e->back;
    // A file picture whose raster is missing falls through to the last branch and gets a generated
    // picture.
    if (p.kind == Picture::Kind::File && p.raster) {
        image->picture = p.raster;
    } else if (p.kind == Picture::Kind::None) {
        DocumentEntry blank = *e; // a side without a picture is blank paper
        blank.pattern = DocumentEntry::Pattern::Flat;
        image->picture = std::make_shared<Raster>(generatedPicture(blank, d.number, side, documentSeed(d)));
    } else {
        image->picture = std::make_shared<Raster>(generatedPicture(*e, d.number, side, documentSeed(d)));
    }
    // A front without a picture stays blank: neither code line nor barcodes are printed on it.
    if (side == 0 && p.kind != Picture::Kind::None) image->picture = printedFront(image->picture, *e);
    image->front = side == 0;
    image->leadInMM = e->leadInMM;
    image->liftMM = e->liftMM;
    image->track = uint8_t(e->track);
    cached = image;
    return cached;
}

std::shared_ptr<const BandData> documentBand(DeviceState& s, DocumentRecord& d) {
    if (!d.band)
        d.band =
            std::make_shared<DocumentBand>(documentSide(s, d, 0), CalibrationData(s.settings.calibration));
    return d.band;
}

std::shared_ptr<const Waveform> documentWaveform(DeviceState& s, DocumentRecord& d, bool* made) {
    if (made) *made = false;
    // Only the call that builds the waveform sets made; one served from the record leaves it
    // false, as does a document that has none.
    if (d.waveform || d.badge) return d.waveform;
    const DocumentEntry* e = s.entryOf(d);
    if (!e) return nullptr;
    const WaveformEntry& w = e->waveform;
    if (w.kind == WaveformEntry::Kind::File && w.samples) {
        d.waveform = std::make_shared<const Waveform>(loadedWaveform(*w.samples));
    } else if (w.kind == WaveformEntry::Kind::Generated && e->font == DocumentEntry::Font::CMC7) {
        d.waveform =
            std::make_shared<const Waveform>(cmc7Waveform(e->codeLine, w.fault, w.faultAt, documentSeed(d)));
    } else {
        return nullptr;
    }
    if (made) *made = true;
    return d.waveform;
}

MemoryView memoryView(DeviceState& s, int mode) {
    MemoryView v;
    v.layout = memoryLayoutOf(s);
    v.reduced = mode == 64;
    DocumentRecord* d = s.document(s.flow.presented);
    // With no document presented, or a badge, the view carries only layout and reduced.
    if (!d || d->badge) return v;
    const ScanPacket& p = d->packet;
    const auto& caps = s.settings.device.identity.capabilities;
    v.document = d->number;
    v.legacy = p.legacyLights();
    // The camera capability selects calibration data; without it, the packet's grey field sets
    // packed instead.
    if (caps & kCapOcrCamera)
        v.camera = std::make_shared<CalibrationData>(s.settings.calibration);
    else
        v.packed = p.grey != 0;
    v.seam416 = s.settings.device.seam416;
    for (int side = 0; side < 2; ++side) {
        SideView& sv = v.sides[side];
        sv.image = documentSide(s, *d, side);
        sv.lineBytes = p.lineBytes(side);
        int lpi = ScanPacket::linesPerInch(p.resolution[side]);
        // A resolution or factor that yields 0 falls back to 200, so neither density is ever zero.
        sv.linesPerInch = lpi ? lpi : 200;
        sv.pixelsPerInch = p.factor[side] ? p.factor[side] : 200;
        sv.light = v.legacy ? 0 : std::min(p.light(side), 2);
        sv.step = p.resolution[side] == 100 || p.resolution[side] == 127 ? 2 : 1;
    }
    // Configuration 1: area 0 shows the front, then (after a full read of it) the back.
    auto& latch = s.memory.latch;
    // The first view of another document restarts the latch. A front without a picture starts it
    // on the back at once.
    if (latch.document != d->number) {
        const DocumentEntry* e = s.entryOf(*d);
        latch = {d->number, e && e->front.kind == Picture::Kind::None, false};
    } else if (mode != 64 && latch.frontRead && !latch.back) {
        latch.back = true;
    }
    v.areaZeroSide = latch.back ? 1 : 0;
    return v;
}

void noteAreaZeroRead(DeviceState& s, const MemorySource& source) {
    const MemoryView& v = source.view();
    auto& latch = s.memory.latch;
    // Comparing documents drops a read that ends after the latch has moved on to another document,
    // which would otherwise turn that one to its back unread.
    if (v.layout.configuration != 1 || v.reduced || v.legacy || !v.document || latch.document != v.document)
        return;
    // How much was read is not checked here, so the call belongs after a full read of the front.
    if (regionOf(source.address(), v.layout) == MemoryRegion::FrontArea && !latch.back)
        latch.frontRead = true;
}

} // namespace cqsim
