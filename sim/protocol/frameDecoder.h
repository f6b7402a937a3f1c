// Turns one PIPE00 message into a command block: exchange back the pairs over the even part of the message
// (an odd last byte stays), then check that the block's length field equals the message size.
#pragma once
#include "protocol/command.h"

#include <string>

namespace cqsim {

inline constexpr size_t kMinBlock = 4;

struct DecodeResult {
    bool ok = false;
    Command command;
    std::string problem; // why not, for the protocol warning
};

// size is the message's full size (it may exceed the bytes received when the receive was cut).
DecodeResult decodeFrame(const uint8_t* data, size_t size, bool truncated);
// Exchanges each pair of bytes over the even part of n, in place; its own inverse.
void exchangePairs(uint8_t* data, size_t n);

} // namespace cqsim
