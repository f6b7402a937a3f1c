// An application on the scanner for the tests of several applications and of leaving in mid-batch: it
// loads the front library as an application does, with its trace logs and images in FOLDER, and writes
// one line per event on its standard output ("init R", "start R", "code LINE", "done DOC LINE",
// "error CODE", "empty N", "all DOC", "end").
//   batchClient FOLDER run          one batch to its end (or 60 s)
//   batchClient FOLDER exit-at US   starts a batch (again while a document left in the track is
//                                   cleared) and calls cqExit(7) US microseconds later; exits 2 when
//                                   the library does not initialise, 3 when the start is refused
#include "cqcallbacks.h"
#include "cqrecords.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

void* front = nullptr;
std::mutex m;
std::condition_variable cv;
bool allDone = false;

template <class F>
F entry(const char* name) {
    auto f = reinterpret_cast<F>(dlsym(front, name));
    if (!f) {
        std::fprintf(stderr, "batchClient: no %s\n", name);
        std::exit(4);
    }
    return f;
}

void say(const std::string& line) {
    std::string l = line + "\n";
    std::lock_guard lock(m);
    if (write(1, l.data(), l.size()) < 0) std::exit(5);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 1;
    const std::string folder = argv[1], mode = argv[2];
    mkdir(folder.c_str(), 0755);
    setenv("TMPDIR", folder.c_str(), 1); // this application's trace logs
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = '\0';
    std::string library = std::string(self, strrchr(self, '/') + 1) + "libcqapi.so";
    front = dlopen(library.c_str(), RTLD_NOW);
    if (!front) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    const int init = entry<int (*)(int)>("cqInit")(-1);
    say("init " + std::to_string(init));
    if (init != 1) return 2;
    entry<int (*)(CqCodeLineFn)>("cqOnCodeLine")([](char* line) { say(std::string("code ") + line); });
    entry<int (*)(CqDocumentFn)>("cqOnDocumentDone")([](DocumentRecord* r) {
        say("done " + std::to_string(r->DocNumber) + " " + std::string(r->CodeLine, strnlen(r->CodeLine, sizeof r->CodeLine)));
        return 1;
    });
    entry<int (*)(CqIntFn)>("cqOnError")([](int code) { say("error " + std::to_string(code)); });
    entry<int (*)(CqIntFn)>("cqOnFeederEmpty")([](int v) { say("empty " + std::to_string(v)); });
    entry<int (*)(CqIntFn)>("cqOnAllDone")([](int d) {
        say("all " + std::to_string(d));
        std::lock_guard lock(m);
        allDone = true;
        cv.notify_all();
    });
    entry<int (*)(int)>("cqReadMode")(1); // the magnetic code line
    entry<int (*)(int, CqImageFn)>("cqOnImageStored")(0, [](ImageDescriptor*) { return 1; });
    entry<int (*)(int, const char*)>("cqsImageDirectory")(255, folder.c_str());
    entry<int (*)(int, int, int, int)>("cqsImageSetup")(0x202, 200, CQ_FORMAT_BMP, 0);
    entry<int (*)(int, int, int, int)>("cqsImageSetup")(0x220, 200, CQ_FORMAT_BMP, 0);

    int start = entry<int (*)(void)>("cqStart")();
    say("start " + std::to_string(start));
    // A document an application left in the track goes to its pocket with the start's reset; the
    // track is clear again soon after.
    for (int i = 0; i < 100 && start == -3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        start = entry<int (*)(void)>("cqStart")();
        say("start " + std::to_string(start));
    }
    if (mode == "exit-at" && argc > 3) {
        if (start != 1) return 3;
        std::this_thread::sleep_for(std::chrono::microseconds(std::atol(argv[3])));
        entry<void (*)(int)>("cqExit")(7);
        return 6; // not reached
    }
    if (start == 1) {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(60), [] { return allDone; });
    }
    // The processing threads may still finish the last images; the run has ended once cqStopped says so.
    auto stopped = entry<int (*)(void)>("cqStopped");
    for (int i = 0; i < 6000 && stopped() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    say("end");
    return 0;
}
