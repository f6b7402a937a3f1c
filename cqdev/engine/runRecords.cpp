#include "runRecords.h"

RunRecords& runRecords() {
    static RunRecords r;
    return r;
}

void RunRecords::setCodeLine(const std::string& line) {
    std::lock_guard lock(m_);
    codeLine_ = line;
}

std::string RunRecords::codeLine() {
    std::lock_guard lock(m_);
    return codeLine_;
}
