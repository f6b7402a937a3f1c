/*
 * Passes a program's calls on to the engine it owns. Queries and changes of the device go through
 * engine_->call, which runs them on the engine and hands back their result, so the lambdas may
 * refer to locals of the caller. Starting, stopping and a few plain queries go to the engine
 * directly. Stack files and texts are parsed on the caller's thread, before the engine gets them.
 */
#include "cqsim/simulator.h"
#include "engine/engine.h"
#include "plat/clock.h"
#include "stack/stackReader.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace cqsim {

Simulator::Simulator(SimConfig config) : engine_(std::make_unique<Engine>(std::move(config))) {}
// Calls stop even after an explicit stop or a failed start, so Engine::stop has to accept being
// called again and without a running engine.
Simulator::~Simulator() {
    stop();
}

StartResult Simulator::start() {
    return engine_->start();
}
void Simulator::stop() {
    engine_->stop();
}
bool Simulator::running() const {
    return engine_->running();
}
std::string Simulator::interfacePath() const {
    return engine_->interfacePath();
}
std::string Simulator::root() const {
    return engine_->root();
}
std::string Simulator::controlPath() const {
    return engine_->controlPath();
}
std::string Simulator::lastError() const {
    return engine_->lastError();
}
bool Simulator::quitRequested() const {
    return engine_->quitRequested();
}

// Reads the file first and goes to the engine only if that worked, so a failure leaves the feeder
// alone. error may be null and is written only on failure.
bool Simulator::loadStack(const std::string& path, std::string* error) {
    auto stack = std::make_shared<StackContents>();
    std::string e;
    if (!readStackFile(path, *stack, e)) {
        if (error) *error = e;
        return false;
    }
    // From here on the contents are shared as const, so the engine can keep them while nobody
    // changes them.
    std::shared_ptr<const StackContents> ready = stack;
    engine_->call([&] { engine_->loadStack(ready, true); });
    return true;
}

// Loads the documents even when the text gives warnings. A false result therefore means "loaded,
// with warnings", unlike loadStack, where it means nothing was loaded. Only the first warning is
// passed on, and error stays untouched when there is none.
bool Simulator::loadStackText(const std::string& text, std::string* error) {
    std::shared_ptr<const StackContents> stack = std::make_shared<StackContents>(readStackText(text));
    if (error && !stack->warnings.empty()) *error = stack->warnings.front();
    engine_->call([&] { engine_->loadStack(stack, true); });
    return stack->warnings.empty();
}

// Handles warnings as loadStackText does, but passes false to the engine's loadStack, as the
// add-docs verb also does.
bool Simulator::addDocuments(const std::string& text, std::string* error) {
    std::shared_ptr<const StackContents> stack = std::make_shared<StackContents>(readStackText(text));
    if (error && !stack->warnings.empty()) *error = stack->warnings.front();
    engine_->call([&] { engine_->loadStack(stack, false); });
    return stack->warnings.empty();
}

int Simulator::feederCount() {
    return engine_->call([&] { return engine_->feederCount(); });
}

// The engine writes its reason into a local string, so callers may pass null. When error is given
// it is overwritten on success too.
bool Simulator::setDevice(const std::string& key, const std::string& value, std::string* error) {
    std::string e;
    bool ok = engine_->call([&] { return engine_->setDevice(key, value, e); });
    if (error) *error = e;
    return ok;
}

void Simulator::setStatusOverride(uint16_t stat, uint16_t subst) {
    engine_->call([&] { engine_->setStatusOverride(stat, subst); });
}
void Simulator::clearStatusOverride() {
    engine_->call([&] { engine_->clearStatusOverride(); });
}
void Simulator::emptyPocket(int pocket) {
    engine_->call([&] { engine_->emptyPocket(pocket); });
}
void Simulator::clearTrack() {
    engine_->call([&] { engine_->clearTrack(); });
}
void Simulator::leaveBus(int64_t ms) {
    engine_->call([&] { engine_->leaveBus(ms); });
}
void Simulator::returnToBus(bool loader) {
    engine_->call([&] { engine_->returnToBus(loader); });
}
void Simulator::pauseFlow() {
    engine_->call([&] { engine_->pauseFlow(); });
}
void Simulator::resumeFlow() {
    engine_->call([&] { engine_->resumeFlow(); });
}
void Simulator::armBand(uint32_t total) {
    engine_->call([&] { engine_->armBand(total); });
}
void Simulator::serialQueue(const std::string& text) {
    engine_->call([&] { engine_->serialQueue(text); });
}
std::vector<std::string> Simulator::serialSent() {
    return engine_->call([&] { return engine_->serialSent(); });
}
bool Simulator::serialMode(const std::string& mode) {
    return engine_->call([&] { return engine_->serialMode(mode); });
}
void Simulator::addBystander(const std::vector<std::string>& ids) {
    engine_->call([&] { engine_->addBystander(ids); });
}

// Returns the rule's id, or 0 when the engine refused it, with the reason in error.
int Simulator::inject(const std::string& rule, std::string* error) {
    std::string e;
    int id = engine_->call([&] { return engine_->inject(rule, e); });
    if (error) *error = e;
    return id;
}
void Simulator::clearFaults() {
    engine_->call([&] { engine_->clearFaults(); });
}
std::vector<std::string> Simulator::faultsPending() {
    return engine_->call([&] { return engine_->faultsPending(); });
}

Counters Simulator::counters() {
    return engine_->call([&] { return engine_->counters(); });
}
std::vector<LogRecord> Simulator::log(uint64_t since, const LogFilter& filter) {
    return engine_->call([&] { return engine_->log(since, filter); });
}
bool Simulator::orderOf(const std::vector<std::string>& patterns) {
    return engine_->call([&] { return engine_->orderOf(patterns); });
}
Packet Simulator::lastPacket() {
    return engine_->call([&] { return engine_->packet(false); });
}
Packet Simulator::savedPacket() {
    return engine_->call([&] { return engine_->packet(true); });
}
std::vector<DocumentInfo> Simulator::documents() {
    return engine_->call([&] { return engine_->documents(); });
}
std::vector<uint8_t> Simulator::flash() {
    return engine_->call([&] { return engine_->flash(); });
}
std::vector<FlashOp> Simulator::flashRecord() {
    return engine_->call([&] { return engine_->flashRecord(); });
}
std::vector<uint16_t> Simulator::registers() {
    return engine_->call([&] { return engine_->registers(); });
}
Snapshot Simulator::snapshot() {
    return engine_->call([&] { return engine_->snapshot(); });
}

// Registers a waiter on the engine and blocks the caller until its callback reports. It returns
// true only if the condition was met; a timeout and a stopped engine both give false. It must not
// be called on the engine thread, which has to stay free to run the callback.
bool Simulator::waitFor(const Condition& condition, int64_t timeoutMs) {
    struct Wait {
        std::mutex m;
        std::condition_variable cv;
        // Tells "no answer yet" apart from an answer of false in result.
        bool done = false;
        bool result = false;
    };
    // Shared with the callback, which may still run after this function gave up. Held only on the
    // stack, the mutex would be gone by then.
    auto w = std::make_shared<Wait>();
    engine_->call([&] {
        engine_->addWaiter(condition, timeoutMs, [w](bool ok) {
            std::lock_guard lock(w->m);
            w->done = true;
            w->result = ok;
            w->cv.notify_all();
        });
    });
    // Locked only after the call above has returned. If the callback runs during that call it
    // needs this mutex, and holding it here would block both threads.
    std::unique_lock lock(w->m);
    if (!engine_->running()) return w->done && w->result; // nothing changes while the engine is stopped
    // The engine answers at the deadline; the real-time bound only guards a stopped engine.
    auto bound = std::chrono::microseconds(plat::realWaitUs(timeoutMs < 0 ? 3600000 : timeoutMs)) +
                 std::chrono::seconds(30);
    // The predicate is checked before sleeping, so an answer that came earlier is not missed, and
    // a spurious wakeup does not end the wait. A negative timeout is bounded as 3600000 ms, one
    // hour, plus the 30 seconds.
    w->cv.wait_for(lock, bound, [&] { return w->done; });
    return w->done && w->result;
}

} // namespace cqsim
