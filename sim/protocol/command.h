// One command block as the device understands it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace cqsim {

struct Command {
    uint8_t op = 0;
    uint8_t param = 0;
    uint16_t length = 0;        // bytes 2-3, equal to the message size
    std::vector<uint8_t> block; // the block as the host built it (pairs exchanged back), header included
    int32_t client = 0;         // process that sent it
    bool nt4 = false;           // came through the single device of the NT 4.0 flavour
    uint64_t at = 0;            // arrival, clock ms since start
    uint64_t seq = 0;           // its traffic-log record

    size_t payloadSize() const { return block.size() - 4; }
    const uint8_t* payload() const { return block.data() + 4; }
    // Big-endian numbers and bytes of the payload; zero past its end.
    uint32_t be32(size_t offset) const;
    uint16_t be16(size_t offset) const;
    uint8_t byteAt(size_t offset) const;
    // Little-endian 32-bit number of the payload (the serial set-up's host-order fields).
    uint32_t le32(size_t offset) const;
};

} // namespace cqsim
