// cqscan: scans a batch through the front library (or a device library) as an application would, and
// prints each document's code line and image files.
#include "cqcallbacks.h"
#include "cqimage.h"
#include "cqrecords.h"
#include "cqrun.h"

#include "cqsim/privateScanner.h"
#include "cqsim/sampleBatch.h"
#include "plat/module.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

struct Options {
    std::string library = "cqapi";
    std::string images;       // folder for the image files; empty: no images
    int format = CQ_FORMAT_BMP;
    int resolution = 200;
    bool front = true, back = true;
    int timeoutMs = 120000;
    int readMode = 1; // the code line read by the scanner's magnetic head
    bool simulate = true; // a simulated scanner when none is on the bus
    bool legacy = false;  // the legacy image mode: colour main images
    int secondFormat = 0; // legacy image mode: grey second images at 100 dpi in this format
    int flags = 0;        // image flags of the main images (0x100: cut to the document)
};

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: cqscan [options]\n"
                 "Scans the documents in the scanner's feeder and prints, per document, its code line and\n"
                 "the image files written.\n\n"
                 "  --library NAME     library to load by name (default cqapi, the front library;\n"
                 "                     cqdevstd drives the device library directly)\n"
                 "  --images DIR       write the images into DIR (default: no images)\n"
                 "  --format F         raw, bmp, tiff, g4, jpeg or bitonal (default bmp)\n"
                 "  --resolution DPI   100, 200 or 254 (default 200)\n"
                 "  --sides S          front, back or both (default both)\n"
                 "  --legacy           the legacy image mode (with --library cqdevstd): colour images (raw, bmp\n"
                 "                     or jpeg) at 100 or 200 dpi\n"
                 "  --second F         with --legacy, also grey second images at 100 dpi in format F\n"
                 "  --cut              cut the main images to the document's size\n"
                 "  --read-mode M      code-line read mode: 0 none, 1 magnetic (default), or the mode's\n"
                 "                     bits as a number (0x prefix for hex)\n"
                 "  --timeout MS       give up after MS milliseconds (default 120000)\n"
                 "  --no-simulator     with no scanner on the bus, fail instead of scanning the built-in\n"
                 "                     batch on a simulated scanner\n"
                 "  --help             this text\n\n"
                 "Exit status: 0 the batch ended, 1 the scanner reported an error, 2 no scanner or bad options.\n");
}

bool parse(int argc, char** argv, Options& o) {
    static constexpr struct {
        const char* name;
        int code;
    } formats[] = {{"raw", CQ_FORMAT_RAW},   {"bmp", CQ_FORMAT_BMP},   {"tiff", CQ_FORMAT_TIFF_GREY},
                   {"g4", CQ_FORMAT_TIFF_G4}, {"jpeg", CQ_FORMAT_JPEG}, {"bitonal", CQ_FORMAT_TIFF_BITONAL}};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        auto formatValue = [&](int& code) {
            const char* v = value();
            if (!v) return false;
            for (const auto& f : formats)
                if (std::strcmp(v, f.name) == 0) {
                    code = f.code;
                    return true;
                }
            return false;
        };
        if (a == "--help") {
            usage(stdout);
            std::exit(0);
        } else if (a == "--library") {
            const char* v = value();
            if (!v) return false;
            o.library = v;
        } else if (a == "--images") {
            const char* v = value();
            if (!v) return false;
            o.images = v;
        } else if (a == "--format") {
            if (!formatValue(o.format)) return false;
        } else if (a == "--cut") {
            o.flags |= 0x100;
        } else if (a == "--legacy") {
            o.legacy = true;
        } else if (a == "--second") {
            if (!formatValue(o.secondFormat)) return false;
        } else if (a == "--resolution") {
            const char* v = value();
            if (!v) return false;
            o.resolution = std::atoi(v);
        } else if (a == "--sides") {
            const char* v = value();
            if (!v) return false;
            std::string s = v;
            o.front = s == "front" || s == "both";
            o.back = s == "back" || s == "both";
            if (!o.front && !o.back) return false;
        } else if (a == "--read-mode") {
            const char* v = value();
            if (!v) return false;
            char* end = nullptr;
            long m = std::strtol(v, &end, 0);
            if (!*v || *end || m < 0 || m > 0x7FFFFFFF) return false;
            o.readMode = int(m);
        } else if (a == "--no-simulator") {
            o.simulate = false;
        } else if (a == "--timeout") {
            const char* v = value();
            if (!v) return false;
            o.timeoutMs = std::atoi(v);
        } else {
            return false;
        }
    }
    return true;
}

// What the callbacks report, waited for by the main thread.
struct Batch {
    std::mutex m;
    std::condition_variable cv;
    bool ended = false;
    int error = 0;
};
Batch batch;

void end(int error) {
    std::lock_guard lock(batch.m);
    if (error && !batch.error) batch.error = error;
    batch.ended = true;
    batch.cv.notify_all();
}

void onCodeLine(char* line) { std::printf("codeline %s\n", line ? line : ""); }

int onImageStored(ImageDescriptor* d) {
    if (d && d->Path) std::printf("image %u %s\n", d->DocNumber, d->Path);
    return 1;
}

int onDocumentDone(DocumentRecord* d) {
    if (d) std::printf("document %u done\n", d->DocNumber);
    std::fflush(stdout);
    return 1;
}

void onAllDone(int document) {
    std::printf("all done %d\n", document);
    end(0);
}

void onFeederEmpty(int) { std::printf("feeder empty\n"); }

using ErrorTextFn = const char* (*)(unsigned);
ErrorTextFn errorText = nullptr;

void onError(int code) {
    std::printf("error %d %s\n", code, errorText ? errorText(unsigned(code)) : "");
    end(code);
}

template <class F>
F bind(void* lib, const char* name) {
    auto f = reinterpret_cast<F>(plat::moduleSymbol(lib, name));
    if (!f) std::fprintf(stderr, "cqscan: %s is missing from the library\n", name);
    return f;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        usage(stderr);
        return 2;
    }
    static cqsim::PrivateScanner simulated; // outlives the library's threads, which end at exit
    if (o.simulate && !cqsim::scannerPresent()) {
        std::fprintf(stderr, "cqscan: no scanner on the bus; scanning the built-in batch on a simulated scanner\n");
        std::string why;
        if (!simulated.start("cqscan", cqsim::sampleBatch(), why)) {
            std::fprintf(stderr, "cqscan: the simulated scanner did not start: %s\n", why.c_str());
            return 2;
        }
    }
    void* lib = plat::loadModule(o.library);
    if (!lib) {
        std::fprintf(stderr, "cqscan: cannot load %s: %s\n", o.library.c_str(), plat::lastModuleError().c_str());
        return 2;
    }
    auto init = bind<int (*)(int)>(lib, "cqInit");
    auto start = bind<int (*)(void)>(lib, "cqStart");
    auto stop = bind<int (*)(void)>(lib, "cqStop");
    auto stopped = bind<int (*)(void)>(lib, "cqStopped");
    auto imageSetup = bind<int (*)(int, int, int, int)>(lib, "cqsImageSetup");
    auto imageDirectory = bind<int (*)(int, const char*)>(lib, "cqsImageDirectory");
    auto readMode = bind<int (*)(int)>(lib, "cqReadMode");
    auto nameFormat = bind<int (*)(int, const char*)>(lib, "cqsImageNameFormat");
    auto onCodeLineSet = bind<int (*)(CqCodeLineFn)>(lib, "cqOnCodeLine");
    auto onStoredSet = bind<int (*)(int, CqImageFn)>(lib, "cqOnImageStored");
    auto onDoneSet = bind<int (*)(CqDocumentFn)>(lib, "cqOnDocumentDone");
    auto onAllDoneSet = bind<int (*)(CqIntFn)>(lib, "cqOnAllDone");
    auto onFeederSet = bind<int (*)(CqIntFn)>(lib, "cqOnFeederEmpty");
    auto onErrorSet = bind<int (*)(CqIntFn)>(lib, "cqOnError");
    errorText = bind<ErrorTextFn>(lib, "cqGetErrorText");
    if (!init || !start || !stop || !readMode || !imageSetup || !imageDirectory || !onCodeLineSet || !onStoredSet ||
        !onDoneSet || !onAllDoneSet || !onFeederSet || !onErrorSet)
        return 2;

    if (init(-1) != 1) {
        std::fprintf(stderr, "cqscan: no scanner answered\n");
        return 2;
    }
    onCodeLineSet(onCodeLine);
    onDoneSet(onDocumentDone);
    onAllDoneSet(onAllDone);
    onFeederSet(onFeederEmpty);
    onErrorSet(onError);
    const bool images = !o.images.empty();
    if (images) {
        std::error_code ec;
        std::filesystem::create_directories(o.images, ec);
        onStoredSet(0, onImageStored);
        onStoredSet(2, onImageStored);
        imageDirectory(2 | 16 | 8 | 32 | 64 | 128, o.images.c_str());
    }
    if (o.legacy) {
        // Main images by side (1 front, 4 back); grey second images (26 front, 224 back).
        if (imageSetup(1, o.front && images ? o.resolution : 0, o.front && images ? o.format : 0, o.flags) != 1 ||
            imageSetup(4, o.back && images ? o.resolution : 0, o.back && images ? o.format : 0, o.flags) != 1) {
            std::fprintf(stderr, "cqscan: the scanner has no legacy image mode\n");
            return 2;
        }
        if (o.secondFormat && images) {
            imageSetup(26, o.front ? 100 : 0, o.front ? o.secondFormat : 0, 0);
            imageSetup(224, o.back ? 100 : 0, o.back ? o.secondFormat : 0, 0);
            if (nameFormat) {
                nameFormat(26, "fs%04d");
                nameFormat(224, "bs%04d");
            }
        }
    } else {
        imageSetup(0x202, o.front && images ? o.resolution : 0, o.front && images ? o.format : 0, o.flags);
        imageSetup(0x220, o.back && images ? o.resolution : 0, o.back && images ? o.format : 0, o.flags);
    }

    if (readMode(o.readMode) != 1) {
        std::fprintf(stderr, "cqscan: the scanner cannot read the code line in mode %d\n", o.readMode);
        return 2;
    }
    int r = start();
    if (r == -2) {
        std::printf("feeder empty\n");
        return 0;
    }
    if (r != 1) {
        std::fprintf(stderr, "cqscan: the run did not start (%d)\n", r);
        return 1;
    }
    std::unique_lock lock(batch.m);
    if (!batch.cv.wait_for(lock, std::chrono::milliseconds(o.timeoutMs), [] { return batch.ended; })) {
        std::fprintf(stderr, "cqscan: no end of the batch within %d ms\n", o.timeoutMs);
        stop();
        return 1;
    }
    lock.unlock();
    // A scanner error can follow the end of the batch (a jam stops the run after the documents before it
    // are done): the result is taken once the run has stopped.
    if (stopped)
        for (int i = 0; i < 1000 && stopped() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lock.lock();
    const int error = batch.error;
    lock.unlock();
    if (error) stop(); // the run may still be going after the scanner's error
    std::fflush(stdout);
    return error ? 1 : 0;
}
