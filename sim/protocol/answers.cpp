/*
 * Collects the answers of one command in the order they were added and describes them for the log.
 * ack(), reply() and bulk() each append one item; bulk() stores only the source and the range, so
 * no image bytes are copied here.
 */
#include "protocol/answers.h"

#include <cstdio>

namespace cqsim {

void AnswerSet::ack(uint8_t op, uint8_t value) {
    Answer a;
    a.kind = Answer::Kind::Ack;
    a.bytes = {op, value};
    items.push_back(std::move(a));
}

void AnswerSet::reply(std::vector<uint8_t> bytes) {
    Answer a;
    a.kind = Answer::Kind::Reply;
    a.bytes = std::move(bytes);
    items.push_back(std::move(a));
}

void AnswerSet::bulk(SourcePtr source, uint64_t offset, uint64_t count) {
    Answer a;
    a.kind = Answer::Kind::Bulk;
    a.bulk.source = std::move(source);
    a.bulk.offset = offset;
    a.bulk.count = count;
    items.push_back(std::move(a));
}

// The opcode is decimal and the acknowledge value hexadecimal: opcode 3 accepted, then a 46-byte
// reply delayed by 20 ms, reads "ack 3 06; reply 46 after 20ms". An empty set reads "none".
std::string AnswerSet::summary() const {
    std::string s;
    for (const auto& a : items) {
        if (!s.empty()) s += "; ";
        char text[96];
        switch (a.kind) {
        case Answer::Kind::Ack:
            // The two bytes are read only when both are there; an acknowledge of another size is
            // shown by its size.
            if (a.bytes.size() == 2)
                std::snprintf(text, sizeof text, "ack %d %02X", a.bytes[0], a.bytes[1]);
            else
                std::snprintf(text, sizeof text, "ack of %zu bytes", a.bytes.size());
            break;
        case Answer::Kind::Reply:
            std::snprintf(text, sizeof text, "reply %zu", a.bytes.size());
            break;
        case Answer::Kind::Bulk:
            // Shows the count, then the source's name and the offset: 500 bytes from offset 200 of
            // a window read "bulk 500 window(10,50,0)+200".
            std::snprintf(text, sizeof text, "bulk %llu %s+%llu", (unsigned long long)a.bulk.count,
                          a.bulk.source ? a.bulk.source->name().c_str() : "?",
                          (unsigned long long)a.bulk.offset);
            break;
        }
        s += text;
        if (a.delayMs > 0) s += " after " + std::to_string(a.delayMs) + "ms";
    }
    return s.empty() ? "none" : s;
}

} // namespace cqsim
