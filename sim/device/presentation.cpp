// Which document image memory shows, the two image banks, and the document each query refers to.
//
// The host uses the same addresses for every document; the set-address modes tell the device which one it
// wants. Presenting a document frees the bank of the one presented before it; a document past its images
// stage that is not presented holds the other bank.
#include "device/documentFlow.h"

namespace cqsim {

bool DocumentFlow::bankFree() const {
    int held = 0;
    for (const auto& d : s_.documents)
        if (d.holdsBank) ++held;
    return held < 2;
}

void DocumentFlow::present(DocumentRecord& d) {
    auto& f = s_.flow;
    if (f.presented == d.number) return;
    if (DocumentRecord* before = s_.document(f.presented)) {
        before->presented = false;
        before->holdsBank = false; // its bank is free
    }
    // Pictures of documents no bank holds any more go (a transfer in progress keeps its own).
    for (auto& other : s_.documents)
        if (!other.holdsBank && &other != &d) {
            other.sides[0].reset();
            other.sides[1].reset();
            other.band.reset();
        }
    f.presented = d.number;
    d.presented = true;
    d.holdsBank = true;
    ++d.presentations;
}

// IMAGE_DECO_READY clears at the document's first image set-address; on camera models, whose host reads
// the band in every cycle the bit is shown, once its band was read to the end.
void DocumentFlow::updateDecoTaken(DocumentRecord& d) const {
    bool camera = s_.settings.device.identity.capabilities & kCapOcrCamera;
    if (d.stageAt[size_t(Stage::Deco)] && (camera ? d.bandRead : d.imageAddressSeen)) d.decoTaken = true;
}

int DocumentFlow::setAddress(int mode, uint64_t now) {
    auto& f = s_.flow;
    if (mode == 1 || mode == 2) {
        for (auto& d : s_.documents) {
            if (!d.deco || d.imagesTaken || d.silent || d.badge) continue;
            present(d);
            if (d.images) d.imagesTaken = true;
            d.imageAddressSeen = true;
            updateDecoTaken(d);
            return d.number;
        }
        return 0;
    }
    if (mode == 3) {
        DocumentRecord* d = s_.document(f.presented);
        if (!d) return 0;
        if (d->images) d->imagesTaken = true;
        d->imageAddressSeen = true;
        updateDecoTaken(*d);
        return d->number;
    }
    if (mode == 128) {
        for (int n : f.track) {
            DocumentRecord* d = s_.document(n);
            if (!d || !d->packet.touchAndGo() || d->released || !d->images) continue;
            d->released = true;
            if (d->hold == Hold::TouchAndGo) release(*d, now);
            return n;
        }
    }
    return 0;
}

int DocumentFlow::windowPresent(uint64_t) {
    for (auto& d : s_.documents) {
        if (!d.deco || d.presented || d.silent || d.badge || d.decoTaken) continue;
        present(d);
        return d.number;
    }
    return 0;
}

int DocumentFlow::codeLineDocument() const {
    for (const auto& d : s_.documents) {
        if (d.codeLineReady && !d.codeLineRead) return d.number;
        if (d.badgeReady && !d.badgeRead) return d.number;
    }
    return 0;
}

int DocumentFlow::areaDocument() const {
    if (int n = codeLineDocument()) return n;
    if (s_.memory.codeLineDocument) return s_.memory.codeLineDocument;
    for (auto it = s_.documents.rbegin(); it != s_.documents.rend(); ++it)
        if (!it->badge) return it->number; // no code line yet: the newest document
    return 0;
}

int DocumentFlow::lengthDocument() const {
    for (const auto& d : s_.documents)
        if (d.images && !d.imagesTaken && !d.silent) return d.number;
    if (s_.flow.presented) return s_.flow.presented;
    for (auto it = s_.documents.rbegin(); it != s_.documents.rend(); ++it)
        if (it->deco) return it->number;
    return 0;
}

int DocumentFlow::bandDocument() const {
    for (const auto& d : s_.documents)
        if (d.deco && !d.decoTaken && !d.bandRead) return d.number;
    return 0;
}

void DocumentFlow::codeLineRead(int number) {
    if (DocumentRecord* d = s_.document(number)) {
        if (!d->codeLineRead) ++s_.codeLinesRead;
        d->codeLineRead = true;
    }
}

void DocumentFlow::badgeRead(int number) {
    if (DocumentRecord* d = s_.document(number)) d->badgeRead = true;
}

void DocumentFlow::bandRead(int number) {
    if (DocumentRecord* d = s_.document(number)) {
        d->bandRead = true;
        d->band.reset();
        updateDecoTaken(*d);
    }
}

} // namespace cqsim
