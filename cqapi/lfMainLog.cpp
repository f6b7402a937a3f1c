// The main log: level or mask filter, one writer at a time, size limit with rotation to ".bak".
#include "lfMainLog.h"

#include "cqlf.h"
#include "lfFormat.h"
#include "plat/sync.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace cqapi::lf {
namespace {

// Writes filtered lines to one process-wide log file and moves the file aside once it reaches its
// size limit. A line is tested against the filter without a lock, then stamped, written and
// counted under the busy flag, and may end in a rotation. The helpers ending in Locked expect
// their caller to hold that flag. LFOpen has to come before LFWrite, which returns 0 while no file
// is open.
constexpr int64_t kBusyWaitMs = 1000;

// The atomic fields are also read or set without the busy flag; name, file, written and
// previousTick are plain and may be touched only while it is held.
struct MainLog {
    // The busy flag: held while a line is written, and while the log is opened, closed or rotated.
    plat::Mutex busy;
    std::string name;
    FILE* file = nullptr;
    std::atomic<int> mode{0};
    uint32_t written = 0;
    std::atomic<uint32_t> limit{0};
    std::atomic<int> level{0};
    std::atomic<float> version{0};
    std::atomic<uint32_t> mask{0};
    uint32_t previousTick = 0;
};

// Holds the busy flag for a scope, when it could be taken within the bound.
class Busy {
  public:
    // Only a wait result of 1 counts as taken, so callers must test the object before they touch
    // the log.
    explicit Busy(plat::Mutex& m) : m_(m), held_(m.wait(kBusyWaitMs) == 1) {}
    ~Busy() {
        if (held_) m_.release();
    }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
    explicit operator bool() const { return held_; }

  private:
    plat::Mutex& m_;
    bool held_;
};

MainLog& mainLog() {
    static auto* log = new MainLog; // never destroyed: threads may write while the process ends
    return *log;
}

// The file must be open. Flushing after each text keeps finished lines out of the process's own
// buffer if it ends abruptly.
void writeText(MainLog& log, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), log.file);
    std::fflush(log.file);
}

void closeLocked(MainLog& log) {
    if (!log.file) return;
    writeText(log, closingBanner());
    std::fclose(log.file);
    log.file = nullptr;
}

void openLocked(MainLog& log, const std::string& name, int mode, uint32_t limit) {
    closeLocked(log);
    log.name = name;
    log.mode = mode;
    log.written = 0;
    log.limit = limit;
    if (mode & LF_MODE_TRUNCATE) {
        log.file = std::fopen(name.c_str(), "w+");
    } else {
        // An appended file starts with its present size, so the limit covers earlier sessions too.
        log.written = fileSize(name);
        log.file = std::fopen(name.c_str(), "a+");
    }
    if (log.file) writeText(log, openingBanner(log.version));
}

void rotateLocked(MainLog& log) {
    if (log.level == 0) return;
    closeLocked(log);
    std::string backup = log.name + ".bak";
    // The old backup goes first because renaming onto an existing name fails on some platforms.
    std::remove(backup.c_str());
    std::rename(log.name.c_str(), backup.c_str());
    int mode = log.mode;
    openLocked(log, log.name, mode | LF_MODE_TRUNCATE, log.limit);
    // Puts back the caller's mode, since the truncate bit was added only for this reopening.
    log.mode = mode;
}

} // namespace

bool passes(int level) {
    MainLog& log = mainLog();
    uint32_t mask = log.mask;
    // A nonzero mask overrides the level: level 3 tests bit 2, and level 33 wraps round to bit 0.
    if (mask != 0) return (mask >> (unsigned(level - 1) & 31u)) & 1u;
    int configured = log.level;
    return configured != 0 && level <= configured;
}

void setVersion(float version) {
    mainLog().version = version;
}

} // namespace cqapi::lf

using namespace cqapi::lf;

CQ_EXTERN_C CQ_EXPORT float LFGetVersion(void) {
    return 2.04f;
}

CQ_EXTERN_C CQ_EXPORT int LFOpen(const char* name, int mode, int kilobytes, float version, int level) {
    try {
        MainLog& log = mainLog();
        Busy lock(log.busy);
        if (!lock) return 0;
        log.level = level;
        log.version = version;
        // Level 0 stops here with the new level and version stored, leaving a file that is already
        // open as it is.
        if (level == 0) return 0;
        if (!name) {
            closeLocked(log);
            return -1;
        }
        openLocked(log, name, mode, limitBytes(kilobytes));
        return 1;
    } catch (...) {
        return 0;
    }
}

CQ_EXTERN_C CQ_EXPORT int LFClose(void) {
    try {
        MainLog& log = mainLog();
        Busy lock(log.busy);
        if (!lock || !log.file) return 0;
        closeLocked(log);
        return 1;
    } catch (...) {
        return 0;
    }
}

CQ_EXTERN_C CQ_EXPORT int LFWrite(int level, const char* text) {
    if (!text || !passes(level)) return 0;
    try {
        MainLog& log = mainLog();
        Busy lock(log.busy);
        if (!lock || !log.file) return 0;
        uint32_t now = tick();
        // Unsigned subtraction survives the wrap: from 0xFFFFFFF0 to 0x10 gives 32 ms.
        uint32_t delta = now - log.previousTick;
        log.previousTick = now;
        Stamp s = stampNow();
        std::string line = format("%s-%s,%08u", s.date, s.time, delta);
        line += format(",%d,", level);
        line += format(",%lx,", threadId());
        line += text;
        uint32_t counted = uint32_t(line.size());
        if (log.mode & LF_MODE_LINE_END) line += '\n';
        writeText(log, line);
        log.written += counted;
        // Checked after writing, so the line that reaches the limit stays in the old file.
        if (log.written >= log.limit) rotateLocked(log);
        return 1;
    } catch (...) {
        return 0;
    }
}

CQ_EXTERN_C CQ_EXPORT int LFGetMode(void) {
    return mainLog().mode;
}

CQ_EXTERN_C CQ_EXPORT int LFSetMode(int mode) {
    try {
        MainLog& log = mainLog();
        Busy lock(log.busy);
        if (!lock) return 0;
        log.mode = mode;
        return 1;
    } catch (...) {
        return 0;
    }
}

CQ_EXTERN_C CQ_EXPORT int LFGetMaxSize(void) {
    return int(mainLog().limit >> 10);
}

CQ_EXTERN_C CQ_EXPORT int LFSetSetMaxSize(int kilobytes) {
    mainLog().limit = limitBytes(kilobytes);
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int LFSetTraceMask(unsigned int mask) {
    mainLog().mask = mask;
    return 1;
}
