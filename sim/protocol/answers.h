// What a command makes the device send: acknowledges and replies on PIPE01, bulk data on PIPE02.
// An answer is one message (bulk: cut into the host's pieces), never split or merged with another.
#pragma once
#include "faults/faultRule.h"
#include "memory/bulkSource.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cqsim {

inline constexpr uint8_t kAckAccepted = 6;
inline constexpr uint8_t kAckRefused = 0x15;

struct BulkAnswer {
    SourcePtr source;
    uint64_t offset = 0;
    uint64_t count = 0;
    std::vector<PieceFault> pieceFaults;
};

struct Answer {
    enum class Kind { Ack, Reply, Bulk } kind = Kind::Ack;
    std::vector<uint8_t> bytes; // Ack, Reply
    BulkAnswer bulk;            // Bulk
    int64_t delayMs = 0;        // sent this long after the command
    bool unabortable = false;   // a delayed answer that an abort sends instead of dropping
    int pipe() const { return kind == Kind::Bulk ? 2 : 1; }
};

struct AnswerSet {
    std::vector<Answer> items;
    void ack(uint8_t op, uint8_t value);
    void reply(std::vector<uint8_t> bytes);
    void bulk(SourcePtr source, uint64_t offset, uint64_t count);
    // "ack 25 06", "reply 46", "bulk 65537 memory@0x2000000", joined with "; ".
    std::string summary() const;
};

} // namespace cqsim
