// A whole document, both sides at 200 dpi, through the processing threads' work: placement of the
// received lines, the cut to the document, the window binarised and G4-coded as the second image, the
// main image as JPEG, both files written, and the document's completion. Front and back run on a thread
// each, as the processing threads do. The reference is the feeder: 200 documents a minute.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "deviceInfo.h"
#include "dog.h"
#include "engineFlags.h"
#include "processingThread.h"
#include "sideGeometry.h"
#include "sideRecord.h"

#include "cqrecords.h"

namespace {

constexpr int kColumnBytes = 854, kLines = 1700; // 108 x 216 mm
constexpr int kDocumentRows = 780;                // the rest of the column is the dark track
constexpr size_t kSideBytes = size_t(kColumnBytes) * kLines;

struct Document {
    std::string folder;
    Queue* pool = nullptr;
    std::vector<uint8_t> lines = std::vector<uint8_t>(kSideBytes); // received scan lines of a side
    uint32_t number = 0;
    bool ready = false;

    Document() {
        char name[] = "/tmp/cqbench-doc-XXXXXX";
        if (!mkdtemp(name)) return;
        folder = name;
        // Paper with a slow pattern and a little sensor noise, blocks of print, then the dark track beyond
        // the document's edge.
        std::mt19937 rng(7);
        for (int line = 0; line < kLines; ++line)
            for (int px = 0; px < kColumnBytes; ++px) {
                int v = 200 + (line / 40 + px / 30) % 24 + int(rng() % 6);
                if ((line / 9 + px / 13) % 7 == 0 && (line % 9) < 3) v = 40 + int(rng() % 30);
                if (px >= kDocumentRows) v = int(rng() % 12);
                lines[size_t(line) * kColumnBytes + px] = uint8_t(v);
            }
        deviceInfo().capabilities = 0;
        engineFlags().runFlag = 1;
        if (dogListCreate() != 1) return;
        pool = queueCreate(0, 0);
        SideRecords& s = sideRecords();
        s.front = sideRecordCreate(kSideFront, "fr%04d", CQ_FORMAT_JPEG, pool);
        s.back = sideRecordCreate(kSideBack, "ba%04d", CQ_FORMAT_JPEG, pool);
        ready = s.front && s.back && prepare(*s.front, 1, "fr%04d", "fw%04d") &&
                prepare(*s.back, 8, "ba%04d", "bw%04d");
    }
    ~Document() {
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }

    bool prepare(SideRecord& r, int sideCode, const char* main, const char* second) {
        r.columnBytes = kColumnBytes;
        r.columnHeight = kColumnBytes;
        r.maximumLines = kLines;
        r.transferLines = kLines;
        r.flip = 1;
        r.placementMode = 1;
        ImageDescriptor& m = r.mainDescriptor;
        m.Format = CQ_FORMAT_JPEG;
        m.Quality = 75;
        m.Flags = 0x100; // cut to the document
        m.SideCode = uint8_t(sideCode);
        m.ResolutionX = m.ResolutionY = 200;
        setupSideGeometry(&r);
        if (!sideEnsurePlacementBuffer(&r)) return false;
        std::snprintf(r.mainFolder, sizeof r.mainFolder, "%s", folder.c_str());
        std::snprintf(r.mainPattern, sizeof r.mainPattern, "%s", main);
        std::snprintf(r.mainExtension, sizeof r.mainExtension, "jpg");
        r.mainAutoExtension = 1;
        std::snprintf(r.secondFolder, sizeof r.secondFolder, "%s", folder.c_str());
        std::snprintf(r.secondPattern, sizeof r.secondPattern, "%s", second);
        std::snprintf(r.secondExtension, sizeof r.secondExtension, "tif");
        r.secondAutoExtension = 1;
        ImageDescriptor& w = r.secondDescriptor;
        w.Format = CQ_FORMAT_TIFF_G4;
        w.BinarizeMethod = 1; // the library's default method and parameter
        w.BinarizeParameter = 30;
        w.ResolutionX = w.ResolutionY = 200;
        return true;
    }

    // One side of the current document, on the calling thread.
    void side(SideRecord& r) {
        r.mainDescriptor.DocNumber = number;
        r.mainDescriptor.Flags = 0x100;
        r.mainDescriptor.ResolutionX = r.mainDescriptor.ResolutionY = 200;
        r.secondDescriptor.ResolutionX = r.secondDescriptor.ResolutionY = 200;
        r.bytesPlaced = 0;
        computeSideOffsets(&r);
        r.complete = 0;
        const uint32_t block = uint32_t(r.transferBlock > 0 ? r.transferBlock : kColumnBytes * 64);
        for (size_t at = 0; at < kSideBytes && !r.complete; at += block)
            r.placement(&r, lines.data() + at, uint32_t(std::min<size_t>(block, kSideBytes - at)));
        r.complete = 1;
        finishSideImage(&r);
    }
};

Document& document() {
    static Document d;
    return d;
}

// The window binarised with the given method (1, the default: line average; 2: adaptive, the dearest).
void documentOurs(benchmark::State& st, int method, int parameter) {
    Document& d = document();
    if (!d.ready) {
        st.SkipWithError("no document set-up");
        return;
    }
    SideRecords& s = sideRecords();
    for (SideRecord* r : {s.front, s.back}) {
        r->secondDescriptor.BinarizeMethod = method;
        r->secondDescriptor.BinarizeParameter = parameter;
    }
    for (auto _ : st) {
        d.number = d.number % 50 + 1; // the files are replaced, not piled up
        if (!dogQueue(d.number, sideBits(kSideFront) | sideBits(kSideBack))) {
            st.SkipWithError("document not queued");
            break;
        }
        std::thread back([&] { d.side(*s.back); });
        d.side(*s.front);
        back.join();
    }
    const std::string probe = d.folder + "/fw0001.tif";
    if (!std::filesystem::exists(probe) || !std::filesystem::exists(d.folder + "/ba0001.jpg"))
        st.SkipWithError("the files were not written");
    if (dogCount() != 0) st.SkipWithError("a document did not complete");
    st.counters["documents_per_s"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
}

void Document_ours(benchmark::State& st) { documentOurs(st, 1, 30); }
void DocumentAdaptive_ours(benchmark::State& st) { documentOurs(st, 2, 20); }

// The feeder's pace, 200 documents a minute, as the time per document.
void Document_reference(benchmark::State& st) {
    for (auto _ : st) st.SetIterationTime(60.0 / 200.0);
    st.counters["documents_per_s"] = 200.0 / 60.0;
}

} // namespace

BENCHMARK(Document_ours)->Name("Document/ours")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Document_reference)->Name("Document/reference")->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(3);
BENCHMARK(DocumentAdaptive_ours)->Name("DocumentAdaptive/ours")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Document_reference)->Name("DocumentAdaptive/reference")->Unit(benchmark::kMicrosecond)->UseManualTime()->Iterations(3);
