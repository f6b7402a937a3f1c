// What the configuration sets: the device's identity and limits, its timings, how it appears on the
// bus, its calibration data and the faults armed at start. Every key of the configuration INI has a field.
#pragma once
#include "plat/usb/deviceLayout.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cqsim {

// Capability bits of the hardware status.
enum : uint32_t {
    kCapEndorser = 0x100,
    kCapDeviceOcr = 0x200,
    kCapStamp = 0x400,
    kCapBadge = 0x800,
    kCapMicr = 0x1000,
    kCapCmc7OnPc = 0x10000,
    kCapOcrCamera = 0x40000,
};

struct IdentitySettings {
    std::string vendor = plat::usb::kVendorName; // inquiry bytes 0-3
    std::string product = "LYRAX SIM";           // after the vendor and a blank
    std::string model = "BRIVAN";                // inquiry bytes 16-30
    uint8_t hwMajor = 1, hwMinor = 0;            // inquiry 32-33
    uint8_t fwMajor = 2, fwMinor = 5;            // inquiry 34-35
    std::string serialNumber = "SIM0000001";     // command 53
    bool serialNone = false;                     // SerialNumber=none: the '5', 0x15 answer
    std::string boardNumber = "BRD0000001";      // command 70
    std::string hardwareName = "CQSIM";          // hardware status 0-11
    uint32_t hwValue12 = 0;                      // hardware status 12-15
    uint32_t firmwareNumber = 250;               // 16-19
    uint32_t boardType = 5;                      // 20-23 (5 or 11: memory configuration 2)
    uint16_t hw24 = 0;                           // 24-25
    uint16_t version = 235;                      // 26-27
    uint32_t capabilities = kCapMicr | kCapEndorser | kCapStamp | kCapBadge | kCapCmc7OnPc; // 28-31
};

struct DeviceSettings {
    std::string preset = "micr";
    IdentitySettings identity;
    int pocketLimit[2] = {1000, 1000};
    int warnMargin = 50;
    int trackCapacity = 2;
    bool notReadyAtStart = false; // camera models: NOT_READY until one complete gain download
    int setAckValue = 6;          // the acknowledge value of command 65
    bool seam416 = false;
    bool refuseWindows = false;
};

// Times in clock milliseconds after a document's feed (t0) unless said otherwise; the poll
// counts make a stage wait for that many status polls as well.
struct TimingSettings {
    int64_t codeLineMs = 250, decoMs = 300, endorseMs = 350, imageMs = 450, pocketMs = 500;
    int codeLinePolls = 0, decoPolls = 0, endorsePolls = 0, imagePolls = 0, pocketPolls = 0;
    int64_t fastFeedGapMs = 300, badgeMs = 300, ejectMs = 800, calibrationMs = 3000;
    int64_t eraseBusyMs = 500, writeBusyMs = 5;
    int64_t loaderLeaveMs = 100, loaderAwayMs = 1500, runLeaveMs = 100, runAwayMs = 1500;
    int64_t decisionTimeoutMs = 2000;
};

struct TransportSettings {
    std::string vid = plat::usb::kVendorId;
    std::string pid = "0001";
    std::string serial = "SIM0001";
    plat::usb::PathStyle pathStyle = plat::usb::PathStyle::Normal;
    bool deviceSocket = true; // the DEVICE socket for the driver status request
    bool interface = true;    // false: the folder has hardware ids only
};

struct CalibrationSettings {
    int white = 200, black = 20, ocrWhite = 210, ocrBlack = 15;
    std::vector<int> deadPixels; // pixels whose white equals their black
    int driftFront = 0, driftBack = 0;
};

struct SimSettings {
    DeviceSettings device;
    TimingSettings timing;
    TransportSettings transport;
    CalibrationSettings calibration;
    std::vector<std::string> faults; // [Faults] F1, F2, ...
};

// Sets one key of a section ([Device], [Timing], [Transport], [Calibration]); false with a reason for an
// unknown key or a bad value (the setting then stays as it was).
bool applyDeviceKey(DeviceSettings& s, const std::string& key, const std::string& value, std::string& error);
bool applyTimingKey(TimingSettings& s, const std::string& key, const std::string& value, std::string& error);
bool applyTransportKey(TransportSettings& s, const std::string& key, const std::string& value,
                       std::string& error);
bool applyCalibrationKey(CalibrationSettings& s, const std::string& key, const std::string& value,
                         std::string& error);
// Model, capabilities and board type of a preset (micr, ocrcam, legacy); false for an unknown one.
bool applyPreset(DeviceSettings& s, const std::string& preset);

} // namespace cqsim
