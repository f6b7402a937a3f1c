// What a two-sided document costs the PC, everything included: the simulated scanner (cqsim) runs in a
// process of its own with no added latency, and the figures are the CPU time (user + system) of the
// process that scans, per document.
//
//   WholeDocument  the device library in this process: the scan thread's transfers over the USB stand-in,
//                  the hand-offs to the processing threads, placement, the cut, JPEG main images and
//                  binarised G4 second images on both sides, the files written.
//   WholeProcess   the shipped tool, cqscan, in a process of its own driving the device library: a batch
//                  of kProcessDocuments documents with JPEG images of both sides and nothing else; its
//                  CPU time from the kernel's accounting of the finished process, per document.
//
// The reference: libjpeg-turbo alone compressing the same two pictures per document (the pictures
// the library placed, captured once as BMP files), at the same quality, timed in the same run.
#include <benchmark/benchmark.h>
#include <jpeglib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "benchPrograms.h"
#include "chequePictures.h"
#include "cqcallbacks.h"
#include "cqrecords.h"
#include "cqsettings.h"
#include "cqsim/sampleBatch.h"
#include "plat/module.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBatch = 20;   // documents per measured batch of WholeDocument
constexpr int kQuality = 70; // the library's default JPEG quality
constexpr int kProcessDocuments = 300;

double seconds(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) * 1e-6;
}

// User and system seconds of this process so far.
struct Cpu {
    double user = 0, system = 0;
    long faults = 0, switches = 0; // minor page faults; context switches, voluntary and not
    static Cpu now() {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return {seconds(u.ru_utime), seconds(u.ru_stime), u.ru_minflt, u.ru_nvcsw + u.ru_nivcsw};
    }
    double total() const { return user + system; }
};

double cpuSeconds() {
    return Cpu::now().total();
}

// An 8-bit BMP file's rows, top row first; empty when it is not one.
cqtest::GreyPicture readBmp(const std::string& path) {
    cqtest::GreyPicture p;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto le32 = [&](size_t at) {
        return int32_t(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
    };
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M' || (b[28] | b[29] << 8) != 8) return p;
    const int32_t offset = le32(10), w = le32(18), h = le32(22);
    const size_t stride = (size_t(w) + 3) / 4 * 4;
    if (w <= 0 || h == 0 || size_t(offset) + stride * size_t(std::abs(h)) > b.size()) return p;
    p.width = w;
    p.height = std::abs(h);
    p.pixels.resize(size_t(w) * size_t(p.height));
    for (int y = 0; y < p.height; ++y) {
        const int fileRow = h > 0 ? p.height - 1 - y : y; // positive height: bottom-up
        std::memcpy(&p.pixels[size_t(y) * size_t(w)], &b[size_t(offset) + size_t(fileRow) * stride],
                    size_t(w));
    }
    return p;
}

// A folder of its own: the device library's trace log and images, and the bus that the simulators of
// the measured batches serve one after the other.
struct Folder {
    std::string path;
    Folder() {
        char tmpl[] = "/tmp/cqbench-whole-XXXXXX";
        if (mkdtemp(tmpl)) path = tmpl;
    }
    ~Folder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// A new simulator with count sample cheques in its feeder, on the folder's bus.
std::unique_ptr<bench::SimProcess> simulator(const Folder& folder, int count) {
    auto sim = std::make_unique<bench::SimProcess>(bench::kNoLatency, cqsim::sampleBatch(count), folder.path);
    if (!sim->ready()) sim.reset();
    return sim;
}

// What the callbacks report.
struct Run {
    std::mutex m;
    std::condition_variable cv;
    bool ended = false;
    int error = 0;
    int documents = 0;
};
Run run;

// The device library in this process, set up once.
struct Library {
    void* lib = nullptr;
    RSetRecord* rset = nullptr;
    std::string images;
    template <class F> F call(const char* name) { return reinterpret_cast<F>(plat::moduleSymbol(lib, name)); }
    bool open(const std::string& folder) {
        images = folder + "/images";
        fs::create_directories(images);
        lib = plat::loadModule("cqdevstd");
        if (!lib) return false;
        rset = static_cast<RSetRecord*>(plat::moduleSymbol(lib, "RSet"));
        if (!rset || call<int (*)(int)>("cqInit")(-1) != 1) return false;
        call<int (*)(CqDocumentFn)>("cqOnDocumentDone")([](DocumentRecord*) {
            std::lock_guard lock(run.m);
            ++run.documents;
            return 1;
        });
        call<int (*)(CqIntFn)>("cqOnAllDone")([](int) {
            std::lock_guard lock(run.m);
            run.ended = true;
            run.cv.notify_all();
        });
        call<int (*)(CqIntFn)>("cqOnError")([](int code) {
            std::lock_guard lock(run.m);
            run.error = code;
            run.ended = true;
            run.cv.notify_all();
        });
        call<int (*)(int)>("cqReadMode")(1);
        call<int (*)(int, const char*)>("cqsImageDirectory")(2 | 32, images.c_str());
        return true;
    }
    // Main images in the format, cut to the document; G4 second images when asked.
    void setImages(int format, bool second) {
        auto setup = call<int (*)(int, int, int, int)>("cqsImageSetup");
        setup(0x202, 200, format, 0x100);
        setup(0x220, 200, format, 0x100);
        setup(0x602, second ? 200 : 0, second ? CQ_FORMAT_TIFF_G4 : 0, 0);
        setup(0x620, second ? 200 : 0, second ? CQ_FORMAT_TIFF_G4 : 0, 0);
        if (second) {
            call<int (*)(int, const char*)>("cqsImageNameFormat")(0x602, "fw%04d");
            call<int (*)(int, const char*)>("cqsImageNameFormat")(0x620, "bw%04d");
            call<int (*)(int, int, int)>("cqsBinarizationSetup")(0x202, 1, 30);
            call<int (*)(int, int, int)>("cqsBinarizationSetup")(0x220, 1, 30);
        }
    }
    // The files of the batch before, so that each batch writes new files as a counter's batch does (a
    // file that replaces another costs the file system more).
    void clearImages() {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(images, ec))
            fs::remove(e.path(), ec);
    }
    // One batch to its end; false after an error or when it did not end.
    bool batch() {
        {
            std::lock_guard lock(run.m);
            run.ended = false;
            run.documents = 0;
        }
        if (call<int (*)(void)>("cqStart")() != 1) return false;
        std::unique_lock lock(run.m);
        if (!run.cv.wait_for(lock, std::chrono::seconds(60), [] { return run.ended; })) return false;
        lock.unlock();
        auto stopped = call<int (*)(void)>("cqStopped");
        for (int i = 0; i < 6000 && stopped() != 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return run.error == 0;
    }
};

// libjpeg-turbo on its own: a grey picture into memory at the quality.
size_t compressAlone(const cqtest::GreyPicture& p, int quality) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(p.width);
    cinfo.image_height = JDIMENSION(p.height);
    cinfo.input_components = 1;
    cinfo.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(&p.pixels[size_t(cinfo.next_scanline) * size_t(p.width)]);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return size;
}

struct World {
    Folder folder;
    Library library;
    std::vector<cqtest::GreyPicture> placed; // the library's main pictures, front and back per document
    std::string error;

    World() {
        auto sim = simulator(folder, kBatch);
        if (folder.path.empty() || !sim) {
            error = "the simulator did not start";
            return;
        }
        // The library finds the simulator's bus, with the semaphore names of this folder.
        setenv("CQ_DEVICE_ROOT", (sim->root() + "/bus").c_str(), 1);
        setenv("CQ_SEM_PREFIX", sim->semaphorePrefix().c_str(), 1);
        setenv("TMPDIR", folder.path.c_str(), 1);
        if (!library.open(folder.path)) {
            error = "the device library did not start: " + plat::lastModuleError();
            return;
        }
        // The pictures as the library places them, once, as BMP files.
        library.setImages(CQ_FORMAT_BMP, false);
        if (!library.batch()) {
            error = "the capture batch failed";
            return;
        }
        for (int d = 1; d <= kBatch; ++d)
            for (const char* side : {"fr", "ba"}) {
                char name[32];
                std::snprintf(name, sizeof name, "/%s%04d.BMP", side, d);
                placed.push_back(readBmp(library.images + name));
                if (placed.back().pixels.empty()) error = std::string("no picture in ") + name;
            }
        library.setImages(CQ_FORMAT_JPEG, true);
    }
};

World& world() {
    static World w;
    return w;
}

// libjpeg-turbo alone on the pictures: CPU seconds.
double compressAll(const std::vector<cqtest::GreyPicture>& pictures) {
    const double before = cpuSeconds();
    size_t bytes = 0;
    for (const cqtest::GreyPicture& p : pictures)
        bytes += compressAlone(p, kQuality);
    benchmark::DoNotOptimize(bytes);
    return cpuSeconds() - before;
}

// The reference's times per document, each measured right after the batch of ours that it goes with, so
// that both of a pair meet the machine in the same state; the reference benchmark reports them.
struct Paired {
    std::vector<double> times;
    size_t next = 0;
    void report(benchmark::State& st) {
        for (auto _ : st) {
            if (next >= times.size()) {
                st.SkipWithError("run the benchmark of ours first");
                return;
            }
            st.SetIterationTime(times[next++]);
        }
    }
};
Paired documentReference, processReference;

void WholeDocument_ours(benchmark::State& st) {
    World& w = world();
    if (!w.error.empty()) {
        st.SkipWithError(w.error.c_str());
        return;
    }
    double user = 0, system = 0;
    long faults = 0, switches = 0;
    for (auto _ : st) {
        w.library.clearImages();
        w.library.rset->DocCounter = 0; // the numbers of the simulator's documents
        const auto sim = simulator(w.folder, kBatch);
        if (!sim) {
            st.SkipWithError("the simulator did not start");
            return;
        }
        const Cpu before = Cpu::now();
        const bool ok = w.library.batch();
        const Cpu after = Cpu::now();
        if (!ok || run.documents != kBatch) {
            st.SkipWithError("the batch failed");
            return;
        }
        user += after.user - before.user;
        system += after.system - before.system;
        faults += after.faults - before.faults;
        switches += after.switches - before.switches;
        st.SetIterationTime((after.total() - before.total()) / kBatch);
        documentReference.times.push_back(compressAll(w.placed) / kBatch);
    }
    const double documents = double(st.iterations()) * kBatch;
    st.counters["user_ms"] = user * 1e3 / documents;
    st.counters["system_ms"] = system * 1e3 / documents;
    st.counters["faults"] = double(faults) / documents;
    st.counters["switches"] = double(switches) / documents;
}

// The same documents' two JPEG pictures, compressed by libjpeg-turbo alone: CPU time per document.
void WholeDocument_reference(benchmark::State& st) {
    documentReference.report(st);
}

// cqscan, driving the device library, on a fresh simulator of kProcessDocuments cheques, writing the
// images in the format into the simulator's folder; its CPU seconds, or a negative value when it failed.
double runCqscan(const char* format, const std::function<void(const std::string&)>& images = {}) {
    const std::string config =
        std::string(bench::kNoLatency) + "[Device]\nPocketLimit0=5000\nPocketLimit1=5000\n";
    bench::SimProcess sim(config, cqsim::sampleBatch(kProcessDocuments));
    if (!sim.ready()) return -1;
    const std::string folder = sim.root() + "/images";
    double seconds = 0, cpu = -1;
    if (bench::runCqscan(sim,
                         {"--library", "cqdevstd", "--images", folder, "--format", format, "--no-simulator"},
                         seconds, &cpu) != 0)
        return -1;
    if (images) images(folder);
    return cpu;
}

// The same cheques (a fresh simulator draws them again) as BMP files, read once.
const std::vector<cqtest::GreyPicture>& processPictures() {
    static const std::vector<cqtest::GreyPicture> pictures = [] {
        std::vector<cqtest::GreyPicture> v;
        const double cpu = runCqscan("bmp", [&](const std::string& folder) {
            for (int d = 1; d <= kProcessDocuments; ++d)
                for (const char* side : {"fr", "ba"}) {
                    char name[32];
                    std::snprintf(name, sizeof name, "/%s%04d.BMP", side, d);
                    v.push_back(readBmp(folder + name));
                    if (v.back().pixels.empty()) v.clear();
                }
        });
        if (cpu < 0 || v.size() != size_t(2 * kProcessDocuments)) v.clear();
        return v;
    }();
    return pictures;
}

void WholeProcess_ours(benchmark::State& st) {
    const std::vector<cqtest::GreyPicture>& pictures = processPictures();
    if (pictures.empty()) {
        st.SkipWithError("the pictures of the cheques were not captured");
        return;
    }
    for (auto _ : st) {
        const double cpu = runCqscan("jpeg");
        if (cpu < 0) {
            st.SkipWithError("cqscan failed");
            return;
        }
        st.SetIterationTime(cpu / kProcessDocuments);
        processReference.times.push_back(compressAll(pictures) / kProcessDocuments);
    }
}

// Each picture compressed by libjpeg-turbo alone: CPU time per document.
void WholeProcess_reference(benchmark::State& st) {
    processReference.report(st);
}

} // namespace

BENCHMARK(WholeDocument_ours)
    ->Name("WholeDocument/ours")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(WholeDocument_reference)
    ->Name("WholeDocument/reference")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK(WholeProcess_ours)
    ->Name("WholeProcess/ours")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(WholeProcess_reference)
    ->Name("WholeProcess/reference")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
