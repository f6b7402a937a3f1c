/*
 * Numbers the records, keeps the newest in a queue and answers questions about them. Each record
 * gets its number first, so the file line and the kept copy agree. since() and orderOf() see only
 * what is still in the queue.
 */
#include "observe/trafficLog.h"
#include "stack/valueParser.h"

#include <sstream>

namespace cqsim {
namespace {

std::vector<std::string> words(const std::string& s) {
    std::vector<std::string> w;
    std::istringstream in(s);
    for (std::string t; in >> t;)
        w.push_back(t);
    return w;
}

// The first word picks the record: a number matches commands with that opcode, other text the
// record kind in any case. The remaining words may stand in any order but must match whole, so
// "mode=1" does not match "mode=10".
bool matches(const LogRecord& r, const std::vector<std::string>& pattern) {
    if (pattern.empty()) return false;
    const std::string& head = pattern[0];
    if (auto op = parseInteger(head)) {
        if (r.kind != RecordKind::Command || r.op != *op) return false;
    } else if (!sameNoCase(head, recordKindName(r.kind))) {
        return false;
    }
    auto have = words(r.fields + " " + r.answer + " " + endpointName(r.endpoint) + " " + r.name);
    for (size_t i = 1; i < pattern.size(); ++i) {
        bool found = false;
        for (const auto& w : have)
            found = found || w == pattern[i];
        if (!found) return false;
    }
    return true;
}

} // namespace

uint64_t TrafficLog::add(LogRecord r) {
    r.seq = next_++;
    if (writer_) writer_->push(r.text());
    records_.push_back(std::move(r));
    if (records_.size() > capacity_) records_.pop_front();
    return records_.back().seq;
}

std::vector<LogRecord> TrafficLog::since(uint64_t seq, const LogFilter& filter) const {
    std::vector<LogRecord> r;
    for (const auto& rec : records_)
        if (rec.seq >= seq && filter.matches(rec)) r.push_back(rec);
    return r;
}

bool TrafficLog::orderOf(const std::vector<std::string>& patterns) const {
    size_t next = 0;
    std::vector<std::vector<std::string>> split;
    for (const auto& p : patterns)
        split.push_back(words(p));
    for (const auto& rec : records_) {
        if (next == split.size()) break;
        // One record satisfies at most one pattern, so two equal patterns need two records. Other
        // records may lie between, and an empty list of patterns holds at once.
        if (matches(rec, split[next])) ++next;
    }
    return next == split.size();
}

} // namespace cqsim
