// What the library knows of the attached scanner, kept by the device link and read everywhere.
#pragma once
#include <atomic>
#include <cstdint>

constexpr uint32_t kCapabilityOcrCamera = 0x40000;

struct DeviceInfo {
    std::atomic<uint32_t> capabilities{0xFFFF}; // the capability word of the hardware status
    std::atomic<int> modelCode{6};         // 5 for a TORVEN model, else 6
    std::atomic<int> firmwareMajor{0};
    std::atomic<int> firmwareMinor{0};
    std::atomic<int> memConfig{0};         // 1 or 2; 0 (unset) counts as 1
    std::atomic<int> grayScale16{0};       // two 4-bit pixels per byte
    std::atomic<int> badgeLine{0};         // the last code line came from the badge reader
    std::atomic<void*> listWindow{nullptr};
};

DeviceInfo& deviceInfo();
inline bool hasOcrCamera() { return (deviceInfo().capabilities & kCapabilityOcrCamera) != 0; }
