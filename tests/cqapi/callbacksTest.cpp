/*
 * Follows application callbacks from their registration to the device library, and measures how
 * long the code-line wrapper holds its caller. Callbacks given before cqInit are kept and handed
 * over during it, while later ones pass straight through. The device library receives the
 * wrapper's address in place of the application's code-line function, and null when there is none.
 * The hold tests take that wrapper back out of the loaded library and call it from a thread of
 * their own.
 */
#include "codeLineWrapper.h"
#include "frontExports.h"
#include "frontFixture.h"

#include "plat/clock.h"

#include <atomic>
#include <dlfcn.h>
#include <thread>

namespace {

using cqtest::contains;
using Texts = std::vector<std::string>;

const char* const kBrivan = "FAKE BRIVAN SIM\n\rBRIVAN Revision HW: 01.00 - SW: 02.05";
const char* const kKesmar = "FAKE KESMAR SIM\n\rKM320 Revision HW: 01.00 - SW: 02.05";

int documentDone(DocumentRecord*) {
    return 0;
}
void feederEmpty(int) {}
void allDone(int) {}
void docStarted(int) {}

std::string pointerText(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}

class Callbacks : public cqtest::FrontTest {
  protected:
    // Nothing is bound yet, so a result of 1 means that the callback was kept. The null callback
    // at the end answers 0, and no line for it is expected later.
    void registerBeforeInit() {
        EXPECT_EQ(cqOnDocumentDone(documentDone), 1);
        EXPECT_EQ(cqOnFeederEmpty(feederEmpty), 1);
        EXPECT_EQ(cqOnAllDone(allDone), 1);
        EXPECT_EQ(cqOnDocStarted(docStarted), 1);
        EXPECT_EQ(cqOnCodeLine(codeLine), 1);
        EXPECT_EQ(cqOnImageScanned(0, nullptr), 0);
    }
    // The full list in the order of arrival. cqOnError was not registered and still appears, as
    // null, and the last line carries the address of the wrapper, not that of codeLine.
    Texts expectedRegistrations() const {
        return {"cqOnDocumentDone " + pointerText(reinterpret_cast<void*>(documentDone)),
                "cqOnFeederEmpty " + pointerText(reinterpret_cast<void*>(feederEmpty)),
                "cqOnError null",
                "cqOnAllDone " + pointerText(reinterpret_cast<void*>(allDone)),
                "cqOnDocStarted " + pointerText(reinterpret_cast<void*>(docStarted)),
                "cqOnCodeLine " + pointerText(reinterpret_cast<void*>(&cqapi::codeLineWrapper))};
    }
    static Texts registrations(const Texts& calls) {
        Texts out;
        for (const std::string& c : calls)
            if (c.rfind("cqOn", 0) == 0) out.push_back(c);
        return out;
    }
    // A plain function pointer cannot carry state, so the line received and the test's own action
    // live in static members. They outlast a test: SetUp of the hold tests empties the first and
    // TearDown the second.
    static void codeLine(char* line) {
        received = line;
        if (onCodeLine) onCodeLine();
    }
    static inline std::string received;
    static inline std::function<void()> onCodeLine;
};

TEST_F(Callbacks, KeptCallbacksReachTheBoundLibrary) {
    registerBeforeInit();
    ASSERT_EQ(cqInit(0), 1);
    EXPECT_EQ(registrations(deviceCalls()), expectedRegistrations());
}

// Without an application code-line callback the wrapper is not put in front of the library's others
// (an application that takes its lines through the OLE-string or badge callbacks would lose them).
TEST_F(Callbacks, NoWrapperWithoutAnApplicationCodeLineCallback) {
    ASSERT_EQ(cqInit(0), 1);
    Texts r = registrations(deviceCalls());
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r.back(), "cqOnCodeLine null");
    EXPECT_EQ(cqOnCodeLine(codeLine), 1);
    EXPECT_EQ(registrations(deviceCalls()).back(),
              "cqOnCodeLine " + pointerText(reinterpret_cast<void*>(&cqapi::codeLineWrapper)));
    EXPECT_EQ(cqOnCodeLine(nullptr), 1);
    EXPECT_EQ(registrations(deviceCalls()).back(), "cqOnCodeLine null");
}

TEST_F(Callbacks, KeptCallbacksReachTheOtherFamilysLibrary) {
    registerBeforeInit();
    setInquiry(kKesmar);
    ASSERT_EQ(cqInit(0), 1);
    // The default device library must get no registration at all when the inquiry leads to the
    // other family.
    EXPECT_TRUE(registrations(deviceCalls()).empty());
    EXPECT_EQ(registrations(otherCalls()), expectedRegistrations());
}

TEST_F(Callbacks, RegistrationsAfterInitGoStraightThrough) {
    bindWithInquiry(kBrivan);
    EXPECT_EQ(cqOnError(feederEmpty), 1);
    EXPECT_EQ(cqOnCodeLine(codeLine), 1);
    EXPECT_EQ(deviceCalls(),
              (Texts{"cqOnError " + pointerText(reinterpret_cast<void*>(feederEmpty)),
                     "cqOnCodeLine " + pointerText(reinterpret_cast<void*>(&cqapi::codeLineWrapper))}));
    EXPECT_EQ(logTexts(), (Texts{"CC cqOnError", "CC cqOnCodeLine"}));
}

// The code-line callback the device library received: it calls the application's and then holds the
// scan thread until the application has set its two name patterns, or for a second.
class CodeLineHold : public Callbacks {
  protected:
    void SetUp() override {
        Callbacks::SetUp();
        // The scale applies to the whole process, so TearDown has to set it back to 1 for the
        // tests that follow.
        plat::setTimeScale(10);
        cqOnCodeLine(codeLine);
        bindWithInquiry(kBrivan);
        // RTLD_NOLOAD gives a handle only when the library is already in memory, so this must come
        // after the binding. It reaches the same instance that cqInit registered with, not a fresh
        // copy without a callback. The handle counts as a reference, which TearDown releases.
        device = ::dlopen(cqtest::libraryPath("libcqtestdev.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(device, nullptr);
        auto registered = reinterpret_cast<CqCodeLineFn (*)()>(::dlsym(device, "fakeCodeLineCallback"));
        ASSERT_NE(registered, nullptr);
        wrapper = registered();
        ASSERT_NE(wrapper, nullptr);
        received.clear();
    }
    void TearDown() override {
        // The action may refer to local variables of the test that has just ended, so it must not
        // stay set.
        onCodeLine = nullptr;
        if (device) ::dlclose(device);
        plat::setTimeScale(1);
        Callbacks::TearDown();
    }
    // Calls the wrapper on a thread of its own, as the scan thread does; the time it held, in clock ms.
    uint64_t deliver(const char* line) {
        // The wrapper takes a writable char*, so it gets a copy and not the literal.
        std::string copy = line;
        uint64_t held = 0;
        std::thread scan([&] {
            uint64_t start = plat::nowMs();
            wrapper(copy.data());
            held = plat::nowMs() - start;
        });
        // The join makes the value written by the thread visible here, so held needs no lock.
        scan.join();
        return held;
    }
    void* device = nullptr;
    CqCodeLineFn wrapper = nullptr;
};

TEST_F(CodeLineHold, WithoutNamePatternsItHoldsASecond) {
    EXPECT_GE(deliver("<1234<"), 1000u);
    EXPECT_EQ(received, "<1234<");
}

TEST_F(CodeLineHold, PatternsSetBeforeTheCodeLineDoNotCount) {
    cqsImageNameFormat(1, "front%04d");
    cqsImageNameFormat(4, "back%04d");
    EXPECT_GE(deliver("<1234<"), 1000u);
}

TEST_F(CodeLineHold, TwoPatternsInTheCallbackReleaseIt) {
    // Both patterns are set inside the callback, so they are there before the wrapper could begin
    // to wait.
    onCodeLine = [] {
        cqsImageNameFormat(1, "front%04d");
        cqsImageNameFormat(4, "back%04d");
    };
    EXPECT_LT(deliver("<1234<"), 1000u);
}

TEST_F(CodeLineHold, TwoPatternsFromAnotherThreadReleaseIt) {
    // The flag is raised inside the callback, so the other thread sets its patterns only after the
    // delivery has begun. Set earlier they would not count, as the test above shows, and the hold
    // would last the full second.
    std::atomic<bool> delivered{false};
    onCodeLine = [&] { delivered = true; };
    std::thread application([&] {
        while (!delivered)
            std::this_thread::yield();
        cqsImageNameFormat(1, "front%04d");
        cqsImageNameFormat(4, "back%04d");
    });
    EXPECT_LT(deliver("<1234<"), 1000u);
    application.join();
    EXPECT_TRUE(contains(logTexts(), "RC idir back%04d"));
}

} // namespace
