// Applications as separate processes on one simulated scanner: a second application while the first
// runs its batch, and applications that leave in mid-batch through cqExit.
#include "frontLibraryFixture.h"
#include "processes.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace {

// A stack of count documents with the code lines <0001< ... in feeding order.
std::string numberedStack(int count, int first = 1) {
    std::string s = "[Stack]\nCount=" + std::to_string(count) + "\n[Defaults]\nPattern=id\n";
    for (int i = 0; i < count; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "<%04d<", first + i);
        s += "[Doc" + std::to_string(i + 1) + "]\nCodeLine=" + line + "\n";
    }
    return s;
}

// What one application printed, read until its "end" line or its exit.
struct Application {
    std::vector<std::string> lines;
    std::string text() const {
        std::string t;
        for (const auto& l : lines) t += l + "\n";
        return t;
    }
    std::vector<std::string> of(const std::string& prefix) const {
        std::vector<std::string> v;
        for (const auto& l : lines)
            if (l.rfind(prefix, 0) == 0) v.push_back(l.substr(prefix.size()));
        return v;
    }
};

class Applications : public cqtest::FrontLibraryFixture {
  protected:
    std::vector<std::string> client(const std::string& name, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {cqtest::programPath("batchClient"), root() + "/" + name};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    // Reads lines into app until one starts with prefix; false at the program's end.
    static bool readUntil(cqtest::Child& c, Application& app, const std::string& prefix) {
        std::string line;
        while (c.readLine(line, 60000)) {
            app.lines.push_back(line);
            if (line.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }
};

// The second application's start comes while the first one's batch runs: it is refused before it sends
// the scanner anything, says so, and every document reaches the first application once. Once that batch
// has ended, the second application's start is accepted.
TEST_F(Applications, ASecondApplicationCannotTakeTheFirstOnesDocuments) {
    constexpr int kDocuments = 6;
    sim().loadStackText(numberedStack(kDocuments));
    const uint64_t resets = sim().counters().commands[9];
    cqtest::Child first(client("first", {"run"}));
    ASSERT_TRUE(first.started());
    Application a, b;
    ASSERT_TRUE(readUntil(first, a, "code ")) << a.text();
    sim().pauseFlow(); // the first batch goes on only once the second application has tried

    cqtest::Child second(client("second", {"run"}));
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(readUntil(second, b, "end")) << b.text();
    EXPECT_EQ(second.wait(), 0);
    sim().resumeFlow();
    EXPECT_EQ(b.of("init "), std::vector<std::string>{"1"}) << b.text();
    EXPECT_EQ(b.of("start "), std::vector<std::string>{"-4"}) << "refused while the other batch runs\n" << b.text();
    EXPECT_TRUE(b.of("code ").empty()) << b.text();
    const std::string secondTrace = cqtest::readFile(root() + "/second/default.log");
    EXPECT_NE(secondTrace.find("the scanner runs a batch of another application"), std::string::npos) << secondTrace;

    ASSERT_TRUE(readUntil(first, a, "end")) << a.text();
    EXPECT_EQ(first.wait(), 0);
    std::vector<std::string> expected;
    for (int i = 1; i <= kDocuments; ++i) {
        char line[16];
        std::snprintf(line, sizeof line, "<%04d<", i);
        expected.push_back(line);
    }
    EXPECT_EQ(a.of("code "), expected) << a.text();
    EXPECT_EQ(a.of("done ").size(), size_t(kDocuments)) << a.text();
    EXPECT_TRUE(a.of("error ").empty()) << a.text();
    EXPECT_EQ(sim().counters().documentsFed, uint64_t(kDocuments));
    EXPECT_EQ(sim().counters().commands[9], resets + 1) << "only the first application reset the scanner";

    // The first batch has ended: the scanner is free for the second application.
    sim().loadStackText(numberedStack(2, 101));
    Application again;
    cqtest::Child later(client("second", {"run"}));
    ASSERT_TRUE(readUntil(later, again, "end")) << again.text();
    EXPECT_EQ(again.of("start "), std::vector<std::string>{"1"}) << again.text();
    EXPECT_EQ(again.of("code "), (std::vector<std::string>{"<0101<", "<0102<"})) << again.text();
}

// Applications that leave through cqExit at random points of a running batch (while the scan thread may
// be in any exchange, holding the scanner's semaphores): each later application initialises and starts
// at once, and the last one runs a whole batch. The scanner runs fast, so that the 200 batches stay
// short.
#if defined(__SANITIZE_THREAD__)
constexpr int kExits = 25; // each application starts slowly under the thread checker, which looks for races here
#else
constexpr int kExits = 200;
#endif

class LeavingApplications : public Applications {
  protected:
    int timeScale() override { return 10; }
};

TEST_F(LeavingApplications, EveryApplicationAfterOneThatLeftInMidBatchWorks) {
    const char* countSetting = std::getenv("CQ_TEST_EXITS");
    const int exits = countSetting ? std::atoi(countSetting) : kExits;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> when(0, 150000); // microseconds after the start: a batch's length
    for (int i = 0; i < exits; ++i) {
        sim().loadStackText(numberedStack(3, 10 * i));
        sim().emptyPocket(0);
        sim().emptyPocket(1);
        Application app;
        const int at = when(random);
        cqtest::Child c(client("leaving", {"exit-at", std::to_string(at)}));
        ASSERT_TRUE(c.started());
        readUntil(c, app, "no such line"); // to its end
        const int code = c.wait(60000);
        ASSERT_EQ(code, 7) << "application " << i << " leaving " << at << " us after its start\n" << app.text();
    }
    sim().loadStackText(numberedStack(3, 9000));
    sim().emptyPocket(0);
    sim().emptyPocket(1);
    Application last;
    cqtest::Child c(client("last", {"run"}));
    ASSERT_TRUE(readUntil(c, last, "end")) << last.text();
    // Its first start may find the document that the last one left in the track (-3, reported as
    // 1024); nothing else goes wrong.
    const auto starts = last.of("start ");
    ASSERT_FALSE(starts.empty());
    EXPECT_EQ(starts.back(), "1") << last.text();
    EXPECT_EQ(last.of("error "), std::vector<std::string>(starts.size() - 1, "1024")) << last.text();
    EXPECT_EQ(last.of("code "), (std::vector<std::string>{"<9000<", "<9001<", "<9002<"})) << last.text();
    // An application that left between a bulk request and its read leaves the prepared data unread.
    expectWarnings("sourceClobbered", sim().counters().warningsOf("sourceClobbered"));
}

} // namespace
