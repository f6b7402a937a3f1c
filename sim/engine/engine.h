// The simulator's engine: one thread that owns the device state and serves every socket from one poll
// loop. It never blocks: delays are timers, slow readers get queues, file work goes to the I/O worker, and
// callers that wait do so on their own thread.
//
// Calls from other threads go through call() (run on the engine thread, result handed back) or post()
// (run there later). The methods below "engine thread" run only there (or on the caller's thread while
// the engine thread is not running).
#pragma once
#include "cqsim/simulator.h"
#include "device/deviceState.h"
#include "device/documentFlow.h"
#include "engine/ioWorker.h"
#include "engine/scheduler.h"
#include "engine/simClock.h"
#include "faults/faultInjector.h"
#include "observe/trafficLog.h"
#include "protocol/answers.h"
#include "protocol/handlerContext.h"
#include "transport/transport.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cqsim {

class ControlVerbs;

class Engine : public TransportEvents, public WarningSink, public FlowHooks {
  public:
    explicit Engine(SimConfig config);
    ~Engine() override;

    StartResult start();
    void stop();
    bool running() const { return threadRunning_; }
    const std::string& root() const { return root_; }
    std::string interfacePath() const;
    const std::string& controlPath() const { return controlPath_; }
    std::string lastError() const;
    bool quitRequested() const { return quit_; }

    // Runs fn on the engine thread and hands back its result (on this thread while the engine thread does
    // not run). Never from the engine thread itself.
    template <class F> auto call(F&& fn) -> decltype(fn()) {
        using R = decltype(fn());
        // Shared, so that the task outlives the caller's wait until the engine has let go of it.
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
        auto result = task->get_future();
        bool inlineRun = false;
        {
            std::lock_guard lock(callsMutex_);
            if (accepting_)
                calls_.push_back([task] { (*task)(); });
            else
                inlineRun = true;
        }
        if (inlineRun) {
            std::lock_guard lock(inlineMutex_);
            (*task)();
        } else {
            wake();
        }
        return result.get();
    }
    // Runs fn on the engine thread later (at once on this thread when it is not running).
    void post(std::function<void()> fn);

    // engine thread: stack and device
    void loadStack(std::shared_ptr<const StackContents> stack, bool replace);
    int feederCount() const { return int(state_.flow.feeder.size()); }
    bool setDevice(const std::string& key, const std::string& value, std::string& error);
    void setStatusOverride(uint16_t stat, uint16_t subst);
    void clearStatusOverride();
    void emptyPocket(int pocket);
    void clearTrack();
    void leaveBus(int64_t ms) override; // also the flow's, for a document's LeaveBus
    void returnToBus(bool loader);
    void pauseFlow();
    void resumeFlow();
    void armBand(uint32_t total);
    void serialQueue(const std::string& text) { state_.parameters.serial.queue(text); }
    std::vector<std::string> serialSent() const { return state_.parameters.serial.sent(); }
    bool serialMode(const std::string& mode);
    void addBystander(const std::vector<std::string>& ids);

    // engine thread: faults
    int inject(const std::string& rule, std::string& error);
    void clearFaults();
    std::vector<std::string> faultsPending() const { return faults_.pending(); }

    // engine thread: observation
    Counters counters() const;
    std::vector<LogRecord> log(uint64_t since, const LogFilter& filter) const {
        return log_.since(since, filter);
    }
    bool orderOf(const std::vector<std::string>& patterns) const { return log_.orderOf(patterns); }
    Packet packet(bool saved) const;
    std::vector<DocumentInfo> documents() const;
    std::vector<uint8_t> flash() const { return state_.firmware.flash; }
    std::vector<FlashOp> flashRecord() const;
    std::vector<uint16_t> registers() const { return state_.parameters.registers; }
    Snapshot snapshot() const;

    // engine thread: waiting. done(true) once the condition holds, done(false) at the deadline.
    void addWaiter(const Condition& condition, int64_t timeoutMs, std::function<void(bool)> done);

    // engine thread: the control socket's helpers
    void requestQuit();
    IoWorker& ioWorker() { return io_; }
    void sendControlReply(int connectionId, const std::string& text);

    // WarningSink
    void warn(const std::string& kind, const std::string& text) override;

    // FlowHooks
    StageFaults stageReached(int document, Stage stage) override;
    void documentStarted(int document, const DocumentEntry& entry) override;
    void flowWarning(const std::string& kind, const std::string& text) override { warn(kind, text); }

  private:
    // TransportEvents
    void onOpened(Connection& c) override;
    void onClosed(Connection& c, const std::string& why) override;
    void onCommand(Connection& c, const uint8_t* data, size_t size, bool truncated) override;
    void onStrayMessage(Connection& c, size_t size) override;
    void onDeviceRequest(Connection& c, const uint8_t* data, size_t size) override;
    void onNt4Message(Connection& c, const uint8_t* data, size_t size, bool truncated) override;
    void onControl(Connection& c, const std::string& text) override;

    void loop();
    void wake();
    void runCalls();
    void drainCalls();
    void checkWaiters();

    // commands and their answers
    void serveCommand(Connection& from, const uint8_t* data, size_t size, bool truncated);
    void deliver(const Command& cmd, AnswerSet& answers);
    void sendNow(int32_t client, bool nt4, int pipe, OutItem item);
    void fireDelayed(Scheduler::TimerId id);
    size_t abortDelayed(int32_t client, bool nt4, int pipe);
    void noteArrival(int32_t client);
    void applyDevice(const DeviceEffects& effects, uint64_t now);
    // Brings the document flow to now and sets its timer for what comes next.
    void settleFlow(uint64_t now);
    void logFirings(const std::vector<Firing>& fired, LogRecord& into);
    std::string statusText() const;

    // bus presence
    bool bringOnBus(std::string& error);
    void takeOffBus(const char* why);
    void scheduleTrip(const BusTrip& trip);
    std::string folderPath() const;
    void removeFolders();

    void record(LogRecord r);

    SimConfig config_;
    std::vector<std::string> configErrors_;
    std::string root_;
    std::string controlPath_;
    std::string startError_;
    SimClock clock_;
    Scheduler scheduler_;
    DeviceState state_;
    DocumentFlow flow_{state_, *this};
    std::optional<Scheduler::TimerId> flowTimer_;
    FaultInjector faults_;
    TrafficLog log_;
    Counters counters_;
    std::unique_ptr<Transport> transport_;
    std::unique_ptr<ControlVerbs> control_;
    std::shared_ptr<LogWriter> logWriter_;
    IoWorker io_;

    struct Delayed {
        int32_t client;
        bool nt4;
        int pipe;
        OutItem item;
        bool unabortable;
    };
    std::map<Scheduler::TimerId, Delayed> delayed_;
    std::optional<Scheduler::TimerId> returnTimer_;
    std::vector<std::string> bystanderFolders_;
    std::map<int32_t, bool> clients_;
    LogRecord* current_ = nullptr; // the record warnings of the command being served go into

    struct Waiter {
        Condition condition;
        std::function<void(bool)> done;
        Scheduler::TimerId timer = 0;
    };
    std::map<uint64_t, Waiter> waiters_;
    uint64_t nextWaiter_ = 1;

    std::thread thread_;
    std::atomic<bool> threadRunning_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> quit_{false};
    int wakeFd_ = -1;
    std::mutex callsMutex_;
    bool accepting_ = false;
    std::vector<std::function<void()>> calls_;
    std::mutex inlineMutex_;
    bool started_ = false;
};

} // namespace cqsim
