// Batches through the device library as an application loads it, against the simulated scanner: the
// order of the callbacks, the end of a batch, faults on the track and the run controls.
#include "simFixture.h"

#include "cqcallbacks.h"
#include "cqpoll.h"
#include "cqrecords.h"
#include "cqsettings.h"
#include "plat/module.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What the callbacks saw, in order: "code <line>", "image <doc> <side>", "done <doc>", "empty <n>",
// "all <doc>", "error <code>".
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
    std::vector<std::string> snapshot() {
        std::lock_guard lock(m);
        return seen;
    }
    int count(const std::string& prefix) {
        int n = 0;
        for (const auto& e : snapshot()) n += e.rfind(prefix, 0) == 0;
        return n;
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

class Batch : public cqtest::SimFixture {
  protected:
    int timeScale() override { return 5; }
    std::string stackText() override {
        return "[Stack]\nCount=3\n[Defaults]\nCodeLine=<1234<\n" + docs();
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
        call<int (*)(int)>("cqReadMode")(1);
    }
    void TearDown() override {
        if (lib) {
            call<int (*)(void)>("cqStop")();
            waitStopped();
        }
        SimFixture::TearDown();
        ::unsetenv("TMPDIR");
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
    withImages();
    rset->Images = 0;
    ASSERT_EQ(start(), 1);
    ASSERT_TRUE(events.waitFor("empty ")) << text(events.snapshot());
    ASSERT_TRUE(waitStopped());
    EXPECT_EQ(events.count("code <1234<"), 3) << text(events.snapshot());
    EXPECT_EQ(events.count("image "), 0);
    EXPECT_EQ(events.count("error "), 0) << text(events.snapshot());
    EXPECT_EQ(sim().counters().documentsFed, 3u);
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
