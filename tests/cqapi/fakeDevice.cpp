// A device library for the tests. Every export appends its call to the file named by CQTEST_CALLLOG
// ("name argument ..."), and answers what CQTEST_ANSWERS says ("name=value,..."), else 1 (or no
// pointer, or a text naming itself). Besides:
//   cqInquiry writes CQTEST_INQUIRY and calls the program's cqtestOnInquiry(), when it has one;
//   cqInit starts a thread that runs until the library is unloaded, which records "unloaded";
//   cqStop calls the library's own cqGetStatus, and with CQTEST_STOP_MS it waits that long first
//   and then records "cqStop done";
//   fakeCodeLineCallback() answers the code-line callback registered last.
// It keeps no heap memory beyond its own lifetime, so that it can be unloaded cleanly.
#include "deviceEntries.h"
#include "frontExports.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

using cqapi::EntryId;

namespace {

std::mutex recordMutex;

void record(const std::string& line) {
    const char* path = std::getenv("CQTEST_CALLLOG");
    if (!path || !*path) return;
    std::lock_guard lock(recordMutex);
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

std::string text(const char* t) {
    return t ? "\"" + std::string(t) + "\"" : "null";
}
std::string text(const void* p) {
    if (!p) return "null";
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}
template <class T> std::string text(T value) {
    if constexpr (std::is_integral_v<T>)
        return std::to_string(value);
    else
        return text(reinterpret_cast<const void*>(value));
}

struct Recorder {
    const char* name;
    template <class... A> void operator()(A... arguments) const {
        std::string line = name;
        ((line += ' ' + text(arguments)), ...);
        record(line);
    }
};

// The configured answer of a name.
bool configured(const char* name, long long& value) {
    const char* given = std::getenv("CQTEST_ANSWERS");
    if (!given) return false;
    std::string s = std::string(",") + given + ",";
    std::string key = std::string(",") + name + "=";
    size_t at = s.find(key);
    if (at == std::string::npos) return false;
    value = std::strtoll(s.c_str() + at + key.size(), nullptr, 0);
    return true;
}

template <class R> R answer(const char* name) {
    long long value = 1;
    bool given = configured(name, value);
    if constexpr (std::is_void_v<R>)
        return;
    else if constexpr (std::is_same_v<R, const char*>)
        return name;
    else if constexpr (std::is_pointer_v<R>)
        return given ? reinterpret_cast<R>(static_cast<intptr_t>(value)) : nullptr;
    else
        return static_cast<R>(value);
}

struct ScanThread {
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    std::thread thread;
    void start() {
        std::lock_guard lock(m);
        if (thread.joinable()) return;
        thread = std::thread([this] {
            std::unique_lock lock(m);
            cv.wait(lock, [this] { return stop; });
        });
    }
    ~ScanThread() {
        {
            std::lock_guard lock(m);
            stop = true;
        }
        cv.notify_all();
        if (thread.joinable()) thread.join();
        record("unloaded");
    }
};
ScanThread scanThread;

std::atomic<CqCodeLineFn> codeLineCallback{nullptr};

template <EntryId Id> struct Responder {
    template <class R, class... A> static R respond(const char* name, A...) { return answer<R>(name); }
};

template <> struct Responder<EntryId::cqInit> {
    template <class R> static R respond(const char* name, int) {
        scanThread.start();
        return answer<R>(name);
    }
};

template <> struct Responder<EntryId::cqInquiry> {
    template <class R> static R respond(const char* name, char* out) {
        const char* inquiry = std::getenv("CQTEST_INQUIRY");
        if (!inquiry) inquiry = "FAKE BRIVAN SIM\n\rBRIVAN Revision HW: 01.00 - SW: 02.05";
        if (out) {
            std::strncpy(out, inquiry, 199);
            out[199] = '\0';
        }
        if (auto hook = reinterpret_cast<void (*)()>(::dlsym(RTLD_DEFAULT, "cqtestOnInquiry"))) hook();
        return answer<R>(name);
    }
};

template <> struct Responder<EntryId::cqStop> {
    template <class R> static R respond(const char* name) {
        if (const char* ms = std::getenv("CQTEST_STOP_MS")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms)));
            record("cqStop done");
        }
        cqGetStatus(nullptr);
        return answer<R>(name);
    }
};

template <> struct Responder<EntryId::cqOnCodeLine> {
    template <class R> static R respond(const char* name, CqCodeLineFn fn) {
        codeLineCallback = fn;
        return answer<R>(name);
    }
};

template <EntryId Id, class R> struct Call {
    const char* name;
    template <class... A> R operator()(A... arguments) const {
        return Responder<Id>::template respond<R>(name, arguments...);
    }
};

} // namespace

CQ_EXTERN_C CQ_EXPORT CqCodeLineFn fakeCodeLineCallback(void) {
    return codeLineCallback;
}

#define FAKE_DEVICE_EXPORT(marks, result, name, parameters, arguments)                                       \
    CQ_EXTERN_C CQ_EXPORT result name parameters {                                                           \
        Recorder{#name} arguments;                                                                           \
        return Call<EntryId::name, result>{#name} arguments;                                                 \
    }
CQ_DEVICE_API(FAKE_DEVICE_EXPORT)
