/*
 * Starts, runs and stops the simulator around a single thread that owns the device state. start()
 * prepares the root, brings the device on the bus and launches loop(), which takes queued calls,
 * due timers, waiters and socket events in turn around one poll. Other threads hand work over
 * through calls_ and the eventfd wakeFd_; accepting_ decides whether a call is queued or runs on
 * its caller under inlineMutex_. stop() joins the thread before it takes down sockets, folders,
 * timers and waiters.
 */
#include "engine/engine.h"
#include "control/controlVerbs.h"
#include "plat/usb/deviceLayout.h"
#include "plat/usb/seqSocket.h"
#include "stack/configReader.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cqsim {
namespace {

// Makes each parent in turn and then the folder itself: "/a/b" leads to mkdir of "/a", then of
// "/a/b", with the leading slash skipped. EEXIST is accepted at each step, so the final stat is
// what rejects a path whose last part is a plain file.
bool makeFolders(const std::string& path) {
    std::string partial;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || (path[i] == '/' && i > 0)) {
            partial = path.substr(0, i);
            if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

Engine::Engine(SimConfig config) : config_(std::move(config)) {
    if (!config_.configPath.empty()) readConfigFile(config_.configPath, state_.settings, configErrors_);
    if (!config_.configText.empty()) readConfigText(config_.configText, state_.settings, configErrors_);
    // Parsed here only to report bad rules early. The parsed rule is thrown away; start() injects
    // the texts, and runs only if there were no errors.
    for (const auto& f : state_.settings.faults) {
        FaultRule rule;
        std::string error;
        if (!parseFaultRule(f, rule, error)) configErrors_.push_back("[Faults] '" + f + "': " + error);
    }
    root_ = config_.root.empty() ? plat::usb::deviceRoot() : config_.root;
    while (root_.size() > 1 && root_.back() == '/')
        root_.pop_back();
    if (config_.controlPath == "default")
        controlPath_ = root_ + "/" + plat::usb::kControlSocketName;
    else
        controlPath_ = config_.controlPath;
    const auto& d = state_.settings.device;
    for (int p = 0; p < 2; ++p) {
        state_.flow.pockets[p].limit = d.pocketLimit[p];
        state_.flow.pockets[p].warnMargin = d.warnMargin;
    }
    // Lets fault rules ask how far a document has got. An unknown document gives false, an empty
    // stage is met as soon as the document exists, and a named stage once its time has been noted.
    // A name that matches no stage gives false.
    faults_.setDocumentProgress([this](int document, const std::string& stage) {
        const DocumentRecord* d = state_.document(document);
        if (!d) return false;
        if (stage.empty()) return true;
        for (int st = 0; st < kStageCount; ++st)
            if (stage == stageName(Stage(st))) return d->stageAt[size_t(st)].has_value();
        return false;
    });
    transport_ = std::make_unique<Transport>(*this);
    transport_->setCounters(counters_.endpoints);
    control_ = std::make_unique<ControlVerbs>(*this);
}

Engine::~Engine() {
    stop();
}

std::string Engine::lastError() const {
    std::string e = startError_;
    for (const auto& c : configErrors_)
        e += (e.empty() ? "" : "\n") + c;
    return e;
}

std::string Engine::folderPath() const {
    const auto& t = state_.settings.transport;
    std::string name = plat::usb::interfaceFolderName(t.vid, t.pid, t.serial, t.pathStyle);
    // The name must end in the class GUID with one separator before it, since this cuts off
    // exactly that many characters.
    if (!t.interface) name.resize(name.size() - std::strlen(plat::usb::kInterfaceClassGuid) - 1);
    return root_ + "/" + name;
}

std::string Engine::interfacePath() const {
    if (config_.flavour == Flavour::Nt4) return root_ + "/" + plat::usb::kNt4DeviceName;
    return folderPath();
}

StartResult Engine::start() {
    if (started_) return StartResult::Ok;
    if (!configErrors_.empty()) return StartResult::ConfigError;
    if (!makeFolders(root_)) {
        startError_ = "cannot make the device root " + root_ + ": " + std::strerror(errno);
        return StartResult::SystemError;
    }
    // Another simulator serving the same scanner or control socket makes the root busy.
    std::vector<std::string> mine;
    if (config_.flavour != Flavour::Nt4) mine.push_back(folderPath() + "/" + plat::usb::kPipeNames[0]);
    if (config_.flavour != Flavour::Interface) mine.push_back(root_ + "/" + plat::usb::kNt4DeviceName);
    if (!controlPath_.empty()) mine.push_back(controlPath_);
    for (const auto& p : mine)
        if (plat::usb::seq::isLive(p)) {
            startError_ = "another simulator serves " + p;
            return StartResult::RootBusy;
        }
    if (!config_.logPath.empty()) {
        logWriter_ = std::make_shared<LogWriter>();
        if (!logWriter_->open(config_.logPath)) {
            startError_ = "cannot write the log " + config_.logPath;
            logWriter_.reset();
            return StartResult::SystemError;
        }
        log_.setWriter(logWriter_);
    }
    for (const auto& f : state_.settings.faults) {
        std::string error;
        inject(f, error);
    }
    std::string error;
    if (!bringOnBus(error)) {
        startError_ = error;
        removeFolders();
        return StartResult::SystemError;
    }
    if (!controlPath_.empty() && !transport_->listenControl(controlPath_, error)) {
        startError_ = error;
        transport_->closeAll();
        removeFolders();
        return StartResult::SystemError;
    }
    if (state_.settings.device.notReadyAtStart &&
        (state_.settings.device.identity.capabilities & kCapOcrCamera))
        state_.flow.busyUntil = UINT64_MAX; // until one complete gain download
    // Must exist before accepting_ is set, because a queued call relies on wake() to bring the
    // loop out of poll.
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) {
        startError_ = std::string("eventfd: ") + std::strerror(errno);
        transport_->closeAll();
        removeFolders();
        return StartResult::SystemError;
    }
    {
        std::lock_guard lock(callsMutex_);
        accepting_ = true;
    }
    // Cleared before the thread starts; left set by an earlier stop(), it would end loop() before
    // its first round.
    stopRequested_ = false;
    threadRunning_ = true;
    started_ = true;
    thread_ = std::thread([this] { loop(); });
    return StartResult::Ok;
}

// Must run on a thread other than the engine's, which it joins. After the join loop() no longer
// runs, so the teardown can touch the engine's state from here. A second call, or one without a
// successful start(), does nothing.
void Engine::stop() {
    if (!started_) return;
    stopRequested_ = true;
    wake();
    if (thread_.joinable()) thread_.join();
    io_.stop();
    drainCalls();
    transport_->closeAll();
    removeFolders();
    scheduler_.clear();
    delayed_.clear();
    // Callers still waiting on a condition are released with false, as at a deadline.
    for (auto& [id, w] : waiters_)
        w.done(false);
    waiters_.clear();
    if (!controlPath_.empty()) ::unlink(controlPath_.c_str());
    if (logWriter_) logWriter_->close();
    if (wakeFd_ >= 0) ::close(wakeFd_);
    wakeFd_ = -1;
    started_ = false;
}

void Engine::wake() {
    if (wakeFd_ < 0) return;
    uint64_t one = 1;
    ssize_t r = ::write(wakeFd_, &one, sizeof one);
    (void)r;
}

void Engine::post(std::function<void()> fn) {
    {
        std::lock_guard lock(callsMutex_);
        // Test and push happen under the lock that drainCalls() also takes, so a call cannot be
        // queued after the last batch was taken.
        if (accepting_) {
            calls_.push_back(std::move(fn));
            wake();
            return;
        }
    }
    std::lock_guard lock(inlineMutex_);
    fn();
}

void Engine::runCalls() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(callsMutex_);
        // Swapped out so the functions run without callsMutex_ and may post more; those wait for
        // the next round.
        batch.swap(calls_);
    }
    for (auto& fn : batch)
        fn();
}

void Engine::drainCalls() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(callsMutex_);
        // Closing the queue and taking its content in one step leaves each call either in this
        // batch or run by its caller.
        accepting_ = false;
        batch.swap(calls_);
    }
    std::lock_guard lock(inlineMutex_);
    for (auto& fn : batch)
        fn();
}

void Engine::loop() {
    std::vector<pollfd> fds;
    while (!stopRequested_) {
        runCalls();
        scheduler_.runDue(clock_.now());
        checkWaiters();
        transport_->reap();
        fds.clear();
        fds.push_back({wakeFd_, POLLIN, 0});
        transport_->collect(fds);
        auto next = scheduler_.nextDeadline();
        int timeout = next ? clock_.pollMs(*next) : -1;
        int n = ::poll(fds.data(), fds.size(), timeout);
        if (n < 0 && errno != EINTR) break;
        if (n <= 0) continue;
        if (fds[0].revents & POLLIN) {
            uint64_t v;
            // Resets the counter before the next runCalls(), so a call queued after this read
            // wakes poll again.
            ssize_t r = ::read(wakeFd_, &v, sizeof v);
            (void)r;
        }
        transport_->dispatch(fds, 1);
        checkWaiters();
    }
    // Calls queued while stopping still get their answers.
    drainCalls();
    threadRunning_ = false;
}

void Engine::record(LogRecord r) {
    r.ms = clock_.now();
    log_.add(std::move(r));
}

// Counted in both cases but logged once: inside the record that current_ points to, or else as a
// record of its own.
void Engine::warn(const std::string& kind, const std::string& text) {
    ++counters_.warnings[kind];
    ++counters_.warningsTotal;
    if (current_) {
        current_->warnings.push_back(kind + ": " + text);
        return;
    }
    LogRecord r;
    r.kind = RecordKind::Warning;
    r.name = kind;
    r.fields = text;
    record(std::move(r));
}

void Engine::requestQuit() {
    quit_ = true;
    stopRequested_ = true;
}

void Engine::sendControlReply(int connectionId, const std::string& text) {
    // Looked up by id because a deferred answer may come after the connection has gone; it is then
    // dropped.
    if (Connection* c = transport_->find(connectionId))
        transport_->send(*c, std::vector<uint8_t>(text.begin(), text.end()));
}

void Engine::onControl(Connection& c, const std::string& text) {
    bool deferred = false;
    std::string answer = control_->handle(c.id, text, deferred);
    LogRecord r;
    r.kind = RecordKind::Control;
    r.client = c.client;
    r.endpoint = kControlSocket;
    // Long requests are cut for the log: 250 characters become 200 and "...". Of the answer only
    // the first line is logged, while the client gets it whole.
    r.fields = text.size() > 200 ? text.substr(0, 200) + "..." : text;
    r.answer = deferred ? "(later)" : answer.substr(0, answer.find('\n'));
    record(std::move(r));
    if (!deferred) sendControlReply(c.id, answer);
}

} // namespace cqsim
