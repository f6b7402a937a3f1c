// The message loop of a thread. Each thread has one queue; any thread may post work to it, and the work
// runs on the queue's thread, in the order posted, while that thread runs its message loop (a client's
// own loop, a modal form, a message box). This is how objects that live on a client's thread hear from
// threads of their own: they post, and never call the client from another thread.
#pragma once
#include <functional>
#include <memory>

namespace com {

class MessageQueue {
  public:
    virtual ~MessageQueue() = default;
    // From any thread. False, and nothing runs, once the queue's thread has ended.
    virtual bool post(std::function<void()> message) = 0;
    // A descriptor that is readable while messages wait, for a loop that waits on descriptors of its own.
    virtual int readableWhilePending() const = 0;
    // Messages posted and not yet taken.
    virtual size_t pending() const = 0;
};

// The calling thread's queue, made at its first use.
std::shared_ptr<MessageQueue> currentQueue();

// Runs the calling thread's messages until done() holds or timeoutMs (real milliseconds; -1: no limit)
// has passed; done is asked before the first wait and after each message. Whether done() held. A message
// may run a loop of its own (a modal form): it takes the messages that follow.
bool runMessageLoop(const std::function<bool()>& done, int timeoutMs = -1);
// Runs the messages waiting now and returns their number; never waits.
size_t runPendingMessages();
// Waits at most timeoutMs (real milliseconds; -1: no limit) until a message waits, without running it.
bool waitForMessage(int timeoutMs);

} // namespace com
