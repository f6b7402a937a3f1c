// Batches through the device library as an application loads it, against the simulated scanner: the
// order of the callbacks, the end of a batch, faults on the track and the run controls.
#include "simFixture.h"

#include "cqcallbacks.h"
#include "cqrecords.h"
#include "cqsettings.h"
#include "plat/module.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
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
        // Loaded once and kept, as an application keeps it: its threads end when the process does.
        static void* loaded = plat::loadModule("cqdevstd");
        lib = loaded;
        ASSERT_NE(lib, nullptr) << plat::lastModuleError();
        rset = static_cast<RSetRecord*>(plat::moduleSymbol(lib, "RSet"));
        ASSERT_NE(rset, nullptr);
        ASSERT_EQ(call<int (*)(int)>("cqInit")(-1), 1);
        rset->DocCounter = 0; // numbers start at 1 whatever an earlier test of this process scanned
        call<int (*)(CqCodeLineFn)>("cqOnCodeLine")([](char* line) { events.add(std::string("code ") + line); });
        call<int (*)(CqDocumentFn)>("cqOnDocumentDone")([](DocumentRecord* d) {
            events.add("done " + std::to_string(d->DocNumber));
            return 1;
        });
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
        call<int (*)(int, CqImageFn)>("cqOnImageStored")(0, [](ImageDescriptor* d) {
            events.add("image " + std::to_string(d->DocNumber) + " " + std::to_string(d->SideCode));
            return 1;
        });
        call<int (*)(int, CqImageFn)>("cqOnImageStored")(2, [](ImageDescriptor* d) {
            events.add("image " + std::to_string(d->DocNumber) + " " + std::to_string(d->SideCode));
            return 1;
        });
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
        if (d > 1) EXPECT_LT(at("done " + std::to_string(d - 1)), done) << "documents complete in order";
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

} // namespace
