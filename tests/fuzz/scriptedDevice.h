// A scanner for the fuzz targets: the sockets of one interface folder under a private device root, served
// on a thread of its own, whose answers come from a script instead of a device's state.
//
// Each command block that arrives takes the next answer of the script. An answer starts with a byte f:
//   f & 3         acknowledge: 0 as the command expects it, 1 none, 2 the opcode with the next byte as its
//                 value, 3 the next byte as the opcode with value 6
//   (f >> 2) & 3  reply: 0 as expected, 1 none, 2 a length from the next two bytes, 3 the expected length;
//                 for 2 and 3 the content comes from the script
//   (f >> 4) & 3  bulk data: 0 as expected, 1 none, 2 the count asked for with the content from the
//                 script, cut into pieces of a size from the next two bytes, 3 a count from the next three
//                 bytes with the content from the script
//   f & 0x40      the driver status text of the next status request comes from the script (256 bytes)
// Content the script runs short of is zeros; an exhausted script answers everything as expected, with
// zeros. "Expected" is what the device link asks for: an acknowledge where its opcode table has one,
// the reply length of the table (the status subcodes by their records), and for the bulk requests (36, 38
// with 8 bytes, 52) the count they announce.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace cqfuzz {

class ScriptedDevice {
  public:
    // Serves the folder under root, with the hardware ids of the project's vendor and product 1.
    explicit ScriptedDevice(const std::string& root);
    ~ScriptedDevice();
    ScriptedDevice(const ScriptedDevice&) = delete;
    ScriptedDevice& operator=(const ScriptedDevice&) = delete;

    // The answers to the commands from now on.
    void setScript(const uint8_t* data, size_t size);

  private:
    struct State;
    State* s_;
};

} // namespace cqfuzz
