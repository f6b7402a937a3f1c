// Batches through the device library as an application loads it, against the simulated scanner: the
// order of the callbacks, the end of a batch, faults on the track and the run controls.
#include "simFixture.h"

#include "cqcallbacks.h"
#include "cqpoll.h"
#include "cqrecords.h"
#include "cqrun.h"
#include "cqscan.h"
#include "cqstatus.h"
#include "cqsettings.h"
#include "plat/module.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What the callbacks saw, in order: "start <doc>", "code <line>", "image <doc> <side>", "done <doc>",
// "empty <n>", "all <doc>", "error <code>", "badge <1>|<2>|<3>".
struct Events {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> seen;
    void add(std::string e) {
        std::lock_guard lock(m);
        seen.push_back(std::move(e));
        cv.notify_all();
    }
    // Waits until an event starting with prefix arrives; false after the wait.
    bool waitFor(const std::string& prefix, int ms = 30000) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            for (const auto& e : seen)
                if (e.rfind(prefix, 0) == 0) return true;
            return false;
        });
    }
    // Waits until n events start with prefix; false after the wait.
    bool waitCount(const std::string& prefix, int n, int ms = 30000) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::milliseconds(ms), [&] {
            int k = 0;
            for (const auto& e : seen) k += e.rfind(prefix, 0) == 0;
            return k >= n;
        });
    }
    std::vector<std::string> snapshot() {
        std::lock_guard lock(m);
        return seen;
    }
    int count(const std::string& prefix) {
        int n = 0;
        for (const auto& e : snapshot()) n += e.rfind(prefix, 0) == 0;
        return n;
    }
    // The events that start with prefix, in order.
    std::vector<std::string> of(const std::string& prefix) {
        std::vector<std::string> v;
        for (const auto& e : snapshot())
            if (e.rfind(prefix, 0) == 0) v.push_back(e);
        return v;
    }
};
Events events;

// Fields of the descriptors and records as the callbacks saw them, under events.m.
struct ImageSeen {
    uint32_t doc;
    int side, format, resX, resY, width, height;
    uint32_t size;
    bool data;
    std::string path, codeLine;
    int64_t recordDoc; // -1 without a record
};
struct DoneSeen {
    uint32_t doc;
    std::string codeLine;
    int64_t mainDoc[3], mainSide[3]; // -1 for a null descriptor
    bool second[3];
    std::string mainPath[3];
};
std::vector<ImageSeen> imagesSeen;
std::vector<DoneSeen> donesSeen;

int imageStored(ImageDescriptor* d) {
    ImageSeen s{d->DocNumber, d->SideCode, d->Format, d->ResolutionX, d->ResolutionY, d->Width, d->Height,
                d->Size, d->Data != nullptr, d->Path ? d->Path : "", d->CodeLine ? d->CodeLine : "",
                d->Document ? int64_t(d->Document->DocNumber) : -1};
    {
        std::lock_guard lock(events.m);
        imagesSeen.push_back(s);
    }
    events.add("image " + std::to_string(d->DocNumber) + " " + std::to_string(d->SideCode));
    return 1;
}

int documentDone(DocumentRecord* r) {
    DoneSeen s{r->DocNumber, std::string(r->CodeLine, strnlen(r->CodeLine, sizeof r->CodeLine)), {}, {}, {}, {}};
    for (int p = 0; p < 3; ++p) {
        s.mainDoc[p] = r->Main[p] ? int64_t(r->Main[p]->DocNumber) : -1;
        s.mainSide[p] = r->Main[p] ? int64_t(r->Main[p]->SideCode) : -1;
        s.mainPath[p] = r->Main[p] && r->Main[p]->Path ? r->Main[p]->Path : "";
        s.second[p] = r->Second[p] != nullptr;
    }
    {
        std::lock_guard lock(events.m);
        donesSeen.push_back(s);
    }
    events.add("done " + std::to_string(r->DocNumber));
    return 1;
}

// The width, height and bits per pixel in a BMP file's header, and the file's size.
struct BmpFile {
    int32_t width = 0, height = 0;
    int bits = 0;
    uint64_t size = 0;
};
BmpFile readBmp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char h[54] = {};
    in.read(reinterpret_cast<char*>(h), sizeof h);
    auto le32 = [&](int at) { return int32_t(h[at] | h[at + 1] << 8 | h[at + 2] << 16 | uint32_t(h[at + 3]) << 24); };
    BmpFile f;
    if (in.gcount() != 54 || h[0] != 'B' || h[1] != 'M') return f;
    f.width = le32(18);
    f.height = le32(22);
    f.bits = h[28] | h[29] << 8;
    f.size = std::filesystem::file_size(path);
    return f;
}

std::string text(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& e : v) s += e + "\n";
    return s;
}

// The pictures of these batches: the document's number on plain paper, cheap for the simulator to draw
// (a drawing that holds up the simulator's answers turns into time-outs on a loaded machine).
const std::string kPattern = "Pattern=id\n";

class Batch : public cqtest::SimFixture {
  protected:
    int timeScale() override { return 5; }
    std::string stackText() override {
        return "[Stack]\nCount=3\n[Defaults]\nCodeLine=<1234<\n" + kPattern + docs();
    }
    virtual std::string docs() { return {}; }

    void SetUp() override {
        SimFixture::SetUp();
        if (HasFatalFailure()) return;
        ::setenv("TMPDIR", root().c_str(), 1);
        events.seen.clear();
        imagesSeen.clear();
        donesSeen.clear();
        // Loaded once and kept, as an application keeps it: its threads end when the process does.
        static void* loaded = plat::loadModule("cqdevstd");
        lib = loaded;
        ASSERT_NE(lib, nullptr) << plat::lastModuleError();
        rset = static_cast<RSetRecord*>(plat::moduleSymbol(lib, "RSet"));
        ASSERT_NE(rset, nullptr);
        ASSERT_EQ(call<int (*)(int)>("cqInit")(-1), 1);
        rset->DocCounter = 0; // numbers start at 1 whatever an earlier test of this process scanned
        call<int (*)(CqCodeLineFn)>("cqOnCodeLine")([](char* line) { events.add(std::string("code ") + line); });
        call<int (*)(CqDocumentFn)>("cqOnDocumentDone")(documentDone);
        call<int (*)(CqIntFn)>("cqOnAllDone")([](int d) { events.add("all " + std::to_string(d)); });
        call<int (*)(CqIntFn)>("cqOnFeederEmpty")([](int n) { events.add("empty " + std::to_string(n)); });
        call<int (*)(CqIntFn)>("cqOnError")([](int code) { events.add("error " + std::to_string(code)); });
        // What an earlier test of this process may have left set.
        call<int (*)(CqIntFn)>("cqOnDocStarted")(nullptr);
        call<int (*)(CqCodeLineBadgeVBFn)>("cqOnCodeLineBadgeVB")(nullptr);
        call<int (*)(int, CqImageFn)>("cqOnImageStored")(0, nullptr);
        call<int (*)(int, CqImageFn)>("cqOnImageStored")(2, nullptr);
        call<int (*)(int)>("cqOperation")(0);
        call<int (*)(int32_t, uint8_t, uint8_t, int32_t)>("cqOCRSetup")(0, 0, 0, 1); // blanks kept
        rset->SyncStart = 0;
        call<int (*)(int)>("cqReadMode")(1);
    }
    void TearDown() override {
        if (lib) {
            call<int (*)(int)>("cqRun")(0);
            call<int (*)(void)>("cqStop")();
            if (!waitStopped()) call<int (*)(int)>("cqReset")(0);
            waitStopped();
            sim().clearStatusOverride();
            if (std::filesystem::exists(root() + "/BRIVAN.INI")) {
                // Every cqInit reads part of the settings file again: the defaults come back without it.
                std::filesystem::remove(root() + "/BRIVAN.INI");
                inRoot([&] { call<int (*)(int)>("cqInit")(-1); });
            }
        }
        SimFixture::TearDown();
        ::unsetenv("TMPDIR");
    }
    // The device library, loaded by name, reads its settings file from the current folder.
    template <class F>
    void inRoot(F f) {
        const auto here = std::filesystem::current_path();
        std::filesystem::current_path(root());
        f();
        std::filesystem::current_path(here);
    }
    // The last cheque of a run before has dropped into its pocket: a start would take it for a jam.
    void trackClear() { ASSERT_TRUE(sim().waitFor(cqsim::Condition::statusIs(DOC_IN_TRACK, 0), 30000)); }
    // A cqInit that reads these settings.
    void initWith(const std::string& settings) {
        dir().write("BRIVAN.INI", settings);
        inRoot([&] { ASSERT_EQ(call<int (*)(int)>("cqInit")(-1), 1); });
    }
    template <class F>
    F call(const char* name) {
        auto f = reinterpret_cast<F>(plat::moduleSymbol(lib, name));
        EXPECT_NE(f, nullptr) << name;
        return f;
    }
    // Front and back images of the new image mode as BMP files in the test's folder.
    void withImages() {
        call<int (*)(int, CqImageFn)>("cqOnImageStored")(0, imageStored);
        call<int (*)(int, CqImageFn)>("cqOnImageStored")(2, imageStored);
        call<int (*)(int, const char*)>("cqsImageDirectory")(2 | 32, root().c_str());
        call<int (*)(int, int, int, int)>("cqsImageSetup")(0x202, 200, CQ_FORMAT_BMP, 0);
        call<int (*)(int, int, int, int)>("cqsImageSetup")(0x220, 200, CQ_FORMAT_BMP, 0);
    }
    int start() { return call<int (*)(void)>("cqStart")(); }
    // A batch of code lines only, run to its end; false when it did not start or end.
    bool runWithoutImages() {
        withImages();
        rset->Images = 0;
        return start() == 1 && events.waitFor("empty ") && waitStopped();
    }
    // The run has ended (cqStopped), within 20 s.
    bool waitStopped() {
        auto stopped = call<int (*)(void)>("cqStopped");
        for (int i = 0; i < 2000; ++i) {
            if (stopped() == 1) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    void* lib = nullptr;
    RSetRecord* rset = nullptr;
};

TEST_F(Batch, EachDocumentDeliversItsCodeLineAndImagesBeforeItIsDone) {
    withImages();
    ASSERT_EQ(start(), 1);
    ASSERT_TRUE(events.waitFor("all ")) << text(events.snapshot());
    // The last processing thread may end the batch before the scan thread reports the empty feeder.
    ASSERT_TRUE(events.waitFor("empty ")) << text(events.snapshot());
    const auto seen = events.snapshot();
    for (int d = 1; d <= 3; ++d) {
        const std::string n = std::to_string(d);
        auto at = [&](const std::string& e) {
            for (size_t i = 0; i < seen.size(); ++i)
                if (seen[i] == e) return int(i);
            return -1;
        };
        const int done = at("done " + n);
        ASSERT_GE(done, 0) << text(seen);
        for (const char* side : {" 1", " 8"}) { // the side codes of front and back
            EXPECT_GE(at("image " + n + side), 0) << text(seen);
            EXPECT_LT(at("image " + n + side), done) << text(seen);
        }
        if (d > 1) {
            EXPECT_LT(at("done " + std::to_string(d - 1)), done) << "documents complete in order";
        }
        char name[32];
        std::snprintf(name, sizeof name, "/fr%04d.BMP", d);
        EXPECT_TRUE(std::filesystem::exists(root() + name)) << name;
    }
    EXPECT_EQ(events.count("code <1234<"), 3) << text(seen);
    EXPECT_EQ(events.count("all "), 1) << "the batch ends once";
    EXPECT_EQ(events.count("all 3"), 1) << text(seen);
    EXPECT_EQ(events.count("empty "), 1) << text(seen);
    EXPECT_EQ(events.count("error "), 0) << text(seen);
    // The scanner drops the last document into its pocket after its images were read.
    EXPECT_TRUE(sim().waitFor(cqsim::Condition::pocketed(3), 30000));
    EXPECT_EQ(sim().counters().pocketed[0] + sim().counters().pocketed[1], 3u);
}

// Each side's descriptor describes the file it names, and the document's record points at both.
TEST_F(Batch, TheCallbacksCarryEachSidesDescriptorAndTheDocumentsRecord) {
    withImages();
    ASSERT_EQ(start(), 1);
    ASSERT_TRUE(events.waitFor("all ")) << text(events.snapshot());
    ASSERT_TRUE(waitStopped());
    std::vector<ImageSeen> images;
    std::vector<DoneSeen> dones;
    {
        std::lock_guard lock(events.m);
        images = imagesSeen;
        dones = donesSeen;
    }
    ASSERT_EQ(images.size(), 6u) << text(events.snapshot());
    ASSERT_EQ(dones.size(), 3u) << text(events.snapshot());
    for (const ImageSeen& im : images) {
        SCOPED_TRACE("document " + std::to_string(im.doc) + " side " + std::to_string(im.side));
        ASSERT_TRUE(im.side == 1 || im.side == 8);
        char name[32];
        std::snprintf(name, sizeof name, "/%s%04u.BMP", im.side == 1 ? "fr" : "ba", unsigned(im.doc));
        EXPECT_EQ(im.path, root() + name);
        EXPECT_EQ(im.format, CQ_FORMAT_BMP);
        EXPECT_EQ(im.resX, 200);
        EXPECT_EQ(im.resY, 200);
        EXPECT_GT(im.width, 0);
        EXPECT_GT(im.height, 0);
        EXPECT_EQ(im.size, uint32_t(im.width) * uint32_t(im.height));
        EXPECT_TRUE(im.data);
        EXPECT_EQ(im.codeLine, "<1234<");
        EXPECT_EQ(im.recordDoc, int64_t(im.doc));
        // The file holds the image the descriptor describes: 8-bit rows padded to four bytes.
        const BmpFile f = readBmp(im.path);
        EXPECT_EQ(f.width, im.width);
        EXPECT_EQ(f.height, im.height);
        EXPECT_EQ(f.bits, 8);
        EXPECT_EQ(f.size, 54u + 1024u + uint64_t((im.width + 3) & ~3) * uint64_t(im.height));
    }
    for (uint32_t d = 1; d <= 3; ++d) {
        SCOPED_TRACE("document " + std::to_string(d));
        const DoneSeen& r = dones[d - 1];
        EXPECT_EQ(r.doc, d) << "documents complete in order";
        EXPECT_EQ(r.codeLine, "<1234<");
        EXPECT_EQ(r.mainDoc[0], int64_t(d));
        EXPECT_EQ(r.mainSide[0], 1);
        EXPECT_EQ(r.mainDoc[1], int64_t(d));
        EXPECT_EQ(r.mainSide[1], 8);
        EXPECT_EQ(r.mainDoc[2], -1) << "no legacy back";
        char front[32], back[32];
        std::snprintf(front, sizeof front, "/fr%04u.BMP", unsigned(d));
        std::snprintf(back, sizeof back, "/ba%04u.BMP", unsigned(d));
        EXPECT_EQ(r.mainPath[0], root() + front);
        EXPECT_EQ(r.mainPath[1], root() + back);
        for (bool second : r.second) EXPECT_FALSE(second) << "no second images were set up";
    }
}

TEST_F(Batch, WithoutImagesTheDocumentsStillRunThrough) {
    ASSERT_TRUE(runWithoutImages()) << text(events.snapshot());
    EXPECT_EQ(events.count("code <1234<"), 3) << text(events.snapshot());
    EXPECT_EQ(events.count("image "), 0);
    EXPECT_EQ(events.count("error "), 0) << text(events.snapshot());
    EXPECT_EQ(sim().counters().documentsFed, 3u);
    ASSERT_TRUE(events.waitFor("all ")) << text(events.snapshot());
    EXPECT_EQ(events.of("all "), std::vector<std::string>{"all 3"}) << "the scan thread ends the batch at its last document";
}

// An application thread inside a bracket of exchanges while the run ends: the throughput test holds the
// protocol lock from its first block to its last. The run end waits for that lock before it closes
// the pipes, so the bracket runs whole, and no thread releases a lock it does not hold.
namespace runEnd {
constexpr int kBlocks = 4;
std::atomic<cqsim::Simulator*> simulator{nullptr};
std::atomic<int (*)(int, uint32_t*)> performances{nullptr};
std::atomic<int> result{-100};
std::atomic<uint64_t> requestsBefore{0};
std::thread app;
// Called on the scan thread at the batch's end: starts the application's bracket and returns once the
// scanner has its first block request, so that the run end comes while the bracket holds the lock.
void allDone(int d) {
    events.add("all " + std::to_string(d));
    requestsBefore = simulator.load()->counters().commands[36];
    simulator.load()->inject("op=36 count=4 : latency=30,30,30,30");
    app = std::thread([] {
        static uint32_t results[8];
        result = performances.load()(kBlocks, results);
    });
    for (int i = 0; i < 10000 && simulator.load()->counters().commands[36] <= requestsBefore; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
} // namespace runEnd

TEST_F(Batch, TheRunEndWaitsForAnApplicationsExchange) {
    runEnd::simulator = &sim();
    runEnd::performances = call<int (*)(int, uint32_t*)>("bvPerformances");
    call<int (*)(CqIntFn)>("cqOnAllDone")(runEnd::allDone);
    const uint64_t sets = sim().counters().commands[65];
    ASSERT_TRUE(runWithoutImages()) << text(events.snapshot());
    ASSERT_TRUE(events.waitFor("all ")) << text(events.snapshot());
    runEnd::app.join();
    EXPECT_EQ(runEnd::result.load(), 1) << "the bracket lost its pipes or its lock";
    EXPECT_EQ(events.count("error "), 0) << text(events.snapshot());
    // The run end's set command comes after the bracket's last block, none inside it.
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::commandSeen(65, int(sets) + 1), 20000));
    const auto log = sim().log();
    std::vector<size_t> blocks; // the code lines' bulk requests, then the bracket's
    for (size_t i = 0; i < log.size(); ++i)
        if (log[i].kind == cqsim::RecordKind::Command && log[i].op == 36) blocks.push_back(i);
    ASSERT_GE(blocks.size(), size_t(runEnd::kBlocks));
    const size_t firstBlock = blocks[blocks.size() - runEnd::kBlocks], lastBlock = blocks.back();
    bool setInside = false, setAfter = false;
    for (size_t i = firstBlock; i < log.size(); ++i) {
        if (log[i].kind != cqsim::RecordKind::Command || log[i].op != 65) continue;
        (i < lastBlock ? setInside : setAfter) = true;
    }
    EXPECT_FALSE(setInside) << "another exchange inside the bracket";
    EXPECT_TRUE(setAfter);
    std::ifstream in(root() + "/default.log");
    std::string trace((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(trace.find("ResetSema(hSemaProt) GetModuleHandle"), std::string::npos)
        << "a release by a thread that held nothing" << trace;
}

TEST_F(Batch, AnEmptyFeederDoesNotStart) {
    sim().loadStackText("[Stack]\nCount=0\n");
    EXPECT_EQ(start(), -2);
    EXPECT_EQ(events.count("code "), 0);
}

TEST_F(Batch, ScanningDisabledSendsNothing) {
    rset->DisableScanning = 1;
    const uint64_t before = sim().counters().commands[1];
    EXPECT_EQ(start(), -5);
    EXPECT_EQ(sim().counters().commands[1], before) << "no start command";
}

TEST_F(Batch, AStopDuringTheRunLeavesTheRestInTheFeeder) {
    withImages();
    ASSERT_EQ(start(), 1);
    ASSERT_TRUE(events.waitFor("code ")) << text(events.snapshot());
    call<int (*)(void)>("cqStop")();
    ASSERT_TRUE(waitStopped()) << text(events.snapshot());
    EXPECT_LT(sim().counters().documentsFed, 3u) << text(events.snapshot());
    EXPECT_GT(sim().feederCount(), 0);
    EXPECT_EQ(events.count("error "), 0) << text(events.snapshot());
}

// A run stopped in mid-batch ends after the documents in hand, whoever stopped it, and the next start
// takes the rest: every document is delivered once.
class BatchStops : public Batch {
  protected:
    // The second document stays in the track well after its images were read.
    std::string stackText() override {
        return "[Stack]\nCount=6\n[Device]\nTrackCapacity=4\n[Defaults]\nCodeLine=<55<\n" + kPattern + "[Doc2]\nPocketMs=2000\n";
    }
    void TearDown() override {
        stopAtCodeLine = 0;
        Batch::TearDown();
    }
    static inline std::atomic<int> stopAtCodeLine{0}, codeLines{0};
    static inline int (*stopFn)() = nullptr;
};

TEST_F(BatchStops, EachStopEndsTheRunAndTheNextStartTakesTheRest) {
    const struct {
        const char* name;
        int codeLine; // the application stops in this code line's callback
        bool sizeCheck; // the document-size control fails every document
    } cases[] = {{"application, first document", 1, false},
                 {"application, second document", 2, false},
                 {"failed size check", 0, true}};
    stopFn = call<int (*)(void)>("cqStop");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(events.m);
            events.seen.clear();
        }
        rset->DocCounter = 0;
        trackClear();
        sim().loadStackText(stackText());
        if (c.sizeCheck) {
            initWith("[IMAGECTL]\nISCTLW=1\nTHCTLWMM=0\n");
            // The check stops the run from a processing thread: the next start waits for it, as it
            // would otherwise stop that run instead.
            rset->SyncStart = 2;
        }
        codeLines = 0;
        stopAtCodeLine = c.codeLine;
        call<int (*)(CqCodeLineFn)>("cqOnCodeLine")([](char* line) {
            events.add(std::string("code ") + line);
            if (++codeLines == stopAtCodeLine) stopFn();
        });
        withImages();
        int runs = 0;
        while (sim().feederCount() > 0 && runs < 8) {
            trackClear();
            ASSERT_EQ(start(), 1) << "run " << runs << "\n" << text(events.snapshot());
            ++runs;
            ASSERT_TRUE(waitStopped()) << "run " << runs << "\n" << text(events.snapshot());
        }
        EXPECT_GE(runs, 2) << "the stop ended the first run early";
        EXPECT_EQ(sim().feederCount(), 0);
        EXPECT_TRUE(events.waitCount("done ", 6)) << text(events.snapshot());
        rset->SyncStart = 0;
        const auto done = events.of("done ");
        ASSERT_EQ(done.size(), 6u) << text(events.snapshot());
        for (int d = 1; d <= 6; ++d) EXPECT_EQ(done[size_t(d - 1)], "done " + std::to_string(d));
        EXPECT_EQ(events.count("error "), c.sizeCheck ? 6 : 0) << text(events.snapshot());
        if (c.sizeCheck) {
            EXPECT_EQ(events.count("error 2048"), 6);
        }
    }
}

// The process ends while the scanner is busy: the library's threads are stopped before its
// statics go, so the exit is clean (a crash or a sanitizer report changes the exit code).
TEST_F(Batch, LeavingTheProcessDuringARunIsClean) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            withImages();
            if (start() == 1) events.waitFor("code ");
            std::exit(3);
        },
        testing::ExitedWithCode(3), "");
}

class BatchJam : public Batch {
    std::string docs() override { return "[Doc2]\nCodeLine=<2<\nJam=track@100\n"; }
};

TEST_F(BatchJam, AJamIsReportedAndTheDocumentsBeforeItAreDelivered) {
    withImages();
    ASSERT_EQ(start(), 1);
    ASSERT_TRUE(events.waitFor("error ")) << text(events.snapshot());
    EXPECT_TRUE(events.waitFor("done 1")) << text(events.snapshot());
    EXPECT_EQ(events.count("error 1024"), 1) << text(events.snapshot());
    EXPECT_TRUE(std::filesystem::exists(root() + "/fr0001.BMP"));
    EXPECT_EQ(sim().counters().jams, 1u);
    allowPendingFaults();
}

class BatchImagesFirst : public Batch {
    std::string docs() override { return "[Doc1]\nCodeLine=<1234<\nImageFirst=1\n"; }
};

TEST_F(BatchImagesFirst, ImagesReadyBeforeTheCodeLineWaitForIt) {
    withImages();
    ASSERT_EQ(start(), 1);
    ASSERT_TRUE(events.waitFor("all ")) << text(events.snapshot());
    const auto seen = events.snapshot();
    EXPECT_EQ(seen.front(), "code <1234<") << text(seen);
    EXPECT_EQ(events.count("code <1234<"), 3) << text(seen);
    EXPECT_EQ(events.count("error "), 0) << text(seen);
}

// The batch polled: the library's own handler takes the code lines, errors and the empty feeder, and
// without a document-done callback the application waits for each document.
class BatchPolled : public Batch {
  protected:
    void SetUp() override {
        Batch::SetUp();
        if (HasFatalFailure()) return;
        call<int (*)(CqDocumentFn)>("cqOnDocumentDone")(nullptr);
        ASSERT_EQ(call<int (*)(void)>("cqSetGetLineMode")(), 1);
        // Long enough for a slow (instrumented) run; the shortest only where a time-out is wanted.
        ASSERT_EQ(call<int (*)(int)>("cqTimeout")(60000), 1);
    }
    void TearDown() override {
        if (lib) {
            call<int (*)(int)>("cqGetLineMode")(0);
            call<int (*)(int)>("cqTimeout")(2000);
            call<int (*)(void)>("cqStop")();
            // A report still parked holds its thread until it is fetched.
            char line[CQ_GETLINE_TEXT_SIZE];
            for (int i = 0; i < 10 && call<int (*)(void)>("cqStopped")() != 1; ++i) call<int (*)(char*)>("cqGetLine")(line);
            call<int (*)(int)>("cqTimeout")(6000);
        }
        Batch::TearDown();
    }
    std::pair<int, std::string> getLine() {
        char line[CQ_GETLINE_TEXT_SIZE];
        const int code = call<int (*)(char*)>("cqGetLine")(line);
        return {code, line};
    }
    int waitDone(int document, int ms) { return call<int (*)(int, int)>("cqWaitDocumentDone")(document, ms); }
};

TEST_F(BatchPolled, EachCodeLineThenNoMoreAndEveryDocumentWaitedFor) {
    withImages();
    // A fetch that timed out before the run leaves nothing that would let a report pass unread.
    ASSERT_EQ(call<int (*)(int)>("cqTimeout")(2000), 1);
    ASSERT_EQ(getLine(), std::make_pair(CQ_GETLINE_TIMEOUT, std::string("... Timeout ...")));
    ASSERT_EQ(call<int (*)(int)>("cqTimeout")(60000), 1);
    ASSERT_EQ(start(), 1);
    // The first document with its file names.
    {
        char line[CQ_GETLINE_TEXT_SIZE];
        std::vector<std::string> buffers(6, std::string(4096, 'x'));
        char* names[6];
        for (int i = 0; i < 6; ++i) names[i] = buffers[i].data();
        names[4] = nullptr; // skipped
        ASSERT_EQ(call<int (*)(char*, char**)>("cqGetLineExt")(line, names), CQ_GETLINE_CODELINE);
        EXPECT_STREQ(line, "<1234<");
        EXPECT_STREQ(names[0], (root() + "/fr0001.BMP").c_str());
        EXPECT_STREQ(names[2], (root() + "/ba0001.BMP").c_str());
        for (int i : {1, 3, 5}) EXPECT_STREQ(names[i], "") << i;
        EXPECT_EQ(waitDone(1, 30000), 1) << text(events.snapshot());
    }
    for (int d = 2; d <= 3; ++d) {
        EXPECT_EQ(getLine(), std::make_pair(CQ_GETLINE_CODELINE, std::string("<1234<"))) << d;
        EXPECT_EQ(waitDone(d, 30000), 1) << d << "\n" << text(events.snapshot());
    }
    EXPECT_EQ(getLine(), std::make_pair(1, std::string("... No more Checks")));
    ASSERT_TRUE(events.waitFor("all ")) << text(events.snapshot());
    ASSERT_TRUE(waitStopped());
    for (int d = 1; d <= 3; ++d) {
        for (const char* side : {"fr", "ba"}) {
            char name[32];
            std::snprintf(name, sizeof name, "/%s%04d.BMP", side, d);
            EXPECT_TRUE(std::filesystem::exists(root() + name)) << name;
        }
    }
    const auto seen = events.snapshot();
    EXPECT_EQ(events.count("code "), 0) << "the plain code-line callback gives way\n" << text(seen);
    EXPECT_EQ(events.count("empty "), 0) << text(seen);
    EXPECT_EQ(events.count("done "), 0) << text(seen);
    EXPECT_EQ(events.count("image "), 6) << text(seen);
    // Every document is finished, and each of their signals was taken already.
    EXPECT_EQ(waitDone(3, 0), 1);
    EXPECT_EQ(waitDone(4, 0), 0);
    EXPECT_EQ(waitDone(2, 30000), 1);
    EXPECT_EQ(waitDone(-1, 0), -18);
}

class BatchPolledJam : public BatchPolled {
    std::string docs() override { return "[Doc2]\nCodeLine=<2<\nJam=track@100\n"; }
};

TEST_F(BatchPolledJam, AJamIsFetchedWithItsCode) {
    withImages();
    ASSERT_EQ(start(), 1);
    EXPECT_EQ(getLine(), std::make_pair(CQ_GETLINE_CODELINE, std::string("<1234<")));
    auto next = getLine();
    if (next.first == CQ_GETLINE_CODELINE) {
        EXPECT_EQ(next.second, "<2<") << "the jammed document's code line may come first";
        next = getLine();
    }
    EXPECT_EQ(next, std::make_pair(1024, std::string("*** Paper Jam  ****")));
    EXPECT_EQ(waitDone(1, 30000), 1);
    EXPECT_EQ(sim().counters().jams, 1u);
    EXPECT_EQ(events.count("error "), 0) << text(events.snapshot());
    allowPendingFaults();
}

} // namespace

namespace {

std::string at(const std::vector<std::string>& v, size_t i) { return i < v.size() ? v[i] : "(none)"; }

int indexOf(const std::vector<std::string>& seen, const std::string& e) {
    for (size_t i = 0; i < seen.size(); ++i)
        if (seen[i] == e) return int(i);
    return -1;
}

// The scanner sends each line last character first; the application gets it in reading order, its
// blanks kept unless the code-line setup drops them.
class BatchLines : public Batch {
    std::string docs() override {
        return "[Doc1]\nCodeLine=\"<12 34< 567\"\n[Doc2]\nCodeLine=\":89 0;\"\n[Doc3]\nCodeLine=A1B2\n";
    }
};

TEST_F(BatchLines, EachDocumentIsStartedAndItsLineComesBeforeItIsDone) {
    withImages();
    call<int (*)(CqIntFn)>("cqOnDocStarted")([](int d) { events.add("start " + std::to_string(d)); });
    ASSERT_EQ(start(), 1);
    ASSERT_TRUE(events.waitFor("all ")) << text(events.snapshot());
    ASSERT_TRUE(events.waitFor("empty ")) << text(events.snapshot());
    ASSERT_TRUE(waitStopped());
    const auto seen = events.snapshot();
    const char* lines[3] = {"<12 34< 567", ":89 0;", "A1B2"};
    for (int d = 1; d <= 3; ++d) {
        const std::string n = std::to_string(d);
        const int started = indexOf(seen, "start " + n), line = indexOf(seen, std::string("code ") + lines[d - 1]),
                  done = indexOf(seen, "done " + n);
        ASSERT_GE(started, 0) << text(seen);
        EXPECT_LT(started, line) << text(seen);
        EXPECT_LT(line, done) << text(seen);
        EXPECT_EQ(events.count("start " + n), 1) << text(seen);
        EXPECT_EQ(events.count("done " + n), 1) << text(seen);
        if (d > 1) {
            EXPECT_LT(indexOf(seen, "start " + std::to_string(d - 1)), started);
        }
    }
    const auto codes = events.of("code ");
    ASSERT_EQ(codes.size(), 3u) << text(seen);
    for (int d = 0; d < 3; ++d) EXPECT_EQ(codes[d], std::string("code ") + lines[d]) << "reading order";
    EXPECT_EQ(events.count("empty 1"), 1) << text(seen);
    EXPECT_EQ(events.count("empty "), 1) << text(seen);
    EXPECT_EQ(events.count("all "), 1) << text(seen);
    // Nothing of the batch comes after its end (the empty feeder may be told after it).
    const int all = indexOf(seen, "all 3");
    ASSERT_GE(all, 0) << text(seen);
    for (size_t i = all + 1; i < seen.size(); ++i) EXPECT_EQ(seen[i].rfind("empty ", 0), 0u) << text(seen);
    EXPECT_EQ(events.count("error "), 0) << text(seen);
    // The next document was started right after the first side's address was set.
    EXPECT_TRUE(sim().orderOf({"3 mode=1", "1", "36"})) << "set-address, start of the next, transfer";
}

TEST_F(BatchLines, BlanksAreDroppedWhenTheSetupSaysSo) {
    call<int (*)(int32_t, uint8_t, uint8_t, int32_t)>("cqOCRSetup")(0, 0, 0, 0);
    ASSERT_TRUE(runWithoutImages()) << text(events.snapshot());
    const auto codes = events.of("code ");
    EXPECT_EQ(at(codes, 0), "code <1234<567");
    EXPECT_EQ(at(codes, 1), "code :890;");
    EXPECT_EQ(at(codes, 2), "code A1B2");
}

// Faults on the track and on the link, each with the error the application gets and a stopped run.
struct FaultCase {
    const char* name;
    const char* docs;  // the stack's documents
    const char* fault; // a rule for the fault injector, or null
    int error;
    int scale;   // the time scale; the watchdog counts 2000 polls, so its case runs faster (still with time-outs
                 // that a loaded machine keeps)
    bool resets; // the run is aborted, which resets the scanner
};

class BatchFault : public Batch, public testing::WithParamInterface<FaultCase> {
  protected:
    int timeScale() override { return GetParam().scale; }
    std::string docs() override { return GetParam().docs; }
};

TEST_P(BatchFault, TheErrorIsReportedTheRunStopsAndTheNextBatchRuns) {
    const FaultCase& c = GetParam();
    if (c.fault) {
        ASSERT_GT(sim().inject(c.fault), 0) << c.fault;
    }
    withImages();
    ASSERT_EQ(start(), 1);
    ASSERT_TRUE(events.waitFor("error ", 240000)) << text(events.snapshot());
    ASSERT_TRUE(waitStopped()) << text(events.snapshot());
    EXPECT_EQ(events.of("error "), std::vector<std::string>{"error " + std::to_string(c.error)})
        << text(events.snapshot());
    EXPECT_TRUE(events.waitFor("done 1")) << "the document before the fault is delivered\n"
                                          << text(events.snapshot());
    EXPECT_EQ(events.count("done 3"), 0) << text(events.snapshot());
    // The start resets the scanner once; an aborted run once more.
    EXPECT_EQ(sim().counters().commands[9], c.resets ? 2u : 1u);
    allowPendingFaults();

    // The operator takes out what stands in the track and adds cheques: the next batch takes them all.
    sim().clearTrack();
    sim().clearFaults();
    ASSERT_TRUE(sim().addDocuments("[Stack]\nCount=2\n[Defaults]\nCodeLine=<9<\n" + kPattern));
    const int fed = sim().feederCount();
    trackClear();
    {
        std::lock_guard lock(events.m);
        events.seen.clear();
    }
    ASSERT_EQ(start(), 1) << text(events.snapshot());
    ASSERT_TRUE(events.waitFor("all ", 60000)) << text(events.snapshot());
    ASSERT_TRUE(waitStopped());
    EXPECT_EQ(events.count("done "), fed) << text(events.snapshot());
    EXPECT_EQ(events.count("error "), 0) << text(events.snapshot());
    EXPECT_EQ(sim().feederCount(), 0);
    // Each document delivered, before the fault and after it, was read from the scanner's memory as
    // itself: no document is presented twice, and none that stopped in the track is presented after it.
    std::set<int> stopped, presented;
    for (const cqsim::DocumentInfo& d : sim().documents())
        if (d.jammed || d.stalled || d.doubleFed) stopped.insert(d.number);
    for (const auto& r : sim().log(0, cqsim::LogFilter::opcode(3))) {
        const size_t at = r.fields.find(" doc=");
        if (r.fields.find("mode=1 ") == std::string::npos || at == std::string::npos) continue;
        const int doc = std::stoi(r.fields.substr(at + 5));
        EXPECT_TRUE(presented.insert(doc).second) << "document " << doc << " presented twice";
        EXPECT_EQ(stopped.count(doc), 0u) << "document " << doc << " stopped in the track, yet presented";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchFault,
    testing::Values(
        FaultCase{"DroppedStatus", "", "doc=2 stage=codeline op=2 sub=0 : drop", 8195, 5, false},
        FaultCase{"SetAddressRefused", "", "op=3 mode=1 nth=2 : refuse", 8194, 5, true},
        FaultCase{"BadAcknowledge", "", "op=3 mode=1 nth=2 : badack=21", 8194, 5, true},
        // The second document's images come after the first one's were read: its first block is the
        // first read after the fault is armed.
        FaultCase{"FailedBlock", "[Doc2]\nCodeLine=<2<\nImagePolls=3\n", "doc=2 stage=images op=36 : bulkmissing@1",
                  8198, 5, true},
        FaultCase{"ShortBlock", "[Doc2]\nCodeLine=<2<\nImagePolls=3\n", "doc=2 stage=images op=36 : bulkshort@1=10",
                  8198, 5, true},
        FaultCase{"Jam", "[Doc2]\nCodeLine=<2<\nJam=track@100\n", nullptr, 1024, 5, true},
        FaultCase{"JamBetweenItsWindowsAndItsImages", "[Doc2]\nCodeLine=<2<\nJam=track@350\n", nullptr, 1024, 5, true},
        FaultCase{"DoubleFeed", "[Doc2]\nCodeLine=<2<\nDoubleFeed=1\n", nullptr, 4096, 5, true},
        FaultCase{"CodeLineError", "[Doc2]\nCodeLine=<2<\nCodeLineFault=error\n", nullptr, 256, 5, true},
        FaultCase{"CodeLineMissing", "[Doc2]\nCodeLine=<2<\nCodeLineFault=missing\n", nullptr, 256, 5, true},
        FaultCase{"StuckTrack", "[Doc2]\nCodeLine=<2<\nStall=track@50\n", nullptr, 16, 10, true}),
    [](const testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

// The version check of cqInit: a scanner whose version lies outside the configured ranges runs every
// document with the default operation 0, whatever the application asks.
TEST_F(Batch, TheVersionCheckForcesTheDefaultOperation) {
    const struct {
        const char* check; // OPVERSIONCHECK
        const char* ranges; // OPFROMCHECK1, OPTOCHECK1, OPFROMCHECK2, OPTOCHECK2 (empty: not given)
        const char* version; // the 16-bit version of the hardware status
        const char* firmware; // its 32-bit firmware number
        bool forced;
    } cases[] = {
        {"0", "", "999", "999", false},
        {"2", "", "0", "999", false},  // both ranges 0 to 0
        {"2", "", "235", "999", true},
        {"1", "", "235", "999", false}, // the firmware is compared only after the version passed
        {"2", "1.00 2.00 3.00 4.00", "150", "999", false},
        {"2", "1.00 2.00 3.00 4.00", "350", "999", false},
        {"2", "1.00 2.00 3.00 4.00", "250", "999", true},
        {"3", "1.00 2.00 3.00 4.00", "150", "300", false},
        {"3", "1.00 2.00 3.00 4.00", "150", "299", true},
        {"3", "1.00 2.00 3.00 4.00", "250", "150", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.check) + " [" + c.ranges + "] version " + c.version + " firmware " + c.firmware);
        {
            std::lock_guard lock(events.m);
            events.seen.clear();
        }
        ASSERT_TRUE(sim().setDevice("Version", c.version));
        ASSERT_TRUE(sim().setDevice("FirmwareNumber", c.firmware));
        std::string settings = std::string("[GENERAL]\nOPVERSIONCHECK=") + c.check + "\n";
        std::istringstream ranges(c.ranges);
        for (const char* key : {"OPFROMCHECK1", "OPTOCHECK1", "OPFROMCHECK2", "OPTOCHECK2"}) {
            std::string bound;
            if (ranges >> bound) settings += std::string(key) + "=" + bound + "\n";
        }
        initWith(settings);
        ASSERT_EQ(call<int (*)(int)>("cqOperation")(1), 1);
        trackClear();
        sim().loadStackText("[Stack]\nCount=1\n[Defaults]\nCodeLine=<8<\n" + kPattern);
        ASSERT_TRUE(runWithoutImages()) << text(events.snapshot());
        const cqsim::Packet packet = sim().lastPacket();
        ASSERT_TRUE(packet.received);
        EXPECT_EQ(packet.bytes[12], c.forced ? 0 : 1) << "the operation the document ran with";
    }
    call<int (*)(int)>("cqOperation")(0);
}

// READERMODE KESMAR: the camera codes of the other scanner family name the images of the new path.
TEST_F(Batch, TheCompatibilityModeReadsTheOtherFamilysCameraCodes) {
    initWith("[GENERAL]\nREADERMODE=KESMAR\n");
    call<int (*)(int, CqImageFn)>("cqOnImageStored")(0, imageStored);
    call<int (*)(int, CqImageFn)>("cqOnImageStored")(2, imageStored);
    auto directory = call<int (*)(int, const char*)>("cqsImageDirectory");
    auto name = call<int (*)(int, const char*)>("cqsImageNameFormat");
    auto setup = call<int (*)(int, int, int, int)>("cqsImageSetup");
    // 1 the front, 4 the back: 0x202 and 0x220 for the set-up, 2 and 32 for the other setters.
    EXPECT_EQ(directory(1, root().c_str()), 1);
    EXPECT_EQ(directory(4, root().c_str()), 1);
    EXPECT_EQ(name(1, "kf%04d"), 1);
    EXPECT_EQ(name(4, "kb%04d"), 1);
    EXPECT_EQ(setup(1, 200, CQ_FORMAT_BMP, 0), 1);
    EXPECT_EQ(setup(4, 200, CQ_FORMAT_BMP, 0), 1);
    EXPECT_EQ(setup(4, 0, CQ_FORMAT_BMP, 0), 1) << "a code without resolution changes nothing";
    EXPECT_EQ(rset->ImageMode, 0) << "the new image path";
    ASSERT_EQ(start(), 1);
    ASSERT_TRUE(events.waitFor("all ")) << text(events.snapshot());
    ASSERT_TRUE(waitStopped());
    for (int d = 1; d <= 3; ++d) {
        char front[32], back[32];
        std::snprintf(front, sizeof front, "/kf%04d.BMP", d);
        std::snprintf(back, sizeof back, "/kb%04d.BMP", d);
        EXPECT_TRUE(std::filesystem::exists(root() + front)) << front;
        EXPECT_TRUE(std::filesystem::exists(root() + back)) << back;
        EXPECT_EQ(events.count("image " + std::to_string(d) + " 1"), 1) << text(events.snapshot());
        EXPECT_EQ(events.count("image " + std::to_string(d) + " 8"), 1) << text(events.snapshot());
    }
    // The names of the sides are the library's again for the tests after this one.
    inRoot([&] {
        std::filesystem::remove(root() + "/BRIVAN.INI");
        ASSERT_EQ(call<int (*)(int)>("cqInit")(-1), 1);
    });
    EXPECT_EQ(name(2, "fr%04d"), 1);
    EXPECT_EQ(name(32, "ba%04d"), 1);
}

// The run-time settings switch: each identifier answers the setting before the call and stores the new
// value unless the query bit is set; the switches act on the next start.
TEST_F(Batch, TheRunTimeSettingsSwitch) {
    auto config = call<int (*)(int, int)>("cqConfigAPI");
    const struct {
        int id;
        int32_t RSetRecord::*field;
        int value, stored;
    } cases[] = {
        {4097, &RSetRecord::SyncStart, 2, 2},
        {4098, &RSetRecord::ProcessingTimeout, 1234, 1234},
        {4099, &RSetRecord::VersionWarning, 5, 5 | 0x800000}, // kept from the settings file's value
        {4100, &RSetRecord::DisableScanning, 1, 1},
        {4101, &RSetRecord::OverlappedCallbacks, 0, 0},
        {4357, &RSetRecord::TCLExtension, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const int32_t before = rset->*c.field;
        EXPECT_EQ(config(c.id | 0x100000, c.value), before) << "a query";
        EXPECT_EQ(rset->*c.field, before) << "a query changes nothing";
        EXPECT_EQ(config(c.id, c.value), before);
        EXPECT_EQ(rset->*c.field, c.stored);
        EXPECT_EQ(config(c.id | 0x100000, 0), c.stored);
        rset->*c.field = before;
    }
    for (int id : {0, 4096, 4102, 4200, 4356, 4358, 4098 | 0x200000})
        EXPECT_EQ(config(id, 1), -18) << id;
    // Scanning switched off: the start sends nothing; switched on again: the batch runs.
    const uint64_t resets = sim().counters().commands[9];
    EXPECT_EQ(config(4100, 1), 0);
    EXPECT_EQ(start(), -5);
    EXPECT_EQ(sim().counters().commands[9], resets) << "nothing sent";
    EXPECT_EQ(config(4100, 0), 1);
    ASSERT_TRUE(runWithoutImages()) << text(events.snapshot());
}

// A manual start: the images of the document in the scanner's memory are transferred as the next
// document, without a document being started.
TEST_F(Batch, AManualStartTransfersTheImagesInTheScannersMemory) {
    sim().loadStackText("[Stack]\nCount=1\n[Defaults]\nCodeLine=<3<\n" + kPattern);
    withImages();
    ASSERT_EQ(start(), 1);
    ASSERT_TRUE(events.waitFor("all ")) << text(events.snapshot());
    ASSERT_TRUE(waitStopped());
    const uint64_t starts = sim().counters().commands[1], setAddresses = sim().counters().commands[3];
    ASSERT_EQ(call<int (*)(int)>("cqManuFunc")(2), 0);
    ASSERT_TRUE(events.waitFor("done 2")) << text(events.snapshot());
    EXPECT_EQ(events.count("image 2 1"), 1) << text(events.snapshot());
    EXPECT_EQ(events.count("image 2 8"), 1) << text(events.snapshot());
    EXPECT_EQ(sim().counters().commands[1], starts) << "no document started";
    const auto records = sim().log(0, cqsim::LogFilter::opcode(3));
    ASSERT_GE(records.size(), setAddresses + 2);
    for (size_t i = setAddresses; i < records.size(); ++i)
        EXPECT_NE(records[i].fields.find("mode=0 "), std::string::npos) << records[i].text();
    EXPECT_EQ(call<int (*)(void)>("cqStopped")(), 1);
    // cqManuFunc 1 is the set-address in mode 1; others do nothing.
    EXPECT_EQ(call<int (*)(int)>("cqManuFunc")(1), 1);
    EXPECT_EQ(call<int (*)(int)>("cqManuFunc")(3), 0);
}

// A badge entry gives its line, the scanner is started again on the same document, and the documents
// after it are counted from 1.
class BatchBadge : public Batch {
    std::string stackText() override {
        return "[Stack]\nCount=3\n[Defaults]\nCodeLine=<1234<\n" + kPattern +
               "[Doc1]\nKind=badge\nBadge1=PART-ONE\nBadge2=PART-TWO\nBadge3=PART-THREE\n";
    }
};

TEST_F(BatchBadge, TheBadgeLineComesFirstAndTheDocumentsRunOn) {
    ASSERT_TRUE(runWithoutImages()) << text(events.snapshot());
    const auto codes = events.of("code ");
    EXPECT_EQ(at(codes, 0), "code PART-ONE") << text(events.snapshot());
    EXPECT_EQ(at(codes, 1), "code <1234<");
    EXPECT_EQ(at(codes, 2), "code <1234<");
    EXPECT_EQ(call<int (*)(void)>("cqIsCodelineBadge")(), 0) << "cleared by the next document's line";
    EXPECT_EQ(events.count("error "), 0) << text(events.snapshot());
}

TEST_F(BatchBadge, TheBadgeCallbackGetsTheThreeParts) {
    withImages();
    rset->Images = 0;
    call<int (*)(CqCodeLineFn)>("cqOnCodeLine")(nullptr);
    call<int (*)(CqCodeLineBadgeVBFn)>("cqOnCodeLineBadgeVB")([](CQBSTR a, CQBSTR b, CQBSTR c) {
        auto narrow = [](CQBSTR s) {
            std::string t;
            for (; s && *s; ++s) t += char(*s);
            return t;
        };
        events.add("badge " + narrow(a) + "|" + narrow(b) + "|" + narrow(c));
    });
    ASSERT_EQ(start(), 1);
    ASSERT_TRUE(events.waitFor("badge ")) << text(events.snapshot());
    call<int (*)(int)>("cqReset")(0);
    ASSERT_TRUE(waitStopped());
    EXPECT_EQ(events.of("badge "), std::vector<std::string>{"badge PART-ONE|PART-TWO|PART-THREE"});
    EXPECT_EQ(call<int (*)(void)>("cqIsCodelineBadge")(), 1);
    allowPendingFaults();
}

// The refusals of a start: the status the scanner shows, the callbacks set, what the application gets. A
// full pocket is the pocket's error and a refused start, not a transport error.
TEST_F(Batch, StartRefusesWhatTheScannerShows) {
    const struct {
        const char* name;
        uint16_t stat, subst;
        bool errorCallback;
        int result;
        const char* event; // what the callbacks get, or "" for nothing
    } cases[] = {
        {"jam, told", DOC_IN_FEEDER | DOC_IN_TRACK, 0, true, -3, "error 1024"},
        {"jam, no callback", DOC_IN_FEEDER | DOC_IN_TRACK, 0, false, -3, ""},
        {"feeder empty", 0, 0, true, -2, "empty 1"},
        {"pocket 1 full, told", DOC_IN_FEEDER | CQ_ERROR, 0x1000, true, -5, "error 64"},
        {"pocket 1 full, no callback", DOC_IN_FEEDER | CQ_ERROR, 0x3000, false, -5, ""},
    };
    for (const auto& c : cases) {
        events.seen.clear();
        call<int (*)(CqIntFn)>("cqOnError")(
            c.errorCallback ? [](int code) { events.add("error " + std::to_string(code)); } : CqIntFn(nullptr));
        sim().setStatusOverride(c.stat, c.subst);
        EXPECT_EQ(start(), c.result) << c.name;
        sim().clearStatusOverride();
        EXPECT_EQ(events.snapshot(), *c.event ? std::vector<std::string>{c.event} : std::vector<std::string>{})
            << c.name;
        EXPECT_EQ(call<int (*)(void)>("cqStopped")(), 1) << c.name;
    }
    EXPECT_EQ(sim().counters().documentsFed, 0u);
}

TEST_F(Batch, BadgeReadingSkipsTheTrackChecks) {
    withImages();
    call<int (*)(int)>("cqReadMode")(0x8000);
    sim().setStatusOverride(DOC_IN_FEEDER | DOC_IN_TRACK, 0);
    EXPECT_EQ(start(), 1) << "a badge reader starts over a document in the track";
    call<int (*)(int)>("cqReset")(0);
    EXPECT_TRUE(waitStopped());
    sim().clearStatusOverride();
    EXPECT_EQ(events.count("error 1024"), 0) << text(events.snapshot());
    allowPendingFaults();
}

// A second start while the batch runs is refused, whatever SyncStart says: it would reset the scanner
// under the document in hand and run a second batch after this one.
TEST_F(Batch, AStartDuringTheRunIsRefused) {
    withImages();
    for (int sync : {0, 2}) {
        SCOPED_TRACE(sync);
        events.seen.clear();
        if (sync == 2) {
            trackClear();
            sim().loadStackText("[Stack]\nCount=3\n[Defaults]\nCodeLine=<1234<\n" + kPattern);
        }
        rset->SyncStart = sync;
        const uint64_t resets = sim().counters().commands[9];
        ASSERT_EQ(start(), 1);
        ASSERT_TRUE(events.waitFor("code ")) << text(events.snapshot());
        EXPECT_EQ(start(), -4);
        EXPECT_EQ(sim().counters().commands[9], resets + 1) << "only the first start reset the scanner";
        ASSERT_TRUE(events.waitFor("all ")) << text(events.snapshot());
        ASSERT_TRUE(waitStopped());
        EXPECT_EQ(events.count("code "), 3) << text(events.snapshot());
        EXPECT_EQ(events.count("all "), 1) << "no second run";
    }
}

// With the feeder watched, paper put in starts a batch, and a second cqRun leaves one watcher.
TEST_F(Batch, TheWatchedFeederStartsEachBatch) {
    withImages();
    rset->Images = 0;
    auto run = call<int (*)(int)>("cqRun");
    auto enabled = call<int (*)(void)>("cqFeederEnabled");
    ASSERT_EQ(run(1), 1);
    EXPECT_EQ(enabled(), 1);
    ASSERT_TRUE(events.waitFor("empty ")) << text(events.snapshot());
    ASSERT_TRUE(run(1));
    ASSERT_TRUE(waitStopped());
    const uint64_t resets = sim().counters().commands[9];
    ASSERT_TRUE(sim().addDocuments("[Stack]\nCount=2\n[Defaults]\nCodeLine=<5<\n" + kPattern));
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::pocketed(5), 30000)) << text(events.snapshot());
    ASSERT_TRUE(events.waitFor("code <5<"));
    EXPECT_EQ(events.count("code <5<"), 2) << text(events.snapshot());
    EXPECT_EQ(sim().counters().commands[9], resets + 1) << "one watcher started the second batch";
    run(0);
    EXPECT_EQ(enabled(), 0);
}

// A status the watcher cannot read ends it.
TEST_F(Batch, TheFeederWatchEndsWhenTheStatusFails) {
    sim().loadStackText("[Stack]\nCount=0\n");
    auto enabled = call<int (*)(void)>("cqFeederEnabled");
    ASSERT_EQ(call<int (*)(int)>("cqRun")(1), 1);
    ASSERT_EQ(enabled(), 1);
    ASSERT_GT(sim().inject("op=2 sub=0 : drop"), 0);
    for (int i = 0; i < 3000 && enabled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(enabled(), 0);
    EXPECT_EQ(events.of("error "), std::vector<std::string>{"error 8199"}) << "the failed status read";
    EXPECT_EQ(sim().counters().commands[1], 0u);
}

// A later cqInit reads the log, the link and the version settings again but not the main settings, and
// clears the scanning switch and the 16-level grey flag.
TEST_F(Batch, ALaterInitRereadsOnlyItsPart) {
    char folder[4096];
    ASSERT_NE(::getcwd(folder, sizeof folder), nullptr);
    ASSERT_EQ(::chdir(root().c_str()), 0);
    {
        std::ofstream ini(root() + "/BRIVAN.INI");
        ini << "[GENERAL]\nLOGFILE=" << root() << "/moved.log\n[Image]\nImages=0\nDocExtent=17\n";
    }
    withImages(); // the setters' choice of sides
    const int images = rset->Images, extent = rset->DocExtent;
    ASSERT_NE(images & 5, 0);
    rset->DisableScanning = 1;
    call<int (*)(int)>("cqGrayScale")(1);
    EXPECT_EQ(call<int (*)(int)>("cqInit")(7), 1);
    EXPECT_EQ(rset->Images, images) << "main settings are read by the first call only; a setter's value stands";
    EXPECT_EQ(rset->DocExtent, extent);
    EXPECT_EQ(rset->DisableScanning, 0);
    EXPECT_EQ(call<int (*)(int)>("cqGrayScale")(-1), 0);
    std::ifstream moved(root() + "/moved.log");
    std::string log((std::istreambuf_iterator<char>(moved)), {});
    EXPECT_NE(log.find("cqInit(7)"), std::string::npos) << "the log moved";
    std::filesystem::remove(root() + "/BRIVAN.INI");
    EXPECT_EQ(call<int (*)(int)>("cqInit")(-1), 1);
    ASSERT_EQ(::chdir(folder), 0);
}

// cqExit ends the process with its code at once, a batch running or not.
TEST_F(Batch, ExitEndsTheProcessWithItsCode) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            withImages();
            if (start() == 1) events.waitFor("code ");
            call<void (*)(int)>("cqExit")(3);
            std::abort();
        },
        testing::ExitedWithCode(3), "");
}

} // namespace

namespace {

// TouchAndGo: each document is held after its images until the application decides.
class BatchTouchAndGo : public Batch {
  protected:
    std::string stackText() override { return "[Stack]\nCount=2\n[Defaults]\nCodeLine=<77<\n" + kPattern; }
    // Waits until the first document stands before its pocket.
    bool held() {
        for (int i = 0; i < 2000; ++i) {
            auto d = sim().documents();
            if (!d.empty() && d[0].hold == "touchandgo") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

// The application's decision through cqRestartDocument: going on (at once or after a pause) releases
// the document to its pocket; a refused decision leaves it standing.
TEST_F(BatchTouchAndGo, TheDecisionReleasesOrKeepsTheDocument) {
    const struct {
        int mode;
        bool errorStatus; // the scanner shows an error when the application decides
        int result;
        bool released;
    } cases[] = {{1, false, 1, true}, {24, false, 1, true}, {4, true, -1, false}};
    auto setAddress128 = [&] {
        int n = 0;
        for (const auto& r : sim().log(0, cqsim::LogFilter::opcode(3))) n += r.fields.find("mode=128") != std::string::npos;
        return n;
    };
    withImages();
    ASSERT_EQ(call<int (*)(int)>("cqOperation")(2), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        events.seen.clear();
        rset->DocCounter = 0;
        trackClear(); // the document held in the case before goes to its pocket after the reset
        sim().loadStackText(stackText());
        const uint64_t setAddresses = sim().counters().commands[3];
        const int released = setAddress128();
        ASSERT_EQ(start(), 1);
        // Held once both sides are read: set-address (0, 2), the two sides, set-address (0, 2) again.
        ASSERT_TRUE(sim().waitFor(cqsim::Condition::commandSeen(3, int(setAddresses) + 4), 30000))
            << text(events.snapshot());
        EXPECT_EQ(setAddress128(), released) << "nothing goes on before the decision";
        ScanParameters block{};
        ASSERT_EQ(call<int (*)(ScanParameters*)>("cqGetScanParameters")(&block), 0);
        if (c.errorStatus) sim().setStatusOverride(CQ_ERROR | DOC_IN_TRACK, 0x0400);
        EXPECT_EQ(call<int (*)(ScanParameters*, int)>("cqRestartDocument")(&block, c.mode), c.result);
        sim().clearStatusOverride();
        if (c.released) {
            EXPECT_TRUE(sim().waitFor(cqsim::Condition::statusIs(DOC_IN_TRACK, 0), 30000));
            EXPECT_TRUE(events.waitFor("done 1")) << text(events.snapshot());
            EXPECT_EQ(setAddress128(), released + 1);
        }
        // The held run ends with a reset.
        call<int (*)(int)>("cqReset")(0);
        ASSERT_TRUE(waitStopped());
        if (!c.released) {
            EXPECT_EQ(setAddress128(), released) << "a refused decision sends nothing on";
        }
        EXPECT_EQ(events.count("code <77<"), 1) << text(events.snapshot());
        EXPECT_EQ(events.count("error "), 0) << text(events.snapshot());
    }
    allowPendingFaults();
}

} // namespace

namespace {
class BatchCamera : public Batch {
    cqsim::SimConfig simConfig() override {
        cqsim::SimConfig c;
        c.configText = "[Device]\nPreset=ocrcam\n[Calibration]\nWhite=200\nBlack=20\n";
        return c;
    }
};
// Camera gains downloaded by the start are refreshed from two dark captures before the first document.
TEST_F(BatchCamera, TheGainsAreRecalculatedBeforeTheFirstDocument) {
    ASSERT_TRUE(runWithoutImages()) << text(events.snapshot());
    EXPECT_TRUE(sim().orderOf({"49", "51", "52", "52", "1"})) << "download, capture, front and back, start";
    int captures = 0;
    for (const auto& r : sim().log(0, cqsim::LogFilter::opcode(52))) captures += r.answer.find("bulk 27648") == 0;
    EXPECT_EQ(captures, 2);
    EXPECT_EQ(events.count("code <1234<"), 3) << text(events.snapshot());
    EXPECT_EQ(events.count("error "), 0) << text(events.snapshot());
}

// With the dump trace bit, the code-line image of a scanner that reads OCR itself is written to a file
// of exactly the length the scanner gives.
TEST_F(BatchCamera, TheScannersOcrImageIsDumped) {
    withImages();
    rset->Images = 0;
    const int level = rset->TRACELEVEL;
    ASSERT_EQ(call<int (*)(int)>("cqReadMode")(2), 1);
    call<int (*)(int)>("cqTraceLevel")(0x400);
    const int started = start();
    if (started == 1) {
        events.waitFor("empty ");
        waitStopped();
    }
    call<int (*)(int)>("cqTraceLevel")(level);
    ASSERT_EQ(started, 1);
    for (int d = 1; d <= 3; ++d) {
        char name[32];
        std::snprintf(name, sizeof name, "/ocr%04d.raw", d);
        ASSERT_TRUE(std::filesystem::exists(root() + name)) << name;
        // The length area gives the zone's size less one: rounded down to 4, plus 4.
        EXPECT_EQ(std::filesystem::file_size(root() + name), 65520u) << name;
    }
}

// Fast mode: the feeder runs on by itself; each document ends with set-address (0, 128) and the run
// ends when the track stays empty.
TEST_F(BatchCamera, FastModeEndsEachDocumentAndTheRun) {
    withImages();
    ASSERT_EQ(call<int (*)(int)>("cqOperation")(128), 1);
    ASSERT_EQ(start(), 1);
    ASSERT_TRUE(events.waitFor("all ")) << text(events.snapshot());
    ASSERT_TRUE(waitStopped());
    int ends = 0;
    for (const auto& r : sim().log(0, cqsim::LogFilter::opcode(3))) ends += r.fields.find("mode=128") != std::string::npos;
    EXPECT_EQ(ends, 3);
    EXPECT_EQ(sim().counters().commands[1], 1u) << "one start command";
    for (int d = 1; d <= 3; ++d) EXPECT_EQ(events.count("done " + std::to_string(d)), 1) << text(events.snapshot());
    EXPECT_EQ(events.count("all "), 1);
    EXPECT_EQ(events.count("error "), 0) << text(events.snapshot());
    EXPECT_EQ(sim().counters().warningsOf("band"), 0u) << "each document's band is read once";
}

} // namespace

namespace {

// An application slow to take its images keeps the slots busy: the next document waits for them, and
// none is lost or delivered twice.
class BatchSlowImages : public Batch {
    std::string stackText() override { return "[Stack]\nCount=5\n[Defaults]\nCodeLine=<42<\n" + kPattern; }
};

std::atomic<bool> imagesHeld{false};

TEST_F(BatchSlowImages, DocumentsWaitForFreeSlots) {
    withImages();
    // The first image is held until the scan thread has waited for slots.
    imagesHeld = true;
    for (int side : {0, 2})
        call<int (*)(int, CqImageFn)>("cqOnImageStored")(side, [](ImageDescriptor* d) {
            for (int i = 0; i < 3000 && imagesHeld; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            events.add("image " + std::to_string(d->DocNumber) + " " + std::to_string(d->SideCode));
            return 1;
        });
    ASSERT_EQ(start(), 1);
    auto trace = [&] {
        std::ifstream log(root() + "/default.log");
        return std::string((std::istreambuf_iterator<char>(log)), {});
    };
    bool waited = false;
    for (int i = 0; i < 3000 && !waited; ++i) {
        waited = trace().find("WAITING RESOURCES....") != std::string::npos;
        if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    imagesHeld = false;
    EXPECT_TRUE(waited) << "the slots ran out";
    ASSERT_TRUE(events.waitFor("all ", 60000)) << text(events.snapshot());
    ASSERT_TRUE(waitStopped());
    const auto done = events.of("done ");
    ASSERT_EQ(done.size(), 5u) << text(events.snapshot());
    for (int d = 1; d <= 5; ++d) {
        EXPECT_EQ(done[d - 1], "done " + std::to_string(d));
        EXPECT_EQ(events.count("image " + std::to_string(d) + " "), 2) << text(events.snapshot());
    }
    EXPECT_EQ(events.count("code <42<"), 5);
    EXPECT_EQ(events.count("error "), 0) << text(events.snapshot());
}

// A geometry that grows while documents are in flight, from inside a run (the application's decision
// on a held document) and between runs with SyncStart 0: each document is placed into the buffer it was
// given, which stays until its images are done (an address sanitizer build sees any placement into a
// freed one).
class BatchGrowingGeometry : public Batch {
  protected:
    std::string stackText() override { return "[Stack]\nCount=1\n[Defaults]\nCodeLine=<66<\n" + kPattern; }
    void SetUp() override {
        Batch::SetUp();
        if (HasFatalFailure()) return;
        saved = *rset;
    }
    void TearDown() override {
        imagesHeld = false;
        if (rset) grow(saved.OutWidthFrontRed);
        Batch::TearDown();
    }
    // Output widths that need a larger placement buffer than the sides were made with (4428 lines).
    void grow(int lines) { rset->OutWidthFrontRed = rset->WidthFrontGreen = rset->WidthBack = lines; }
    // More cheques once the last one has left the track.
    void feed(int n) {
        trackClear();
        ASSERT_TRUE(sim().addDocuments("[Stack]\nCount=" + std::to_string(n) + "\n[Defaults]\nCodeLine=<67<\n" + kPattern));
    }
    static inline std::mutex widthsMutex;
    static inline std::map<std::string, int> widths; // "doc side", the image's width
    RSetRecord saved{};
};

TEST_F(BatchGrowingGeometry, DocumentsInFlightKeepTheBufferTheyWerePlacedInto) {
    withImages();
    widths.clear();
    for (int side : {0, 2})
        call<int (*)(int, CqImageFn)>("cqOnImageStored")(side, [](ImageDescriptor* d) {
            for (int i = 0; i < 3000 && imagesHeld; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const std::string key = std::to_string(d->DocNumber) + " " + std::to_string(d->SideCode);
            {
                std::lock_guard lock(widthsMutex);
                widths[key] = d->Width;
            }
            events.add("image " + key);
            return 1;
        });
    const int before = rset->OutWidthFrontRed;
    // The first document's images are held by the application: the processing threads wait in its
    // callbacks while the next run goes on.
    imagesHeld = true;
    ASSERT_EQ(start(), 1);
    ASSERT_TRUE(waitStopped());

    // A held document (TouchAndGo): its sides are read, their data queued behind the first document's.
    // The application decides on it with a larger geometry for the documents after it.
    ASSERT_EQ(call<int (*)(int)>("cqOperation")(2), 1);
    feed(1);
    const uint64_t setAddresses = sim().counters().commands[3];
    ASSERT_EQ(start(), 1);
    ASSERT_TRUE(sim().waitFor(cqsim::Condition::commandSeen(3, int(setAddresses) + 4), 30000))
        << text(events.snapshot());
    grow(5000);
    ScanParameters block{};
    ASSERT_EQ(call<int (*)(ScanParameters*)>("cqGetScanParameters")(&block), 0);
    ASSERT_EQ(call<int (*)(ScanParameters*, int)>("cqRestartDocument")(&block, 1), 1);
    imagesHeld = false;
    ASSERT_TRUE(events.waitCount("done ", 2, 60000)) << text(events.snapshot());
    call<int (*)(int)>("cqReset")(0); // the held run ends with a reset
    ASSERT_TRUE(waitStopped());
    ASSERT_EQ(call<int (*)(int)>("cqOperation")(0), 1);
    {
        std::lock_guard lock(widthsMutex);
        for (const char* key : {"1 1", "1 8", "2 1", "2 8"})
            EXPECT_EQ(widths[key], before) << key << ": placed before the change";
    }

    // Between runs: a run ends with its documents still being processed, and the next starts with a
    // larger geometry at once (SyncStart 0 does not wait for them).
    imagesHeld = true;
    feed(2);
    ASSERT_EQ(start(), 1);
    ASSERT_TRUE(events.waitCount("code ", 4)) << text(events.snapshot());
    ASSERT_TRUE(waitStopped());
    EXPECT_EQ(events.count("done "), 2) << "the run's documents are still in processing";
    grow(6000);
    feed(1);
    ASSERT_EQ(start(), 1);
    imagesHeld = false;
    ASSERT_TRUE(events.waitCount("done ", 5, 60000)) << text(events.snapshot());
    ASSERT_TRUE(waitStopped());
    EXPECT_EQ(events.count("image "), 10) << text(events.snapshot());
    EXPECT_EQ(events.count("error "), 0) << text(events.snapshot());
    allowPendingFaults();
}

} // namespace

// Before the first cqInit there are no records, events or threads to start a run with.
TEST(RunControl, NothingStartsBeforeInit) {
    ASSERT_EQ(cqInitialized(), 0);
    EXPECT_EQ(cqStart(), -1);
    EXPECT_EQ(cqManuFunc(2), -1);
    EXPECT_EQ(cqManuFunc(3), 0);
    EXPECT_EQ(cqStopped(), 1);
}
