// The message loop: work posted from other threads runs on the queue's own thread, in order, while that
// thread runs its loop.
#include "com/messageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <poll.h>
#include <thread>
#include <vector>

using namespace com;

// The queue is fetched before the thread starts because currentQueue() inside the poster would
// give the poster's own queue. The messages write to ran and elsewhere without a lock, which works
// only while they all run on the owner.
TEST(MessageLoop, PostsFromOtherThreadsRunOnTheOwnerInTheirOrder) {
    std::shared_ptr<MessageQueue> mine = currentQueue();
    const std::thread::id me = std::this_thread::get_id();
    std::vector<int> ran;
    bool elsewhere = false;
    std::thread poster([&] {
        for (int i = 0; i < 200; ++i)
            ASSERT_TRUE(mine->post([&, i] {
                elsewhere = elsewhere || std::this_thread::get_id() != me;
                ran.push_back(i);
            }));
    });
    // The condition ends the run at the 200th message; the large limit only stops a hang if
    // messages get lost.
    EXPECT_TRUE(runMessageLoop([&] { return ran.size() == 200; }, 60000));
    poster.join();
    EXPECT_FALSE(elsewhere);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(ran[size_t(i)], i);
    EXPECT_EQ(mine->pending(), 0u);
}

TEST(MessageLoop, ANestedLoopTakesTheMessagesThatFollow) {
    std::vector<std::string> ran;
    auto q = currentQueue();
    q->post([&] {
        ran.push_back("modal start");
        // The outer message is still running here. The nested loop takes "second" and "third",
        // which brings ran to 3 and ends it; "modal end" is then the fourth entry, which ends the
        // outer loop.
        runMessageLoop([&] { return ran.size() == 3; }, 60000);
        ran.push_back("modal end");
    });
    q->post([&] { ran.push_back("second"); });
    q->post([&] { ran.push_back("third"); });
    EXPECT_TRUE(runMessageLoop([&] { return ran.size() == 4; }, 60000));
    EXPECT_EQ(ran, (std::vector<std::string>{"modal start", "second", "third", "modal end"}));
}

TEST(MessageLoop, ARunEndsAtItsTimeOutWhenTheConditionNeverHolds) {
    EXPECT_FALSE(runMessageLoop([] { return false; }, 20));
    EXPECT_FALSE(waitForMessage(0));
    // runPendingMessages runs what waits and returns at once, also when nothing does.
    int n = 0;
    currentQueue()->post([&] { ++n; });
    currentQueue()->post([&] { ++n; });
    EXPECT_EQ(runPendingMessages(), 2u);
    EXPECT_EQ(runPendingMessages(), 0u);
    EXPECT_EQ(n, 2);
}

TEST(MessageLoop, ItsDescriptorIsReadableExactlyWhileMessagesWait) {
    auto q = currentQueue();
    pollfd p{q->readableWhilePending(), POLLIN, 0};
    ASSERT_GE(p.fd, 0);
    EXPECT_EQ(::poll(&p, 1, 0), 0);
    q->post([] {});
    q->post([] {});
    // poll returns the number of ready descriptors, not of messages, so two posts still give 1.
    EXPECT_EQ(::poll(&p, 1, 0), 1);
    EXPECT_TRUE(waitForMessage(0));
    runPendingMessages();
    EXPECT_EQ(::poll(&p, 1, 0), 0);
}

TEST(MessageLoop, AQueueRefusesPostsOnceItsThreadHasEnded) {
    // Shared ownership keeps the queue object alive past its thread, so the late post below meets
    // a queue that refuses it. The message left waiting is dropped, not run.
    std::shared_ptr<MessageQueue> theirs;
    std::atomic<int> ran{0};
    std::thread t([&] {
        theirs = currentQueue();
        theirs->post([&] { ++ran; }); // never run: the thread ends without a loop
    });
    t.join();
    EXPECT_FALSE(theirs->post([&] { ++ran; }));
    EXPECT_EQ(theirs->pending(), 0u);
    EXPECT_EQ(ran.load(), 0);
}
