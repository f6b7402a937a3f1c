// Bulk throughput of the USB stand-in against the simulator: bulk reads of the pattern area cut into the
// host's 64 KiB pieces, beside the practical bulk rate of USB 2.0 (about 40 MB/s) that the real scanner
// is limited to. The single-device flavour's 3 KiB pieces are measured as well.
#include "cqsim/simulator.h"
#include "plat/settings.h"
#include "plat/usb/deviceLayout.h"
#include "plat/usb/usbDriver.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace usb = plat::usb;

namespace {

// Times bulk reads from an in-process simulator that lives under a temporary folder of its own.
// Each benchmark creates a Bench before opening any handle, because its constructor starts the
// simulator and sets CQ_DEVICE_ROOT. After one address command and its two-byte answer, every
// iteration writes a request for count bytes and reads them back piece by piece. The Interface
// flavour uses a handle per pipe, while Nt4 switches pipes on a single handle; report turns the
// byte total into rates.
constexpr double kUsb2MBps = 40.0;

// Builds a command: op, param, zero, total length (4 or 8), then optionally the value, high byte
// first. The bytes of each 16-bit pair are then swapped, so block(3, 0, 0x2000000, true) goes from
// 03 00 00 08 02 00 00 00 to 00 03 08 00 00 02 00 00.
std::vector<uint8_t> block(uint8_t op, uint8_t param, uint32_t value, bool withValue) {
    std::vector<uint8_t> b = {op, param, 0, uint8_t(withValue ? 8 : 4)};
    if (withValue)
        for (int i = 3; i >= 0; --i)
            b.push_back(uint8_t(value >> (8 * i)));
    for (size_t i = 0; i + 1 < b.size(); i += 2)
        std::swap(b[i], b[i + 1]);
    return b;
}

struct Bench {
    std::string root;
    std::unique_ptr<cqsim::Simulator> sim;
    explicit Bench(cqsim::Flavour flavour) {
        // A writable array, since mkdtemp replaces the X characters in place.
        char tmpl[] = "/tmp/cqbench-XXXXXX";
        root = ::mkdtemp(tmpl);
        cqsim::SimConfig config;
        config.root = root;
        config.flavour = flavour;
        sim = std::make_unique<cqsim::Simulator>(config);
        if (sim->start() != cqsim::StartResult::Ok)
            std::fprintf(stderr, "simulator: %s\n", sim->lastError().c_str());
        ::setenv("CQ_DEVICE_ROOT", root.c_str(), 1);
    }
    ~Bench() {
        // The simulator stops before its folder is deleted from under it.
        sim->stop();
        std::filesystem::remove_all(root);
    }
};

// The rate in MB/s over the wall-clock time of the loop (the engine thread does half the work), and as a
// multiple of USB 2.0's.
void report(benchmark::State& state, uint64_t bytes, std::chrono::steady_clock::time_point start) {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A megabyte is 1e6 bytes here, so 60,000,000 bytes in one second give 60 MBps and a ratio of
    // 1.5. Zero elapsed time yields 0 instead of a division by zero.
    double mbps = seconds > 0 ? double(bytes) / 1e6 / seconds : 0;
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["MBps"] = mbps;
    state.counters["USB2_MBps"] = kUsb2MBps;
    state.counters["ratio"] = mbps / kUsb2MBps;
}

void BM_InterfaceBulk(benchmark::State& state) {
    Bench b(cqsim::Flavour::Interface);
    std::string path = b.sim->interfacePath();
    usb::Handle p0 = usb::open(path + "\\PIPE00"), p1 = usb::open(path + "\\PIPE01"),
                p2 = usb::open(path + "\\PIPE02");
    auto setAddress = block(3, 0, 0x2000000, true);
    usb::write(p0, setAddress.data(), uint32_t(setAddress.size()), 5000);
    uint8_t ack[2];
    // Takes the answer to the address command before the clock starts, so the setup is not part of
    // the rate.
    usb::read(p1, ack, 2, 5000);
    const uint32_t count = uint32_t(state.range(0));
    std::vector<uint8_t> buffer(count);
    uint64_t bytes = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto request = block(36, 0, count, true);
        usb::write(p0, request.data(), uint32_t(request.size()), 5000);
        // With 64 KiB pieces, a 1 MiB request takes 16 reads. Since done advances by the full
        // piece, anything short has to end the run.
        for (uint32_t done = 0; done < count;) {
            uint32_t piece = std::min<uint32_t>(count - done, usb::kMaxBulkPiece);
            usb::Transfer t = usb::read(p2, buffer.data() + done, piece, 5000);
            if (!t.complete(piece)) {
                state.SkipWithError("short or failed piece");
                return;
            }
            done += piece;
        }
        bytes += count;
        benchmark::DoNotOptimize(buffer.data());
    }
    report(state, bytes, start);
    for (auto h : {p0, p1, p2})
        usb::close(h);
}

void BM_Nt4Bulk(benchmark::State& state) {
    Bench b(cqsim::Flavour::Nt4);
    // Set before the device is opened, and still in force after this function returns.
    // BM_InterfaceBulk is registered first, so by default it runs before this.
    plat::setSetting("CQ_OS_VERSION", "nt4");
    usb::Handle d = usb::open(usb::kNt4WindowsPath);
    auto setAddress = block(3, 0, 0x2000000, true);
    usb::write(d, setAddress.data(), uint32_t(setAddress.size()), 3000);
    usb::selectPipe(d, 0, 3000);
    uint8_t ack[2];
    usb::read(d, ack, 2, 3000);
    const uint32_t count = uint32_t(state.range(0));
    std::vector<uint8_t> buffer(count);
    uint64_t bytes = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        auto request = block(36, 0, count, true);
        usb::write(d, request.data(), uint32_t(request.size()), 3000);
        // On the single handle, pipe 0 delivers the command's answer and pipe 1 the bulk data, the
        // counterparts of PIPE01 and PIPE02 above.
        usb::selectPipe(d, 1, 3000);
        for (uint32_t done = 0; done < count;) {
            uint32_t piece = std::min<uint32_t>(count - done, usb::kNt4BulkPiece);
            // Short reads are accepted here, as done advances by the bytes received; a read of
            // zero bytes must fail, or the loop would never end. At 3 KiB, 1 MiB takes at least
            // 342 reads, the last of 1,024 bytes.
            usb::Transfer t = usb::read(d, buffer.data() + done, piece, 3000);
            if (!t.ok || t.bytes == 0) {
                state.SkipWithError("failed piece");
                return;
            }
            done += t.bytes;
        }
        bytes += count;
    }
    report(state, bytes, start);
    usb::close(d);
}

} // namespace

BENCHMARK(BM_InterfaceBulk)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Arg(6 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Nt4Bulk)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
    // Runs first so that the library removes its own flags from argv before anything else happens.
    benchmark::Initialize(&argc, argv);
    std::printf(
        "Bulk reads through the USB stand-in (argument: bytes per request); reference: USB 2.0's practical "
        "bulk rate of %.0f MB/s, ratio = stand-in / reference\n",
        kUsb2MBps);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
