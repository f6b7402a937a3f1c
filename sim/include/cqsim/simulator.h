// The scanner simulator in a test's own process: one scanner under a device root, served by an engine
// thread of its own. Every call is queued to that thread and returns its result; none blocks the engine.
//
//   cqsim::SimConfig config;
//   config.root = tempDir;                    // else the platform's device root
//   cqsim::Simulator sim(config);
//   sim.start();                              // returns once the pipes listen
//   sim.loadStackText("[Doc1]\nCodeLine=123\n");
//   sim.inject("op=37 : late=6000");          // the inquiry reply comes after the host gave up
//   ... the host talks to sim.interfacePath() ...
//   sim.waitFor(cqsim::Condition::commandSeen(37), 2000);
//   EXPECT_EQ(sim.counters().warningsTotal, 0u);
//
// Times are clock milliseconds on the platform clock, so the test time scale applies. The calls
// may come from any thread but the engine's own: a waiting condition's predicate must not call back.
#pragma once
#include "cqsim/condition.h"
#include "cqsim/observation.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cqsim {

enum class Flavour { Interface, Nt4, Both };

struct SimConfig {
    std::string root; // device root; empty: the platform's (setting CQ_DEVICE_ROOT)
    Flavour flavour = Flavour::Interface;
    std::string configPath;  // configuration INI: [Device] [Timing] [Transport] [Calibration] [Faults]
    std::string configText;  // its text, read after the file
    std::string logPath;     // traffic log, one line per record; empty: none
    std::string controlPath; // control socket; empty: none, "default": <root>/cqsim.ctl
};

enum class StartResult { Ok, ConfigError, RootBusy, SystemError };

class Engine;

class Simulator {
  public:
    explicit Simulator(SimConfig config = {});
    ~Simulator(); // stops
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // life cycle
    StartResult start();
    // Closes every connection and removes the folders it made.
    void stop();
    bool running() const;
    // The interface folder (the single device's socket when only the NT 4.0 flavour is served).
    std::string interfacePath() const;
    std::string root() const;
    std::string controlPath() const;
    // Why the configuration or the start failed.
    std::string lastError() const;
    // The control socket's quit verb was served.
    bool quitRequested() const;

    // document stack (replaces the feeder)
    bool loadStack(const std::string& path, std::string* error = nullptr);
    bool loadStackText(const std::string& text, std::string* error = nullptr);
    // Documents of a stack text added behind those in the feeder.
    bool addDocuments(const std::string& text, std::string* error = nullptr);
    int feederCount();

    // device
    bool setDevice(const std::string& key, const std::string& value, std::string* error = nullptr);
    void setStatusOverride(uint16_t stat, uint16_t subst);
    void clearStatusOverride();
    void emptyPocket(int pocket);
    void clearTrack();
    // Leaves the bus: every connection closes and the interface disappears; back after ms (< 0: never).
    void leaveBus(int64_t ms);
    void returnToBus(bool loader = false);
    void pauseFlow();
    void resumeFlow();
    // The next band read (command 38, 8-byte blocks) serves a synthetic band of total bytes.
    void armBand(uint32_t total);
    void serialQueue(const std::string& text);
    std::vector<std::string> serialSent();
    bool serialMode(const std::string& mode); // loopback, script or silent
    // A present device that is no scanner: a folder with only these hardware ids.
    void addBystander(const std::vector<std::string>& hardwareIds);

    // faults
    // A fault in the "selector : actions" form; its id, or 0 when the text is not a fault.
    int inject(const std::string& rule, std::string* error = nullptr);
    void clearFaults();
    std::vector<std::string> faultsPending();

    // observation
    Counters counters();
    std::vector<LogRecord> log(uint64_t since = 0, const LogFilter& filter = {});
    // Whether records matching the patterns appear in this order ("3 mode=1", "1", "36": an opcode, then
    // fields its record must show).
    bool orderOf(const std::vector<std::string>& patterns);
    Packet lastPacket();
    Packet savedPacket();
    std::vector<DocumentInfo> documents();
    std::vector<uint8_t> flash();
    std::vector<FlashOp> flashRecord();
    std::vector<uint16_t> registers();
    Snapshot snapshot();

    // Waits until the condition holds: true, or false once timeoutMs (clock ms) passed.
    bool waitFor(const Condition& condition, int64_t timeoutMs);

  private:
    std::unique_ptr<Engine> engine_;
};

} // namespace cqsim
