// A second host process for the simulator tests: it runs exchanges through the USB stand-in, each under
// the named lock the way the device library serialises them.
//   sim_exchanger exchange INTERFACE PREFIX COUNT   COUNT status exchanges under the lock; exit 0 when all
//                                                   were right
//   sim_exchanger hold INTERFACE                    sends one status command, prints SENT, reads its reply
//                                                   only after a line on standard input
//   sim_exchanger arm INTERFACE                     arms a bulk source (set address) and leaves without
//                                                   reading from it
#include "plat/settings.h"
#include "plat/sync.h"
#include "usbHost.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

using cqtest::Bytes;
using cqtest::operator+;

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string mode = argv[1];
    cqtest::UsbHost host(argv[2]);
    if (!host.isOpen()) {
        std::fprintf(stderr, "cannot open %s\n", argv[2]);
        return 3;
    }
    plat::usb::Transfer t;
    if (mode == "hold") {
        host.command(2, 0);
        std::printf("SENT\n");
        std::fflush(stdout);
        std::string line;
        std::getline(std::cin, line);
        host.read(4, &t);
        return t.complete(4) ? 0 : 1;
    }
    if (mode == "arm") {
        host.command(3, 0, cqtest::be32(0x2000000));
        return host.read(2) == Bytes{3, 6} ? 0 : 1;
    }
    if (mode != "exchange" || argc < 5) return 2;
    plat::setSetting("CQ_SEM_PREFIX", argv[3]);
    auto lock = plat::NamedSemaphore::open("simExchangeLock");
    if (!lock) return 4;
    int count = std::atoi(argv[4]);
    int bad = 0;
    for (int i = 0; i < count; ++i) {
        if (lock->wait(5000) != 1) {
            ++bad;
            continue;
        }
        host.command(2, 0);
        host.read(4, &t);
        if (!t.complete(4)) ++bad;
        lock->release();
    }
    if (bad) std::fprintf(stderr, "%d of %d exchanges failed\n", bad, count);
    return bad ? 1 : 0;
}
