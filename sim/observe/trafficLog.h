// The traffic log: every command, connection, status request, warning, fault and bus change, kept for
// the test API (the newest records up to a capacity, some hundred documents' worth, so that a long-lived
// simulator keeps its memory) and written one line each to a file when asked.
#pragma once
#include "cqsim/observation.h"
#include "observe/logWriter.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace cqsim {

class TrafficLog {
  public:
    explicit TrafficLog(size_t capacity = 20000) : capacity_(capacity) {}
    // Gives the record its sequence number and keeps it; the number.
    uint64_t add(LogRecord r);
    uint64_t nextSeq() const { return next_; }
    std::vector<LogRecord> since(uint64_t seq, const LogFilter& filter) const;
    // Whether records matching the patterns appear in that order. A pattern is an opcode or a record kind,
    // then words its fields or answer must hold ("3 mode=1", "open PIPE01").
    bool orderOf(const std::vector<std::string>& patterns) const;
    void setWriter(std::shared_ptr<LogWriter> writer) { writer_ = std::move(writer); }

  private:
    std::deque<LogRecord> records_;
    size_t capacity_;
    uint64_t next_ = 1;
    std::shared_ptr<LogWriter> writer_;
};

} // namespace cqsim
