// A second process on the scanner for the link tests: COUNT exchanges through the device library's own
// link (status reads and inquiries in turn), with the device root, semaphore prefix and time scale of
// the test's environment. Exit 0 when every exchange was right.
//   link_exchanger hold device|protocol   takes that semaphore through the link, writes "held" and
//                                         waits to be killed
#include "commandProtocol.h"
#include "linkState.h"
#include "usbDriverAccess.h"

#include "cqstatus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (std::strcmp(argv[1], "hold") == 0 && argc > 2) {
        const bool protocol = std::strcmp(argv[2], "protocol") == 0;
        if ((protocol ? USBLockProt() : CreateSema()) != 1) return 3;
        std::printf("held\n");
        std::fflush(stdout);
        for (;;) pause();
    }
    const int count = std::atoi(argv[1]);
    int failures = 0;
    uint8_t reply[46];
    for (int i = 0; i < count; ++i) {
        if (i % 2) {
            DeviceStatus s{};
            failures += readStatus(s) != 1;
        } else {
            failures += USB_In(kOpInquiry, 0, reply, 46) != 1;
        }
    }
    if (failures) std::fprintf(stderr, "%d of %d exchanges failed\n", failures, count);
    return failures ? 1 : 0;
}
