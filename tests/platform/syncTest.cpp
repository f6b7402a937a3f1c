#include "plat/sync.h"
#include "plat/clock.h"
#include "plat/settings.h"
#include "plat/thread.h"
#include "tempDir.h"

#include <atomic>
#include <csignal>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(Event, AutoResetConsumesOneSignal) {
    plat::Event e;
    EXPECT_EQ(e.wait(0), 0);
    e.set();
    e.set(); // several signals with no waiter count as one
    EXPECT_EQ(e.wait(0), 1);
    EXPECT_EQ(e.wait(0), 0);
}

TEST(Event, ManualStaysSignalledUntilReset) {
    plat::Event e(true);
    e.set();
    EXPECT_EQ(e.wait(0), 1);
    EXPECT_EQ(e.wait(0), 1);
    e.reset();
    EXPECT_EQ(e.wait(0), 0);
    plat::Event initially(true, true);
    EXPECT_EQ(initially.wait(0), 1);
}

TEST(Event, WakesAWaiterOnAnotherThread) {
    plat::Event e;
    std::atomic<int> result{-5};
    std::thread t([&] { result = e.wait(-1); });
    e.set();
    t.join();
    EXPECT_EQ(result, 1);
}

TEST(Event, ManualWakesEveryWaiter) {
    plat::Event e(true);
    std::atomic<int> woken{0};
    std::thread a([&] { woken += e.wait(-1); });
    std::thread b([&] { woken += e.wait(-1); });
    e.set();
    a.join();
    b.join();
    EXPECT_EQ(woken, 2);
}

TEST(Mutex, RecursiveAndTimed) {
    plat::Mutex m;
    ASSERT_EQ(m.wait(-1), 1);
    ASSERT_EQ(m.wait(0), 1); // the owner takes it again
    std::atomic<int> other{-5};
    std::thread([&] { other = m.wait(20); }).join();
    EXPECT_EQ(other, 0);
    m.release();
    std::thread([&] { other = m.wait(0); }).join();
    EXPECT_EQ(other, 0) << "still held once";
    m.release();
    std::thread([&] {
        other = m.wait(0);
        if (other == 1) m.release();
    }).join();
    EXPECT_EQ(other, 1);
}

class NamedSemaphoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        prefix_ = cqtest::uniquePrefix();
        plat::setSetting("CQ_SEM_PREFIX", prefix_.c_str());
    }
    void TearDown() override {
        plat::NamedSemaphore::unlink("TestSem");
        plat::setSetting("CQ_SEM_PREFIX", nullptr);
    }
    std::string prefix_;
};

TEST_F(NamedSemaphoreTest, CountOneSharedByName) {
    EXPECT_FALSE(plat::NamedSemaphore::open("TestSem", false)) << "opening without creating finds none";
    auto a = plat::NamedSemaphore::open("TestSem");
    auto b = plat::NamedSemaphore::open("TestSem", false);
    ASSERT_TRUE(a && b);
    const std::string file = plat::NamedSemaphore::systemName("TestSem");
    EXPECT_NE(file.find(prefix_ + "TestSem"), std::string::npos) << file;
    EXPECT_EQ(a->wait(0), 1);
    EXPECT_EQ(b->wait(10), 0) << "the second handle sees it taken";
    a->release();
    a->release(); // a release of a free semaphore does not raise the count past 1
    EXPECT_EQ(b->wait(0), 1);
    EXPECT_EQ(a->wait(0), 0);
    b->release();
}

TEST_F(NamedSemaphoreTest, TwoProcessesExcludeEachOther) {
    auto sem = plat::NamedSemaphore::open("TestSem");
    ASSERT_TRUE(sem);
    cqtest::TempDir dir;
    const std::string counter = dir.file("counter");
    cqtest::writeFile(counter, "0");
    // Each process increments a number in a file 200 times under the semaphore; a lost update shows
    // that the two were inside at once.
    auto work = [&] {
        auto s = plat::NamedSemaphore::open("TestSem");
        for (int i = 0; i < 200; ++i) {
            if (s->wait(5000) != 1) return false;
            int v = std::stoi(cqtest::readFile(counter));
            cqtest::writeFile(counter, std::to_string(v + 1));
            s->release();
        }
        return true;
    };
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(work() ? 0 : 1);
    bool ok = work();
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(cqtest::readFile(counter), "400");
}

TEST_F(NamedSemaphoreTest, ThreadsOfOneProcessShareAHandleAndAnyOfThemReleases) {
    auto sem = plat::NamedSemaphore::open("TestSem");
    ASSERT_TRUE(sem);
    ASSERT_EQ(sem->wait(0), 1);
    int other = -1;
    std::thread([&] { other = sem->wait(10); }).join();
    EXPECT_EQ(other, 0) << "another thread of the process is kept out as well";
    std::thread([&] { sem->release(); }).join();
    std::atomic<int> taken{-1};
    std::thread waiter([&] { taken = sem->wait(-1); });
    waiter.join();
    EXPECT_EQ(taken.load(), 1) << "released by the other thread, free for the next";
    // A thread waiting without limit gets it once a third thread releases.
    std::atomic<bool> waiting{false};
    std::atomic<int> got{-1};
    std::thread blocked([&] {
        waiting = true;
        got = sem->wait(-1);
    });
    while (!waiting) std::this_thread::yield();
    std::thread([&] { sem->release(); }).join();
    blocked.join();
    EXPECT_EQ(got.load(), 1);
    sem->release();
}

// A child process that takes the semaphore and tells the parent on a pipe, then waits to be ended.
pid_t childHolding(const std::string& name, int how) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        auto s = plat::NamedSemaphore::open(name);
        if (s && how == 2) s->linger(true);
        char ok = s && s->wait(0) == 1 ? '1' : '0';
        if (how == 2) s->release(); // kept while it lingers
        if (write(fds[1], &ok, 1) != 1) _exit(3);
        if (how == 0) _exit(0); // leaves without releasing, as cqExit does
        for (;;) pause();      // killed by the parent
    }
    close(fds[1]);
    char ok = '0';
    if (child < 0 || read(fds[0], &ok, 1) != 1 || ok != '1') {
        if (child > 0) kill(child, SIGKILL), waitpid(child, nullptr, 0);
        child = -1;
    }
    close(fds[0]);
    return child;
}

TEST_F(NamedSemaphoreTest, ADeadHolderHoldsNothing) {
    auto sem = plat::NamedSemaphore::open("TestSem");
    ASSERT_TRUE(sem);
    for (int how : {0, 1, 2}) {
        SCOPED_TRACE(how == 0 ? "_exit" : how == 1 ? "SIGKILL" : "SIGKILL, released while lingering");
        pid_t child = childHolding("TestSem", how);
        ASSERT_GT(child, 0);
        if (how != 0) {
            EXPECT_EQ(sem->wait(0), 0) << "the child holds it";
            kill(child, SIGKILL);
        }
        waitpid(child, nullptr, 0);
        EXPECT_EQ(sem->wait(0), 1) << "free as soon as the holder is gone";
        sem->release();
    }
}

// A child that waits for the semaphores (the outer one, then the inner one, each for up to ms) and says
// on the pipe 'w' when it starts and then '1' when it got both, '0' when not.
pid_t childWaiting(const char* outerName, const char* innerName, int64_t ms, int fd) {
    pid_t child = fork();
    if (child != 0) return child;
    auto outer = plat::NamedSemaphore::open(outerName);
    auto inner = innerName ? plat::NamedSemaphore::open(innerName) : nullptr;
    char waiting = 'w';
    if (!outer || (innerName && !inner) || write(fd, &waiting, 1) != 1) _exit(2);
    char got = outer->wait(ms) == 1 && (!inner || inner->wait(ms) == 1) ? '1' : '0';
    if (write(fd, &got, 1) != 1) _exit(2);
    _exit(0);
}

// A child (childWaiting) waits for the semaphores for up to ms each while this process runs round (its
// exchanges; false when one failed) again and again, from the child's start until it answers or 10 s
// passed; whether the child got them.
bool childGetsThem(const char* outerName, const char* innerName, int64_t ms, const std::function<bool()>& round,
                   int& rounds) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_t child = childWaiting(outerName, innerName, ms, fds[1]);
    close(fds[1]);
    char c = 0;
    rounds = 0;
    if (child > 0 && read(fds[0], &c, 1) == 1 && c == 'w') {
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (read(fds[0], &c, 1) != 1 && std::chrono::steady_clock::now() < giveUp && round())
            ++rounds;
    }
    if (child > 0) waitpid(child, nullptr, 0);
    close(fds[0]);
    return c == '1';
}

// A holder that releases and takes the semaphore back at once, again and again, still lets a process
// that waits for it in.
TEST_F(NamedSemaphoreTest, AWaitingProcessGetsItFromAHolderThatTakesItBackAtOnce) {
    auto sem = plat::NamedSemaphore::open("TestSem");
    ASSERT_TRUE(sem);
    ASSERT_EQ(sem->wait(0), 1);
    int rounds = 0;
    const bool got = childGetsThem("TestSem", nullptr, 300, [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // holding, as an exchange does
        sem->release();
        return sem->wait(-1) == 1;
    }, rounds);
    sem->release();
    EXPECT_TRUE(got) << "the waiting process got it within its time-out (" << rounds << " rounds)";
}

// A holder that lingers keeps the kernel's lock across its releases, yet a process that waits gets the
// semaphore at the holder's next take, even when an earlier waiter died while it waited; when the
// lingering ends, the lock goes.
TEST_F(NamedSemaphoreTest, ALingeringHolderKeepsItOnlyWhileNoOtherProcessWaits) {
    auto sem = plat::NamedSemaphore::open("TestSem");
    auto second = plat::NamedSemaphore::open("TestSem");
    ASSERT_TRUE(sem && second);
    sem->linger(true);
    ASSERT_EQ(sem->wait(0), 1);
    sem->release();
    EXPECT_EQ(second->wait(0), 0) << "released while lingering: still held for this handle";
    {
        // A waiter killed while it waits.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t dead = childWaiting("TestSem", nullptr, -1, fds[1]);
        ASSERT_GT(dead, 0);
        char c = 0;
        ASSERT_EQ(read(fds[0], &c, 1), 1);
        kill(dead, SIGKILL);
        waitpid(dead, nullptr, 0);
        close(fds[0]);
        close(fds[1]);
    }
    int rounds = 0;
    const bool got = childGetsThem("TestSem", nullptr, 300, [&] {
        if (sem->wait(-1) != 1) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // holding, as an exchange does
        sem->release();
        return true;
    }, rounds);
    EXPECT_TRUE(got) << "the waiting process got it within its time-out (" << rounds << " rounds)";
    ASSERT_EQ(sem->wait(5000), 1);
    sem->release();
    EXPECT_EQ(second->wait(0), 0) << "kept again: nobody waits";
    sem->linger(false);
    EXPECT_EQ(second->wait(0), 1) << "the lingering ended: free";
    second->release();
}

// A semaphore taken only inside another lets its lock go before the outer one's: a process that gets
// the outer one from a lingering holder gets the inner one without waiting for that holder.
TEST_F(NamedSemaphoreTest, TheInnerSemaphoreGoesBeforeTheOuterOne) {
    auto outer = plat::NamedSemaphore::open("TestSem");
    auto inner = plat::NamedSemaphore::open("TestSemInner");
    ASSERT_TRUE(outer && inner);
    outer->setInner(inner.get());
    outer->linger(true);
    ASSERT_EQ(outer->wait(0), 1);
    ASSERT_EQ(inner->wait(0), 1);
    inner->release();
    outer->release(); // both kept: nobody waits yet
    bool taken = true;
    int rounds = 0;
    const bool got = childGetsThem("TestSem", "TestSemInner", 2000, [&] {
        taken = outer->wait(5000) == 1 && inner->wait(5000) == 1;
        if (!taken) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1)); // an exchange
        inner->release();
        outer->release();
        return true;
    }, rounds);
    EXPECT_TRUE(taken) << "this process got both back after the child";
    EXPECT_TRUE(got) << "the child got the outer semaphore and then the inner one";
    outer->linger(false);
    outer->setInner(nullptr);
    auto check = plat::NamedSemaphore::open("TestSemInner");
    EXPECT_EQ(check->wait(0), 1) << "nothing kept once the lingering ended";
    check->release();
    plat::NamedSemaphore::unlink("TestSemInner");
}

TEST_F(NamedSemaphoreTest, AForkedChildTakesNoneOfItsParentsHolds) {
    auto sem = plat::NamedSemaphore::open("TestSem");
    ASSERT_TRUE(sem);
    ASSERT_EQ(sem->wait(0), 1);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Its copy of the handle neither holds the semaphore nor can take it beside the parent, and
        // leaving does not free the parent's hold.
        int r = sem->wait(0);
        sem->release();
        _exit(r == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto other = plat::NamedSemaphore::open("TestSem");
    EXPECT_EQ(other->wait(0), 0) << "the parent still holds it";
    sem->release();
    EXPECT_EQ(other->wait(0), 1);
    other->release();
}

unsigned returnArg(void* arg) {
    return unsigned(reinterpret_cast<uintptr_t>(arg));
}

unsigned waitOnEvent(void* arg) {
    static_cast<plat::Event*>(arg)->wait(-1);
    return 7;
}

TEST(Thread, RunsTheRoutineAndKeepsItsExitCode) {
    auto t = plat::Thread::start(returnArg, reinterpret_cast<void*>(uintptr_t(42)));
    ASSERT_TRUE(t);
    EXPECT_EQ(t->join(-1), 1);
    EXPECT_EQ(t->exitCode(), 42u);
    EXPECT_FALSE(t->running());
    EXPECT_NE(t->id(), plat::currentThreadId());
}

TEST(Thread, JoinWithATimeOut) {
    plat::Event go;
    auto t = plat::Thread::start(waitOnEvent, &go, plat::Priority::Normal);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->join(20), 0);
    EXPECT_TRUE(t->running());
    go.set();
    EXPECT_EQ(t->join(-1), 1);
    EXPECT_EQ(t->exitCode(), 7u);
}

TEST(Thread, EveryPriorityStartsEvenWhenRefused) {
    for (auto p :
         {plat::Priority::Idle, plat::Priority::Lowest, plat::Priority::BelowNormal, plat::Priority::Normal,
          plat::Priority::AboveNormal, plat::Priority::Highest, plat::Priority::TimeCritical}) {
        auto t = plat::Thread::start(returnArg, reinterpret_cast<void*>(uintptr_t(1)), p);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->join(-1), 1);
        EXPECT_EQ(t->exitCode(), 1u);
    }
    EXPECT_FALSE(plat::Thread::start(nullptr, nullptr));
}

} // namespace
