#include "protocol/handlerContext.h"
#include "device/imageMemory.h"

namespace cqsim {

void HandlerContext::refuse(uint8_t value) {
    answers.ack(cmd.op, value);
    ++refusals;
}

void HandlerContext::armSource(SourcePtr source, SourceRole role, int document) {
    auto& m = state.memory;
    // A source armed for another process and never read is lost to it: the host released the lock
    // between the command and its bulk read.
    if (m.source && m.sourceClient != 0 && m.sourceClient != cmd.client && !m.sourceRead)
        warn("sourceClobbered", "process " + std::to_string(cmd.client) + " replaced the bulk source " +
                                    m.source->name() + " that process " + std::to_string(m.sourceClient) +
                                    " prepared and never read");
    m.source = std::move(source);
    m.sourcePosition = 0;
    m.sourceClient = cmd.client;
    m.sourceRead = false;
    m.sourceRole = role;
    m.sourceDocument = document;
}

void HandlerContext::field(const std::string& text) {
    if (!fields.empty()) fields += ' ';
    fields += text;
}

MemoryLayout HandlerContext::memoryLayout() const {
    return memoryLayoutOf(state);
}

} // namespace cqsim
