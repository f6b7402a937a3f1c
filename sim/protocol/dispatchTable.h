// The device's command table: one row per opcode, 256 in all. A row names the command, states the block
// lengths it accepts, the answer it gives, its handler, how the traffic log shows its payload, and the build
// step that fills its handler. Rows of commands not built yet have the unimplemented handler; opcodes the
// device does not know have the unknown-opcode handler.
#pragma once
#include "handlers/handlers.h"

#include <string>

namespace cqsim {

enum class AnswerKind { None, Ack, Reply, Bulk, AckOrBulk };

struct DispatchRow {
    const char* name = nullptr; // null: not a device command
    bool (*lengthOk)(const Command&) = nullptr;
    const char* lengthRule = ""; // the rule in words, for the warning
    AnswerKind answer = AnswerKind::None;
    void (*handler)(HandlerContext&) = unknownOpcode;
    std::string (*describe)(const Command&) = nullptr; // payload fields for the log (handlers may add more)
    int step = 0;                                      // the build step that fills the handler
    bool loaderServed = false;                         // served in loader mode
    bool known() const { return name != nullptr; }
    bool acknowledges(const Command& c) const;
};

const DispatchRow& dispatchRow(uint8_t op);

} // namespace cqsim
