/*
 * Turns a log record into one readable line and decides whether a record passes a filter. text()
 * starts with a fixed head and adds the optional parts only where the record has them, so short
 * events give short lines.
 */
#include "cqsim/observation.h"

#include <cstdio>

namespace cqsim {

const char* recordKindName(RecordKind k) {
    switch (k) {
    case RecordKind::Command:
        return "command";
    case RecordKind::Open:
        return "open";
    case RecordKind::Close:
        return "close";
    case RecordKind::StatusRequest:
        return "status";
    case RecordKind::Abort:
        return "abort";
    case RecordKind::Warning:
        return "warning";
    case RecordKind::Fault:
        return "fault";
    case RecordKind::Bus:
        return "bus";
    case RecordKind::Control:
        return "control";
    }
    return "?";
}

// A command may read "#7 1200ms c3 PIPE00 command op=3 SetAddress par=0 len=8 mode=1 -> ack 3 06".
std::string LogRecord::text() const {
    char head[96];
    std::snprintf(head, sizeof head, "#%llu %llums c%d %s %s", (unsigned long long)seq,
                  (unsigned long long)ms, client, endpointName(endpoint), recordKindName(kind));
    std::string s = head;
    // A negative op marks a record without an opcode, which then shows just its name, if it has
    // one.
    if (op >= 0) {
        char t[64];
        std::snprintf(t, sizeof t, " op=%d %s par=%d len=%d", op, name.c_str(), param, length);
        s += t;
    } else if (!name.empty()) {
        s += " " + name;
    }
    if (!fields.empty()) s += " " + fields;
    if (!answer.empty()) s += " -> " + answer;
    if (!fault.empty()) s += " [fault " + fault + "]";
    if (headDoc) s += " [doc " + std::to_string(headDoc) + "]";
    for (const auto& w : warnings)
        s += " [warning " + w + "]";
    return s;
}

// The conditions are joined by "and", and an unset one lets any record pass: a negative op, client
// 0 or an empty kind.
bool LogFilter::matches(const LogRecord& r) const {
    if (op >= 0 && r.op != op) return false;
    if (client && r.client != client) return false;
    if (kind && r.kind != *kind) return false;
    return true;
}

} // namespace cqsim
