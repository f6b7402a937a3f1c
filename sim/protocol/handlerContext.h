// What a command handler works with: the device state, the command, and the helpers that build its
// answer. Handlers never see sockets or faults.
#pragma once
#include "device/deviceState.h"
#include "device/documentFlow.h"
#include "memory/memoryMap.h"
#include "protocol/answers.h"
#include "protocol/command.h"

#include <string>

namespace cqsim {

class WarningSink {
  public:
    virtual ~WarningSink() = default;
    // One counted protocol warning of a kind ("length", "unimplemented", "band", ...).
    virtual void warn(const std::string& kind, const std::string& text) = 0;
};

class HandlerContext {
  public:
    HandlerContext(DeviceState& state, DocumentFlow& flow, const Command& cmd, uint64_t now,
                   WarningSink& warnings)
        : state(state), flow(flow), cmd(cmd), now(now), warnings_(warnings) {}

    DeviceState& state;
    DocumentFlow& flow;
    const Command& cmd;
    const uint64_t now;
    AnswerSet answers;
    std::string fields;           // decoded fields for the traffic log
    int refusals = 0;             // refusals the device itself made
    bool rowAcknowledges = false; // the command's answer starts with an acknowledge

    void ack(uint8_t value = kAckAccepted) { answers.ack(cmd.op, value); }
    // Refuses the command with an acknowledge value other than 6 (counted).
    void refuse(uint8_t value = kAckRefused);
    void reply(std::vector<uint8_t> bytes) { answers.reply(std::move(bytes)); }
    void bulk(SourcePtr source, uint64_t offset, uint64_t count) {
        answers.bulk(std::move(source), offset, count);
    }
    // A preparing command makes source the device's current bulk source; a code-line or badge buffer
    // names its document, so that reading it to its end clears its ready bits.
    void armSource(SourcePtr source, SourceRole role = SourceRole::Other, int document = 0);
    void warn(const std::string& kind, const std::string& text) { warnings_.warn(kind, text); }
    void field(const std::string& text);
    MemoryLayout memoryLayout() const;

  private:
    WarningSink& warnings_;
};

} // namespace cqsim
