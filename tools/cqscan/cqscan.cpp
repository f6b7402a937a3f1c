// cqscan: scans a batch through the front library (or a device library) as an application would, and
// prints each document's code line and image files.
#include "cqcallbacks.h"
#include "cqdisplay.h"
#include "cqimage.h"
#include "cqrecords.h"
#include "cqrun.h"

#include "cqsim/privateScanner.h"
#include "cqsim/sampleBatch.h"
#include "plat/module.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The initial values are what a run without options uses. The setters in optionTable() write
// straight into this object, and main() later fills in the image folder itself when a display
// needs one.
struct Options {
    std::string library = "cqapi";
    std::string images;       // folder for the image files; empty: no images
    int format = CQ_FORMAT_BMP;
    int resolution = 200;
    bool front = true, back = true;
    int secondFormat = 0;     // a second image of each side in this format
    int secondResolution = 0; // 0: the main image's (the legacy image mode: 100)
    int quality = -1;         // JPEG quality; -1: the library's
    int binarizeMethod = -1;  // -1: no binarisation set-up, the library's defaults
    int binarizeParameter = 0;
    int count = 0; // stop after this many documents; 0: the whole feeder
    int timeoutMs = 120000;
    int readMode = 1;     // the code line read by the scanner's magnetic head
    bool simulate = true; // a simulated scanner when none is on the bus
    bool legacy = false;  // the legacy image mode: colour main images
    int flags = 0;        // image flags of the main images (0x100: cut to the document)
    bool display = false; // each front image in a display window, kept until it is closed
};

// An option: its name, the name of its value (none for a switch), its help and what it sets. parse()
// and the usage text both read this table.
struct OptionSpec {
    const char* name;
    // Null marks a switch: parse() then takes no further argument and hands the setter an empty
    // string.
    const char* value;
    // A line break in the text starts a continuation line, which usage() indents to the help
    // column.
    const char* help;
    // Returns false to refuse the value, which makes parse() report it and give up.
    std::function<bool(const char*)> set;
};

// Accepts a value only if the whole text is a number within lo to hi, so "12a" and an empty text
// fail. Base 0 lets strtol read a prefix: "0x64" is 100 and "010" is 8. On failure out keeps its
// old value. The limits must fit an int, or the final cast would lose bits.
bool number(const char* v, long lo, long hi, int& out) {
    if (!v || !*v) return false;
    char* end = nullptr;
    long n = std::strtol(v, &end, 0);
    if (*end || n < lo || n > hi) return false;
    out = int(n);
    return true;
}

// The match is exact, including case. An unknown or null name leaves out as it was.
bool imageFormat(const char* v, int& out) {
    static constexpr struct {
        const char* name;
        int code;
    } formats[] = {{"raw", CQ_FORMAT_RAW},   {"bmp", CQ_FORMAT_BMP},   {"tiff", CQ_FORMAT_TIFF_GREY},
                   {"g4", CQ_FORMAT_TIFF_G4}, {"jpeg", CQ_FORMAT_JPEG}, {"bitonal", CQ_FORMAT_TIFF_BITONAL}};
    for (const auto& f : formats)
        if (v && std::strcmp(v, f.name) == 0) return out = f.code, true;
    return false;
}

// The list of four values decides; the range given to number() is only a first sieve. The result
// goes through a local, so a number that parses but is not on the list, such as 300, does not
// reach out.
bool resolution(const char* v, int& out) {
    int dpi = 0;
    if (!number(v, 1, 600, dpi) || (dpi != 100 && dpi != 127 && dpi != 200 && dpi != 254)) return false;
    out = dpi;
    return true;
}

// The setters hold a reference to o, so the table must not be used after that object is gone. They
// run in command-line order, so when an option is repeated the last value counts.
std::vector<OptionSpec> optionTable(Options& o) {
    return {
        {"--library", "NAME", "library to load by name (default cqapi, the front library;\ncqdevstd drives the device library directly)",
         [&o](const char* v) { return o.library = v, true; }},
        {"--images", "DIR", "write the images into DIR (default: no images)", [&o](const char* v) { return o.images = v, true; }},
        {"--format", "F", "raw, bmp, tiff, g4, jpeg or bitonal (default bmp)",
         [&o](const char* v) { return imageFormat(v, o.format); }},
        {"--resolution", "DPI", "100, 127, 200 or 254 (default 200)", [&o](const char* v) { return resolution(v, o.resolution); }},
        {"--sides", "S", "front, back or both (default both)",
         [&o](const char* v) {
             // A word that is none of the three clears both sides, and that is how it is
             // recognised and refused.
             const std::string s = v;
             o.front = s == "front" || s == "both";
             o.back = s == "back" || s == "both";
             return o.front || o.back;
         }},
        {"--second", "F", "also a second image of each side in format F (tiff for grey, g4 or\nbitonal), named fs0001, bs0001, ...",
         [&o](const char* v) { return imageFormat(v, o.secondFormat); }},
        {"--second-resolution", "DPI", "the second image's resolution (default the main image's; with\n--legacy 100); a main image of lower resolution is made from it",
         [&o](const char* v) { return resolution(v, o.secondResolution); }},
        {"--quality", "Q", "JPEG quality 1-100 of the images (default the library's, 70)",
         [&o](const char* v) { return number(v, 1, 100, o.quality); }},
        {"--binarize", "M[,P]", "binarisation of g4 and bitonal images: method 0 fixed threshold, 1 line\naverage, 2 adaptive, with its parameter P (default the library's:\nmethod 1, parameter 30)",
         [&o](const char* v) {
             // For "2,40" the comma is at 1: the method is read from "2" and the parameter from
             // "40". Without a comma substr() takes the whole text and the parameter stays 0. A
             // trailing comma, as in "2,", is refused because number() rejects an empty text.
             const std::string s = v;
             const size_t comma = s.find(',');
             // Reset first, so that a repeated option without a parameter does not keep the one
             // given earlier.
             o.binarizeParameter = 0;
             return number(s.substr(0, comma).c_str(), 0, 2, o.binarizeMethod) &&
                    (comma == std::string::npos || number(s.c_str() + comma + 1, 1, 255, o.binarizeParameter));
         }},
        {"--count", "N", "scan at most N documents, leaving the rest in the feeder",
         [&o](const char* v) { return number(v, 1, 0x7FFFFFFF, o.count); }},
        {"--cut", nullptr, "cut the main images to the document's size", [&o](const char*) { return o.flags |= 0x100, true; }},
        {"--legacy", nullptr, "the legacy image mode (with --library cqdevstd): colour images (raw, bmp\nor jpeg) at 100 or 200 dpi, grey second images",
         [&o](const char*) { return o.legacy = true; }},
        {"--read-mode", "M", "code-line read mode: 0 none, 1 magnetic (default), or the mode's\nbits as a number (0x prefix for hex)",
         [&o](const char* v) { return number(v, 0, 0x7FFFFFFF, o.readMode); }},
        {"--display", nullptr, "show each document's front image in a display window as it is stored\n(on the X display $DISPLAY; the images go to a private folder unless\n--images names one) and keep the window until it is closed",
         [&o](const char*) { return o.display = true, true; }},
        {"--timeout", "MS", "give up after MS milliseconds (default 120000)",
         [&o](const char* v) { return number(v, 1, 0x7FFFFFFF, o.timeoutMs); }},
        {"--no-simulator", nullptr, "with no scanner on the bus, fail instead of scanning the built-in\nbatch on a simulated scanner",
         [&o](const char*) { return o.simulate = false, true; }},
    };
}

// Only the names and help texts of the table are read here; no setter is called. The name column
// is 25 wide plus a space, which "  --second-resolution DPI" fills exactly; a longer name would
// push its help text out of line.
void usage(FILE* out, const std::vector<OptionSpec>& table) {
    std::fprintf(out, "usage: cqscan [options]\n"
                      "Scans the documents in the scanner's feeder and prints, per document, its code line and\n"
                      "the image files written. With no scanner on the bus it scans a built-in batch of five\n"
                      "cheques on a simulated scanner of its own.\n\n");
    for (const auto& spec : table) {
        std::string head = std::string("  ") + spec.name + (spec.value ? std::string(" ") + spec.value : "");
        std::string help = spec.help;
        // Each break becomes a break and 26 spaces, 27 characters in all. The step past them keeps
        // the search from finding the same break again, which would never end.
        for (size_t at = 0; (at = help.find('\n', at)) != std::string::npos; at += 27)
            help.replace(at, 1, "\n" + std::string(26, ' '));
        std::fprintf(out, "%-25s %s\n", head.c_str(), help.c_str());
    }
    std::fprintf(out,
                 "  --help                  this text\n\n"
                 "Settings (environment):\n"
                 "  CQ_DEVICE_ROOT          folder of the scanners on the bus (default $XDG_RUNTIME_DIR/cqusb,\n"
                 "                          else /tmp/cqusb-UID)\n"
                 "  CQ_SEM_PREFIX           prefix of the scanner's named semaphores, to keep parallel runs\n"
                 "                          apart\n"
                 "  CQ_INI_FOLDER           folder of cqapi.ini when the current folder has none (default the\n"
                 "                          libraries' folder); BRIVAN.INI is read from the current folder\n"
                 "  TMPDIR                  folder of the trace logs (CQAPI.LOG, default.log) unless the\n"
                 "                          settings files name another (default /tmp)\n"
                 "  DISPLAY                 the X display that --display shows its window on\n"
                 "  CQ_GUI                  off: no window is shown on a display\n\n"
                 "Exit status: 0 the batch ended, 1 the scanner reported an error, 2 no scanner or bad options.\n");
}

// Returns false at the first unknown option, missing value or refused value; main() then prints
// the usage text. Help ends the process at once, so options after it are not looked at.
bool parse(int argc, char** argv, Options& o) {
    const auto table = optionTable(o);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            usage(stdout, table);
            std::exit(0);
        }
        const OptionSpec* spec = nullptr;
        for (const auto& s : table)
            if (std::strcmp(argv[i], s.name) == 0) spec = &s;
        if (!spec) return false;
        const char* value = "";
        // The next argument is taken as the value whatever it looks like: "--images --cut" names a
        // folder "--cut".
        if (spec->value) {
            if (i + 1 >= argc) return false;
            value = argv[++i];
        }
        if (!spec->set(value)) {
            std::fprintf(stderr, "cqscan: bad value for %s: '%s'\n", spec->name, value);
            return false;
        }
    }
    return true;
}

// What the callbacks report, waited for by the main thread.
struct Batch {
    // Guards the two fields below, which callbacks write through end() while the main thread reads
    // them.
    std::mutex m;
    std::condition_variable cv;
    bool ended = false;
    // The first non-zero code reported; 0 while there is none.
    int error = 0;
};
Batch batch;

// The first error wins and a later 0 does not clear it: end(0) followed by end(7) leaves 7, as
// does end(7) followed by end(0) or end(9). main() relies on this when it reads the error again
// after the run has stopped.
void end(int error) {
    std::lock_guard lock(batch.m);
    if (error && !batch.error) batch.error = error;
    batch.ended = true;
    batch.cv.notify_all();
}

using ErrorTextFn = const char* (*)(unsigned);
using NameFormatFn = int (*)(int, const char*);
using StopFn = int (*)(void);

// What the callbacks need of the library and the options.
struct Callbacks {
    ErrorTextFn errorText = nullptr;
    NameFormatFn nameFormat = nullptr;
    // Called without a null check in onDocumentStarted(); main() gives up before registering that
    // callback if the library has no such function.
    StopFn stop = nullptr;
    // setUpImages() replaces these in the legacy mode, so it has to run before the first code line
    // arrives.
    int frontCode = 0x202, backCode = 0x220; // the main images' camera codes
    int count = 0;
    // Atomic because the callback counts it up while the main thread compares it in its wait loop.
    std::atomic<int> started{0};
};
// Global because the callbacks are plain functions that get no context argument. main() fills in
// the function pointers and the count before it registers any callback.
Callbacks cb;

// Falls back to an empty text, since main() does not insist on the library having the error text
// function.
const char* textOf(int code) {
    return cb.errorText ? cb.errorText(unsigned(code)) : "";
}

// The images are named here, in the code-line callback, as an application names them after the
// document it reads: the front library holds the scan thread after this callback until both names are
// set.
void onCodeLine(char* line) {
    // A missing line still prints the label, so each call gives one line of output.
    std::printf("codeline %s\n", line ? line : "");
    if (cb.nameFormat) {
        cb.nameFormat(cb.frontCode, "fr%04d");
        cb.nameFormat(cb.backCode, "ba%04d");
    }
}

void onDocumentStarted(int) {
    // fetch_add returns the value before the addition, hence the + 1: with a count of 3, the third
    // call sees 2 + 1 == 3 and stops the run. Testing for equality rather than "at least" means
    // stop is called once, even if more documents start afterwards.
    if (cb.count && cb.started.fetch_add(1) + 1 == cb.count) cb.stop();
}

int onImageStored(ImageDescriptor* d) {
    if (d && d->Path) std::printf("image %u %s\n", d->DocNumber, d->Path);
    return 1;
}

// The display window that shows each front image as it is stored, as a counter application does.
struct Display {
    // Null as long as no window is open. A window is opened only after both functions below were
    // found, so testing this field is enough before calling them.
    void* window = nullptr;
    int (*showFile)(void*, const char*, int) = nullptr;
    int (*isWindow)(void*) = nullptr;
} display;

// Registered in place of onImageStored() only when a window is open; it prints the same line
// first, so the output does not depend on the display.
int onFrontStored(ImageDescriptor* d) {
    onImageStored(d);
    if (d && d->Path && display.window) display.showFile(display.window, d->Path, 0);
    return 1;
}

// True when windows are shown on a screen: asked of the window services the libraries share.
bool onScreen() {
    void* gui = plat::loadModule("cqgui");
    // A missing module or a missing function both count as no screen, so the display is then left
    // out and the scan goes on.
    auto presenting = gui ? reinterpret_cast<int (*)()>(plat::moduleSymbol(gui, "cqguiPresenting")) : nullptr;
    return presenting && presenting() == 1;
}

// A private folder under $TMPDIR (or /tmp), removed with what it holds when the tool ends.
struct PrivateFolder {
    // Set only once the folder has been created; the destructor therefore never removes a folder
    // that make() did not create.
    std::string path;
    bool make(const char* prefix) {
        // mkdtemp() overwrites the six X characters in place, so it needs a writable buffer that
        // ends in them.
        std::string pattern = plat::tempFolder() + prefix + "-XXXXXX";
        if (::mkdtemp(pattern.data())) path = pattern;
        else std::fprintf(stderr, "cqscan: no folder for the images\n");
        return !path.empty();
    }
    ~PrivateFolder() {
        // With an error code the removal reports file system errors there instead of throwing them
        // out of a destructor.
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

int onDocumentDone(DocumentRecord* d) {
    if (d) std::printf("document %u done\n", d->DocNumber);
    // Pushes out the code line and image lines printed before it as well, so a program reading a
    // pipe gets them document by document.
    std::fflush(stdout);
    return 1;
}

// Ends the wait in main() without an error of its own; one recorded earlier stays.
void onAllDone(int document) {
    std::printf("all done %d\n", document);
    end(0);
}

// Only a message: the wait goes on until the library reports the end or an error.
void onFeederEmpty(int) { std::printf("feeder empty\n"); }

// A warning is printed and does not end the batch, unlike an error.
void onWarning(int code) { std::printf("warning %d %s\n", code, textOf(code)); }

// Ends the wait in main() as well, which is why main() still has to stop the run itself after an
// error.
void onError(int code) {
    std::printf("error %d %s\n", code, textOf(code));
    end(code);
}

// Looks the function up by name and casts it to F. Nothing checks that F matches the real
// signature, so the type written at each call must be right. A missing function is reported and
// returned as null; the caller decides whether it can do without it.
template <class F>
F bind(void* lib, const char* name) {
    auto f = reinterpret_cast<F>(plat::moduleSymbol(lib, name));
    if (!f) std::fprintf(stderr, "cqscan: %s is missing from the library\n", name);
    return f;
}

// main() fills this by position, so the order of the fields must match its initialiser; init and
// readMode have the same type, and swapping them would still compile. stopped, quality,
// binarization and nameFormat may be null and are tested before use. The others are required.
struct Library {
    int (*init)(int);
    int (*start)(void);
    StopFn stop;
    int (*stopped)(void);
    int (*imageSetup)(int, int, int, int);
    int (*imageDirectory)(int, const char*);
    int (*quality)(int, int);
    int (*binarization)(int, int, int);
    int (*readMode)(int);
    NameFormatFn nameFormat;
};

// The images asked for: main images of the chosen sides, and second images; false with the reason.
bool setUpImages(const Library& l, const Options& o, std::string& why) {
    const bool images = !o.images.empty();
    // A side that is not wanted is still set up, with format and resolution 0. With --images and
    // --sides front the front gets bmp at 200 and the back gets 0 and 0; without a folder both
    // sides get 0.
    const int f = o.front && images ? o.format : 0, b = o.back && images ? o.format : 0;
    const int fr = f ? o.resolution : 0, br = b ? o.resolution : 0;
    const bool second = images && o.secondFormat;
    int frontSecond, backSecond;
    if (o.legacy) {
        // Main images by side (1 front, 4 back); grey second images (26 front, 224 back).
        cb.frontCode = 1, cb.backCode = 4;
        frontSecond = 26, backSecond = 224;
        if (l.imageSetup(1, fr, f, o.flags) != 1 || l.imageSetup(4, br, b, o.flags) != 1)
            return why = "the scanner has no legacy image mode", false;
    } else {
        frontSecond = 0x602, backSecond = 0x620;
        // The front library answers 0 where the device library answers 1.
        if (l.imageSetup(0x202, fr, f, o.flags) < 0 || l.imageSetup(0x220, br, b, o.flags) < 0)
            return why = "the main images were refused", false;
    }
    if (second) {
        // An explicit resolution comes first, then 100 in the legacy mode, then that of the main
        // image: a legacy run at 200 dpi gets second images at 100.
        const int r = o.secondResolution ? o.secondResolution : o.legacy ? 100 : o.resolution;
        if ((o.front && l.imageSetup(frontSecond, r, o.secondFormat, 0) < 0) ||
            (o.back && l.imageSetup(backSecond, r, o.secondFormat, 0) < 0))
            return why = "the second images were refused (their resolution is below the main images')", false;
        // These names are set once for the whole run, while those of the main images are set again
        // at each code line.
        if (l.nameFormat) {
            l.nameFormat(frontSecond, "fs%04d");
            l.nameFormat(backSecond, "bs%04d");
        }
    }
    // A 0 stands for a second image that was not asked for and is skipped. Codes of a side that is
    // switched off still get their settings.
    for (int code : {cb.frontCode, cb.backCode, second ? frontSecond : 0, second ? backSecond : 0}) {
        if (!code) continue;
        if (o.quality >= 0 && l.quality) l.quality(code, o.quality);
        if (o.binarizeMethod >= 0 && l.binarization) l.binarization(code, o.binarizeMethod, o.binarizeParameter);
    }
    return true;
}

} // namespace

// Failures before the start call return 2, those from the start onwards return 1. The order is
// fixed by what each step needs: a scanner before the library looks for one, the callbacks and
// image settings before the run starts.
int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        usage(stderr, optionTable(o));
        return 2;
    }
    // A resolution of 0 means the same as the main image and passes. The legacy mode is exempt, as
    // its second images are normally made at 100 dpi beside main images of up to 200.
    if (!o.legacy && o.secondResolution && o.secondResolution < o.resolution) {
        std::fprintf(stderr, "cqscan: a second image's resolution cannot be below the main image's\n");
        return 2;
    }
    static cqsim::PrivateScanner simulated; // outlives the library's threads, which end at exit
    // Done before the library is initialised, so that the simulated scanner is already there when
    // the library looks for one.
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
    Library l{bind<int (*)(int)>(lib, "cqInit"),
              bind<int (*)(void)>(lib, "cqStart"),
              bind<StopFn>(lib, "cqStop"),
              bind<int (*)(void)>(lib, "cqStopped"),
              bind<int (*)(int, int, int, int)>(lib, "cqsImageSetup"),
              bind<int (*)(int, const char*)>(lib, "cqsImageDirectory"),
              bind<int (*)(int, int)>(lib, "cqsQuality"),
              bind<int (*)(int, int, int)>(lib, "cqsBinarizationSetup"),
              bind<int (*)(int)>(lib, "cqReadMode"),
              bind<NameFormatFn>(lib, "cqsImageNameFormat")};
    auto onCodeLineSet = bind<int (*)(CqCodeLineFn)>(lib, "cqOnCodeLine");
    auto onStoredSet = bind<int (*)(int, CqImageFn)>(lib, "cqOnImageStored");
    auto onDoneSet = bind<int (*)(CqDocumentFn)>(lib, "cqOnDocumentDone");
    auto onAllDoneSet = bind<int (*)(CqIntFn)>(lib, "cqOnAllDone");
    auto onFeederSet = bind<int (*)(CqIntFn)>(lib, "cqOnFeederEmpty");
    auto onErrorSet = bind<int (*)(CqIntFn)>(lib, "cqOnError");
    auto onWarningSet = bind<int (*)(CqIntFn)>(lib, "cqOnWarning");
    auto onStartedSet = bind<int (*)(CqIntFn)>(lib, "cqOnDocStarted");
    cb.errorText = bind<ErrorTextFn>(lib, "cqGetErrorText");
    // Tested only after all the lookups, so that each missing function has been named by then. The
    // document start callback is needed only with a count, because nothing else stops the run at
    // that number.
    if (!l.init || !l.start || !l.stop || !l.readMode || !l.imageSetup || !l.imageDirectory || !onCodeLineSet ||
        !onStoredSet || !onDoneSet || !onAllDoneSet || !onFeederSet || !onErrorSet || (o.count && !onStartedSet))
        return 2;
    cb.nameFormat = l.nameFormat;
    cb.stop = l.stop;
    cb.count = o.count;

    if (l.init(-1) != 1) {
        std::fprintf(stderr, "cqscan: no scanner answered\n");
        return 2;
    }
    // Registered before the run starts, so that no report from its first document is lost.
    onCodeLineSet(onCodeLine);
    onDoneSet(onDocumentDone);
    onAllDoneSet(onAllDone);
    onFeederSet(onFeederEmpty);
    onErrorSet(onError);
    if (onWarningSet) onWarningSet(onWarning);
    if (o.count) onStartedSet(onDocumentStarted);
    // Static, so the folder lasts until the process exits and the files can still be shown while
    // main() waits for the window to close.
    static PrivateFolder shownImages; // the images a display window shows, removed at exit
    if (o.display && o.images.empty()) {
        if (!shownImages.make("cqscan-images")) return 2;
        // From here on the run behaves as if this folder had been given with --images; the image
        // set-up below depends on it, since an empty name means no images.
        o.images = shownImages.path;
    }
    if (o.display) {
        auto open = bind<void* (*)(int, int, int, int, int)>(lib, "cqOpenDisplay");
        display.showFile = bind<int (*)(void*, const char*, int)>(lib, "cqDisplayFile");
        display.isWindow = bind<int (*)(void*)>(lib, "cqIsWindow");
        if (!open || !display.showFile || !display.isWindow) return 2;
        // Neither case ends the scan: the window stays null, and the images are stored and listed
        // but not shown.
        if (!onScreen()) std::fprintf(stderr, "cqscan: no display ($DISPLAY): the images are not shown\n");
        else if (!(display.window = open(40, 40, 640, 320, 100))) std::fprintf(stderr, "cqscan: no display window\n");
    }
    if (!o.images.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(o.images, ec);
        // The choice depends on the window, so the display has to be opened before this point.
        onStoredSet(0, display.window ? onFrontStored : onImageStored);
        onStoredSet(2, onImageStored);
        l.imageDirectory(2 | 16 | 8 | 32 | 64 | 128, o.images.c_str());
    }
    std::string why;
    if (!setUpImages(l, o, why)) {
        std::fprintf(stderr, "cqscan: %s\n", why.c_str());
        return 2;
    }
    if (l.readMode(o.readMode) != 1) {
        std::fprintf(stderr, "cqscan: the scanner cannot read the code line in mode %d\n", o.readMode);
        return 2;
    }
    int r = l.start();
    // An empty feeder is a normal end with status 0, not a failed start.
    if (r == -2) {
        std::printf("feeder empty\n");
        return 0;
    }
    if (r != 1) {
        // Brings the lines the callbacks printed out ahead of the message on stderr when both go
        // to the same place.
        std::fflush(stdout);
        std::unique_lock lock(batch.m);
        // An error reported through the callback says more than the bare return value, so it is
        // preferred.
        if (batch.error)
            std::fprintf(stderr, "cqscan: the run did not start: %s\n", textOf(batch.error));
        else
            std::fprintf(stderr, "cqscan: the run did not start (%d)\n", r);
        return 1;
    }
    // A run the count stopped ends without a word from the library once its last document is through.
    auto countedOut = [&l] { return cb.count && cb.started >= cb.count && l.stopped && l.stopped() == 1; };
    // Held while the conditions are checked; wait_for() releases it while it sleeps, which lets
    // end() record its result.
    std::unique_lock lock(batch.m);
    // The steady clock keeps the limit right when the system time is changed during a scan.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(o.timeoutMs);
    bool ended = false;
    // The end reported by a callback wakes the wait at once, but a run stopped by the count sends
    // no signal and has to be polled, hence 20 ms instead of 1000. The deadline is checked between
    // waits: with a limit of 1500 ms and no count, the loop gives up at about 2000 ms. The
    // assignment in the condition tells an end from a timeout afterwards.
    while (!(ended = batch.ended || countedOut()) && std::chrono::steady_clock::now() < deadline)
        batch.cv.wait_for(lock, std::chrono::milliseconds(cb.count ? 20 : 1000), [] { return batch.ended; });
    if (!ended) {
        std::fprintf(stderr, "cqscan: no end of the batch within %d ms\n", o.timeoutMs);
        l.stop();
        return 1;
    }
    // Released so that end() can still record an error during the polling below, which lasts at
    // most 1000 times 10 ms, about ten seconds.
    lock.unlock();
    // A scanner error can follow the end of the batch (a jam stops the run after the documents before it
    // are done): the result is taken once the run has stopped.
    if (l.stopped)
        for (int i = 0; i < 1000 && l.stopped() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    lock.lock();
    const int error = batch.error;
    lock.unlock();
    if (error) l.stop(); // the run may still be going after the scanner's error
    std::fflush(stdout);
    // This wait has no time limit; closing the window ends it. The message is flushed first, or a
    // reader of a pipe would not learn what the tool is waiting for.
    if (display.window && display.isWindow(display.window)) {
        std::printf("display open until its window is closed\n");
        std::fflush(stdout);
        while (display.isWindow(display.window)) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return error ? 1 : 0;
}
