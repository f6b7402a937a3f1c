/*
 * Gives access to the one run record; its code line is written and read under a lock.
 */
#include "runRecords.h"
#include "plat/undestroyed.h"

RunRecords& runRecords() {
    static plat::Undestroyed<RunRecords> r;
    return *r;
}

void RunRecords::setCodeLine(const std::string& line) {
    std::lock_guard lock(m_);
    codeLine_ = line;
}

std::string RunRecords::codeLine() {
    std::lock_guard lock(m_);
    return codeLine_;
}
