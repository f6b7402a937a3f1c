// What the USB bulk-driver stand-in, the setup library stand-in and the simulator agree on: the device root,
// the interface folder names, the pipe and socket names, and the layout of the messages that are not
// command blocks (the driver status request and the single-device flavour).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat::usb {

// Device interface class of the bulk driver, as it ends every interface folder name.
inline constexpr const char* kInterfaceClassGuid = "{00873fdf-61a8-11d1-aa5e-00c04fb1728b}";

// The project's USB vendor id (four hex digits) and the four-letter vendor name that starts the inquiry
// reply.
inline constexpr const char* kVendorId = "4c59";
inline constexpr const char* kVendorName = "LYRX";

enum Pipe : int { kCommandPipe = 0, kReplyPipe = 1, kBulkPipe = 2 };
inline constexpr const char* kPipeNames[3] = {"PIPE00", "PIPE01", "PIPE02"};

// Files of an interface folder.
inline constexpr const char* kDeviceSocketName = "DEVICE";     // driver status request
inline constexpr const char* kHardwareIdsFile = "HARDWAREIDS"; // one hardware id per line

// Files directly under the device root.
inline constexpr const char* kNt4DeviceName = "kovausb0"; // the single-device flavour's socket
inline constexpr const char* kNt4WindowsPath = "\\\\.\\kovausb0";
inline constexpr const char* kControlSocketName = "cqsim.ctl"; // the simulator's control socket

// Device control codes the driver serves.
inline constexpr uint32_t kIoctlGetStatus = 0x220060;    // 256-byte buffer in and out: the status text
inline constexpr uint32_t kIoctlSelectPipe = 0x80002004; // 4-byte pipe index: 0 reply pipe, 1 bulk pipe

// Sizes the host and the device both rely on.
inline constexpr size_t kMaxCommandBlock = 2048;
inline constexpr size_t kMaxBulkPiece = 65536; // one bulk message in the interface flavour
inline constexpr size_t kNt4BulkPiece = 3072;  // one bulk message in the single-device flavour
inline constexpr size_t kMaxNt4Message = 1 + 4 + kMaxBulkPiece;

// DEVICE socket: every request and every answer is one message of kStatusMessageSize bytes.
//   request  byte 0 'S'                   answer: the status text, NUL-terminated
//   request  byte 0 'A', byte 1 pipe      answer: "ABORTED n" (n answers dropped); pipe 1 or 2, 0 for both
// A refused request is answered with kStatusRefused in byte 0, then a NUL-terminated reason.
inline constexpr size_t kStatusMessageSize = 256;
inline constexpr char kStatusQuery = 'S';
inline constexpr char kAbortRequest = 'A';
inline constexpr uint8_t kStatusRefused = 0x15;

// Single-device flavour: each host message starts with a type byte and gets exactly one answer; numbers are
// 32-bit little-endian.
//   'W' block          -> 'w' count written
//   'P' pipe index     -> 'p'                      (0 reply pipe, 1 bulk pipe)
//   'R' count          -> 'd' up to count bytes of one queued message of the selected pipe, once one is
//   queued 'A' pipe index     -> 'a' answers dropped      (cancels a waiting read; 0xFFFFFFFF for both pipes)
inline constexpr char kNt4Write = 'W', kNt4Written = 'w';
inline constexpr char kNt4Select = 'P', kNt4Selected = 'p';
inline constexpr char kNt4Read = 'R', kNt4Data = 'd';
inline constexpr char kNt4Abort = 'A', kNt4Aborted = 'a';
inline constexpr uint32_t kNt4BothPipes = 0xFFFFFFFF;

// How an interface folder name carries the ids: normal "usb#vid_V&pid_P#S#{guid}", or without the
// "&pid_" part, or without the "#vid_" part (path variants the host must skip).
enum class PathStyle { Normal, NoPid, NoVid };

std::string interfaceFolderName(std::string_view vid, std::string_view pid, std::string_view serial,
                                PathStyle style = PathStyle::Normal);
// Whether a folder name is that of an interface of the bulk driver's class (it ends in "#{guid}", any case).
bool isInterfaceFolderName(std::string_view name);
// The hardware ids of a scanner, most specific first: "USB\VID_V&PID_P&REV_0100", "USB\VID_V&PID_P".
std::vector<std::string> scannerHardwareIds(std::string_view vid, std::string_view pid);

// The folder that holds one folder per present device: the setting CQ_DEVICE_ROOT, else
// $XDG_RUNTIME_DIR/cqusb, else /tmp/cqusb-<uid>. No trailing '/'.
std::string deviceRoot();
// The same rule on given values of the setting and of the runtime folder (empty: not set).
std::string deviceRootFrom(std::string_view configured, std::string_view runtimeDir);

// Reads a HARDWAREIDS file: one id per line, blanks around it and empty lines dropped. Empty when unreadable.
std::vector<std::string> readHardwareIds(const std::string& path);
// Writes one atomically (a private temporary file renamed into place); false when it could not be written.
bool writeHardwareIds(const std::string& path, const std::vector<std::string>& ids);

} // namespace plat::usb
