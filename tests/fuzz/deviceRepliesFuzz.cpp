// libFuzzer target: what the scanner answers, as the device link decodes it. A scripted device (the
// input) answers the status, hardware, diagnostic and set-up records, the inquiry, the document length,
// the E13B positions, the serial number, the OCR band with its announced length, bulk reads and
// announced reads, and the driver's status text, through the USB driver stand-in's sockets. Whatever it
// answers, the link reports a result, stays inside its buffers and ends each exchange in its time.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "allocator.h"
#include "commandProtocol.h"
#include "deviceInfo.h"
#include "e13bPositions.h"
#include "fuzzSupport.h"
#include "scriptedDevice.h"
#include "traceLog.h"
#include "usbDriverAccess.h"

#include "cqdevcmd.h"
#include "cqlog.h"
#include "cqrecords.h"
#include "cqstatus.h"
#include "cqutil.h"
#include "plat/clock.h"
#include "plat/settings.h"

namespace {

cqfuzz::ScriptedDevice& device() {
    static cqfuzz::ScriptedDevice* d = [] {
        const std::string root = cqfuzz::scratchFolder() + "/devices";
        std::filesystem::create_directories(root);
        const std::string prefix = "cqfuzz" + std::to_string(::getpid()) + "_";
        // The time-outs of a missing answer pass in milliseconds; the setup library reads the environment.
        ::setenv("CQ_DEVICE_ROOT", root.c_str(), 1);
        ::setenv("CQ_SEM_PREFIX", prefix.c_str(), 1);
        ::setenv("CQ_TIME_SCALE", "1000", 1);
        plat::setSetting("CQ_DEVICE_ROOT", root.c_str());
        plat::setSetting("CQ_SEM_PREFIX", prefix.c_str());
        plat::setTimeScale(1000);
        cqLogFile((cqfuzz::scratchFolder() + "/trace.log").c_str(), 1);
        return new cqfuzz::ScriptedDevice(root);
    }();
    return *d;
}

void ended(const char* text, size_t size, const char* what) {
    cqfuzz::check(memchr(text, 0, size) != nullptr, what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    device().setScript(data, size);
    DriverCloseAll(); // every input on fresh connections: nothing left over from the last one

    DeviceStatus status{};
    cqGetStatus(&status);
    HardwareStatus hardware{};
    cqGetStatusHardware(&hardware);
    DiagStatus diag{};
    cqGetStatusDiag(&diag);
    SetupStatus setup{};
    cqGetStatusSetup(&setup);

    char inquiry[128];
    std::memset(inquiry, 0x55, sizeof inquiry);
    if (cqInquiry(inquiry) == 1) ended(inquiry, sizeof inquiry, "the inquiry text is ended");

    int length = -1;
    cqGetDocumentLengthMM(&length);

    E13BCharPositions positions{};
    getE13BCharPos(positions);

    char serial[33] = {};
    cqReadSerialNumber(serial);

    uint8_t* band = nullptr;
    uint32_t bandSize = 0;
    if (USB_InReceiveOCR(&band, &bandSize) == 1) {
        cqfuzz::check(band && bandSize > 0 && bandSize % 96 == 0 && bandSize <= kMaxOcrBand, "a whole band");
        volatile uint8_t sink = band[0] ^ band[bandSize - 1];
        (void)sink;
    } else {
        cqfuzz::check(!band && bandSize == 0, "no band after a failure");
    }
    freeCounted(band);

    std::vector<uint8_t> bulk(70000, 0);
    USB_InReceive(bulk.data(), uint32_t(bulk.size()));
    USB_InReceiveNRBS(bulk.data(), 3000, 1, 0, 0);

    char text[256];
    std::memset(text, 0x55, sizeof text);
    if (DriverGetDriverStatusIOctl(text) == 1) ended(text, sizeof text, "the driver status text is ended");
    return 0;
}
