// Extra logs: up to 300 files opened by handle, sharing one level and one size limit.
//
// A handle names a table entry and the generation of that entry, so that the handle of a closed log is
// refused even after its entry serves another log.
#include "cqlf.h"
#include "lfFormat.h"
#include "lfMainLog.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <unistd.h>

namespace cqapi::lf {
namespace {

constexpr int kEntries = 300;
// Must not fall below kEntries, or handles of different entries would collide. Entry 3 in
// generation 2 gives 2 * 512 + 3 + 1 = 1028, and find takes 1027 apart into index 3 and generation
// 2.
constexpr intptr_t kGenerationStep = 512; // above kEntries

struct ExtraLog {
    FILE* file = nullptr;
    uint32_t written = 0;
    uint32_t previousTick = 0;
    intptr_t generation = 0;
};

struct ExtraLogs {
    std::mutex m;
    ExtraLog entries[kEntries];
    int level = 0;
    uint32_t limit = 0;
};

ExtraLogs& extraLogs() {
    static auto* logs = new ExtraLogs;
    return *logs;
}

// The caller must hold the mutex for as long as it uses the result. A made-up handle can yield an
// index from 300 to 511, which has no entry, hence the range check before the array is touched.
ExtraLog* find(ExtraLogs& logs, intptr_t handle) {
    if (handle <= 0) return nullptr;
    intptr_t index = (handle - 1) % kGenerationStep;
    intptr_t generation = (handle - 1) / kGenerationStep;
    if (index >= kEntries) return nullptr;
    ExtraLog& e = logs.entries[index];
    return e.file && e.generation == generation ? &e : nullptr;
}

void writeText(FILE* file, const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), file);
    std::fflush(file);
}

// A log at its limit starts again empty.
void restart(ExtraLog& e) {
    std::fflush(e.file);
    // If truncating fails, written keeps its value and the next write tries again. The rewind
    // matters for "w+" files, whose next write would otherwise land at the old offset and leave a
    // gap of zero bytes.
    if (::ftruncate(::fileno(e.file), 0) == 0) {
        std::rewind(e.file);
        e.written = 0;
    }
}

} // namespace
} // namespace cqapi::lf

using namespace cqapi::lf;

CQ_EXTERN_C CQ_EXPORT intptr_t LFOpenEx(const char* name, int flags, int kilobytes, float version,
                                        int level) {
    try {
        ExtraLogs& logs = extraLogs();
        std::lock_guard lock(logs.m);
        // Set before the checks that can refuse the call, so even a call that opens nothing
        // changes the level of all open logs; level 0 silences them.
        logs.level = level;
        setVersion(version);
        if (level == 0) return 0;
        logs.limit = limitBytes(kilobytes);
        if (!name) return 0;
        int free = -1;
        for (int i = 0; i < kEntries && free < 0; ++i)
            if (!logs.entries[i].file) free = i;
        if (free < 0) return 0;
        FILE* file = std::fopen(name, (flags & LF_MODE_TRUNCATE) ? "w+" : "a+");
        if (!file) return 0;
        ExtraLog& e = logs.entries[free];
        e.file = file;
        // An appended file counts what it already holds, while the banner written below is not
        // counted.
        e.written = fileSize(name);
        e.previousTick = 0;
        writeText(file, openingBanner(version));
        return e.generation * kGenerationStep + free + 1;
    } catch (...) {
        return 0;
    }
}

CQ_EXTERN_C CQ_EXPORT int LFWriteEx(intptr_t handle, int level, const char* text) {
    if (!handle || !text) return 0;
    try {
        ExtraLogs& logs = extraLogs();
        std::lock_guard lock(logs.m);
        if (logs.level == 0 || level > logs.level) return 0;
        ExtraLog* e = find(logs, handle);
        if (!e) return 0;
        uint32_t now = tick();
        // Unsigned subtraction stays right when the tick wraps: 5 minus 4294967290 gives 11. The
        // first line of a log, with previousTick 0, shows the whole tick.
        uint32_t delta = now - e->previousTick;
        e->previousTick = now;
        Stamp s = stampNow();
        std::string line = format("%s-%s,%08u", s.date, s.time, delta);
        line += format(",%d,", level);
        // Appended, not formatted, so percent signs in the text stay as they are.
        line += text;
        uint32_t counted = uint32_t(line.size());
        line += '\n';
        writeText(e->file, line);
        e->written += counted;
        if (e->written >= logs.limit) restart(*e);
        return 1;
    } catch (...) {
        return 0;
    }
}

// Does not look at the level, so logs silenced by level 0 can still be closed.
CQ_EXTERN_C CQ_EXPORT int LFCloseEx(intptr_t handle) {
    if (!handle) return 0;
    try {
        ExtraLogs& logs = extraLogs();
        std::lock_guard lock(logs.m);
        ExtraLog* e = find(logs, handle);
        if (!e) return 0;
        writeText(e->file, closingBanner());
        std::fclose(e->file);
        e->file = nullptr;
        e->generation++;
        return 1;
    } catch (...) {
        return 0;
    }
}
