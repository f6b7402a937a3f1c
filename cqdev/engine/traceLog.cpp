/*
 * Appends trace lines to a log file that is opened and closed again for each line, and stops
 * writing once the byte count reaches the limit. logPrintf and logTrace format their text and pass
 * it to logWrite; logWriteDated puts a date in front instead of the elapsed time. The paths and
 * the byte count form one state under logMutex, and a new file or a rotation sets the count anew.
 * A separate cache of the local time, under timeMutex, serves the functions that return single
 * date and time fields.
 */
#include "traceLog.h"
#include "settingsFile.h"

#include "plat/clock.h"
#include "plat/module.h"
#include "plat/path.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxPath = 4095;
constexpr size_t kLineBuffer = 1024;

// The log state; paths are guarded by the log mutex, the flags are read by every writer.
struct LogState {
    std::string path;
    std::string initialFolder;
    std::string folder;
    std::string codelinePath;
    std::string fallbackPath;
    std::atomic<int> limit{2097152};
    // Bytes counted against limit: logSetFile starts it at the size of the chosen file, writeLine
    // adds to it and logRotate sets it back to 0.
    int written = 0;
    std::atomic<int> enable{1};
    bool clockPending = true;
    uint32_t startTime = 0;
    uint16_t lastStatus = 0;
    uint32_t (*tick)() = nullptr;
    void (*localNow)(struct tm*) = nullptr;
    // The cached time is guarded by timeMutex, not by the log mutex.
    struct tm cached {};
    time_t cachedSeconds = 0;

    void reset() {
        initialFolder = plat::tempFolder();
        fallbackPath = initialFolder + "default.log";
        path = fallbackPath;
        folder = initialFolder;
        codelinePath = initialFolder + "codeline.txt";
        limit = 2097152;
        written = 0;
        enable = 1;
        clockPending = true;
        startTime = 0;
        lastStatus = 0;
    }
    LogState() { reset(); }
};

// The mutexes and the state are allocated once and never deleted, so lines can still be logged
// while static objects are destroyed at exit.
std::mutex& logMutex() {
    static auto* m = new std::mutex;
    return *m;
}

LogState& st() {
    static auto* s = new LogState;
    return *s;
}

std::mutex& timeMutex() {
    static auto* m = new std::mutex;
    return *m;
}

uint32_t tickNow(LogState& s) {
    return s.tick ? s.tick() : plat::mmTime();
}

void localNow(LogState& s, struct tm* out) {
    if (s.localNow) {
        s.localNow(out);
        return;
    }
    time_t t = time(nullptr);
    localtime_r(&t, out);
}

// Opens the log for one line; the fallback file is never followed through a link.
int openForAppend(LogState& s) {
    int fd = ::open(s.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
    if (fd < 0)
        fd = ::open(s.fallbackPath.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0640);
    return fd;
}

int writeLine(LogState& s, const char* line, size_t n) {
    int fd = openForAppend(s);
    if (fd < 0) return -1;
    size_t done = 0;
    // A write may take only part of the line or be interrupted by a signal, so the loop continues
    // from the bytes already done. Any other failure ends the line early; only the bytes written
    // are counted.
    while (done < n) {
        ssize_t w = ::write(fd, line + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += size_t(w);
    }
    ::close(fd);
    s.written += int(done > INT_MAX ? INT_MAX : done);
    return 1;
}

int vlogWrite(const char* format, va_list ap) {
    char buf[kLineBuffer];
    vsnprintf(buf, sizeof buf, format, ap);
    return logWrite(buf);
}

} // namespace

int logWrite(const char* text) {
    LogState& s = st();
    // Any flag other than 1 turns the log off. A line skipped here or at the limit returns 1 like
    // a written one; -1 means that neither the log nor the fallback file could be opened.
    if (s.enable != 1) return 1;
    std::lock_guard lock(logMutex());
    if (s.clockPending) {
        s.startTime = tickNow(s);
        s.clockPending = false;
    }
    if (s.written >= s.limit) return 1;
    // Unsigned subtraction stays right when the tick counter wraps: a start of 4294967000 and a
    // tick of 704 give 1000 ms.
    uint32_t elapsed = tickNow(s) - s.startTime;
    std::string line(32 + (text ? strlen(text) : 0), '\0');
    // Milliseconds are padded with spaces, not zeros: 12005 ms prints as "    12.  5".
    int n = snprintf(line.data(), line.size(), "%6d.%3d   %s\n", int(elapsed / 1000), int(elapsed % 1000),
                     text ? text : "");
    // snprintf returns the length without the closing null, so the null never reaches the file.
    return writeLine(s, line.data(), size_t(n) < line.size() ? size_t(n) : line.size() - 1);
}

int logWriteDated(const char* text) {
    LogState& s = st();
    if (s.enable != 1) return 1;
    struct tm t {};
    localNow(s, &t); // one reading of the clock for every field
    std::lock_guard lock(logMutex());
    if (s.written >= s.limit) return 1;
    std::string line(48 + (text ? strlen(text) : 0), '\0');
    int n = snprintf(line.data(), line.size(), "%02d-%02d-%02d %02d:%02d:%02d   %s\n", t.tm_mday,
                     t.tm_mon + 1, t.tm_year % 100, t.tm_hour, t.tm_min, t.tm_sec, text ? text : "");
    return writeLine(s, line.data(), size_t(n) < line.size() ? size_t(n) : line.size() - 1);
}

int logPrintf(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    int r = vlogWrite(format, ap);
    va_end(ap);
    return r;
}

// The application may change the level during a run: one aligned word, read and written whole.
namespace {
int32_t* traceLevelWord() {
    static_assert(offsetof(RSetRecord, TRACELEVEL) % alignof(int32_t) == 0);
    return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&RSet) + offsetof(RSetRecord, TRACELEVEL));
}
} // namespace

int traceLevel() { return __atomic_load_n(traceLevelWord(), __ATOMIC_RELAXED); }

void setTraceLevel(int bits) { __atomic_store_n(traceLevelWord(), int32_t(bits), __ATOMIC_RELAXED); }

// One common bit is enough: level 5 lets bits 4 through and stops bits 2.
bool traceOn(int bits) {
    return (traceLevel() & bits) != 0;
}

int logTrace(int bits, const char* format, ...) {
    if (!traceOn(bits)) return 1;
    va_list ap;
    va_start(ap, format);
    int r = vlogWrite(format, ap);
    va_end(ap);
    return r;
}

void logEnable(int flag) {
    st().enable = flag;
}

int64_t fileSize(const std::string& path) {
    struct stat sb {};
    if (::stat(path.c_str(), &sb) != 0) return -1;
    return int64_t(sb.st_size);
}

void removeLogBackup(const std::string& path) {
    ::unlink((path + ".bak").c_str());
}

namespace {
// The caller holds logMutex. A file that has reached the limit is moved, not just one beyond it:
// with a limit of 1000, 999 bytes stay and 1000 go to ".bak", replacing the earlier backup. The
// subtraction is done in 64 bits so that no limit can overflow it.
int rotateLocked(LogState& s) {
    int64_t size = fileSize(s.path);
    if (size < 0 || size <= int64_t(s.limit) - 1) return 0;
    removeLogBackup(s.path);
    ::rename(s.path.c_str(), (s.path + ".bak").c_str());
    return 1;
}
} // namespace

int logRotate() {
    std::lock_guard lock(logMutex());
    LogState& s = st();
    int r = rotateLocked(s);
    // Without this, logWrite would go on dropping lines against the count of the old file.
    if (r) s.written = 0;
    return r;
}

bool logSetFile(const char* path, int limit) {
    if (!path) return false;
    std::string p = plat::path::fromOutside(path);
    if (p.empty() || p.size() > kMaxPath) return false;
    std::lock_guard lock(logMutex());
    LogState& s = st();
    s.path = p;
    s.limit = limit;
    // Path and limit must be set before this call, which compares the one with the other. The size
    // is read afterwards, so a file just moved away counts as 0.
    rotateLocked(s);
    int64_t size = fileSize(p);
    s.written = size < 0 ? 0 : int(size > INT_MAX ? INT_MAX : size);
    s.folder = plat::path::folderOf(p);
    s.codelinePath = plat::path::join(s.folder, "Codeline.txt");
    return true;
}

int logLimitFromMegabytes(int megabytes) {
    // Widened before the shift so that large values do not overflow: 2047 gives 2146435072, which
    // fits an int, while 2048 gives 2147483648, one too many, and is cut to INT_MAX.
    int64_t bytes = int64_t(megabytes) << 20;
    if (bytes < 0 || bytes > INT_MAX) {
        int clamped = bytes < 0 ? 0 : INT_MAX;
        // logPrintf takes logMutex, so this function must not be called with that mutex held.
        logPrintf("W\tLOGSIZE %d out of range, limit %d bytes", megabytes, clamped);
        return clamped;
    }
    return int(bytes);
}

CQ_EXTERN_C CQ_EXPORT int cqLogFile(const char* path, int limit) {
    return logSetFile(path, limit) ? 1 : -1;
}

int getLogDir(std::string& out) {
    std::lock_guard lock(logMutex());
    LogState& s = st();
    out = s.folder;
    return s.folder == s.initialFolder ? -1 : 1;
}

std::string getCodelinePath() {
    std::lock_guard lock(logMutex());
    return st().codelinePath;
}

std::string getLogPath() {
    std::lock_guard lock(logMutex());
    return st().path;
}

// The position counts from 1, so that 0 can mean not found: '.' in "a.b.c" gives 4. A search for
// '\0' is refused because strrchr would find the terminator.
int lastCharPos(const char* text, char c) {
    if (!text) return 0;
    const char* p = strrchr(text, c);
    if (!p || c == '\0') return 0;
    return int(p - text) + 1;
}

// Lists every named bit that is set, not only those that changed, in table order: 0x41 gives "
// DOC_IN_FEEDER CODE_LINE_ERROR" after the prefix. An unchanged status leaves the prefix alone in
// out.
int statusChangedText(uint16_t status, std::string& out) {
    static const struct {
        uint16_t bit;
        const char* name;
    } names[] = {
        {0x1, " DOC_IN_FEEDER"},      {0x2, " DOC_IN_TRACK"},     {0x4, " CODE_LINE_READY"},
        {0x8, " INDORSER_COMPLETE"},  {0x10, " IMAGE_READY"},     {0x20, " DOCUMENT_STOPPED"},
        {0x4000, " NOT_READY"},       {0x8000, " CQ_ERROR"},      {0x40, " CODE_LINE_ERROR"},
        {0x400, " IMAGE_DECO_READY"}, {0x80, " CODE_LINE_BADGE"}, {0x1000, " POCKET1_WARNING"},
        {0x2000, " POCKET0_WARNING"},
    };
    out = "STATUS CHANGED->";
    std::lock_guard lock(logMutex());
    LogState& s = st();
    if (status == s.lastStatus) return 0;
    for (const auto& n : names)
        if (status & n.bit) out += n.name;
    s.lastStatus = status;
    return 1;
}

int logClose() {
    return 1;
}

time_t timeRefresh() {
    LogState& s = st();
    struct tm t {};
    localNow(s, &t);
    std::lock_guard lock(timeMutex());
    // Copied before mktime, which may rewrite the fields of t.
    s.cached = t;
    s.cachedSeconds = mktime(&t);
    return s.cachedSeconds;
}

namespace {
int cachedField(int refresh, int tm::*field) {
    // timeRefresh takes timeMutex itself, so it has to finish before the lock below. Refreshing
    // for the first field and passing 0 for the others takes them all from one reading, unless
    // another thread refreshes in between.
    if (refresh) timeRefresh();
    std::lock_guard lock(timeMutex());
    return st().cached.*field;
}
} // namespace

int timeSecond(int refresh) {
    return cachedField(refresh, &tm::tm_sec);
}
int timeMinute(int refresh) {
    return cachedField(refresh, &tm::tm_min);
}
int timeHour(int refresh) {
    return cachedField(refresh, &tm::tm_hour);
}
int timeDay(int refresh) {
    return cachedField(refresh, &tm::tm_mday);
}
int timeMonth(int refresh) {
    // tm_mon runs from 0 to 11.
    return cachedField(refresh, &tm::tm_mon) + 1;
}
int timeYear2(int refresh) {
    // tm_year counts from 1900, so 2025 is held as 125 and gives 25.
    return cachedField(refresh, &tm::tm_year) % 100;
}

void logSetTestClock(uint32_t (*tick)()) {
    std::lock_guard lock(logMutex());
    // logWrite calls the hook with logMutex held, so a hook that logs would deadlock.
    st().tick = tick;
}

void logSetTestLocalTime(void (*now)(struct tm*)) {
    std::lock_guard lock(logMutex());
    st().localNow = now;
}

void logResetForTest() {
    std::lock_guard lock(logMutex());
    st().reset();
}
