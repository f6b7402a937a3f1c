#include "memory/codeLineBuffer.h"

#include <algorithm>
#include <cstring>

namespace cqsim {

std::string deviceCodeLine(const DocumentEntry& e) {
    using Fault = DocumentEntry::CodeLineFault;
    if (e.codeLineFault == Fault::Empty) return {};
    std::string line = e.deviceCodeLine.value_or(e.codeLine);
    if (e.codeLineFault == Fault::Rejects) {
        // Every third character that is not a blank, from the first, is one the device could not read.
        int seen = 0;
        for (char& c : line)
            if (c != ' ' && seen++ % 3 == 0) c = '?';
    }
    if (line.size() > kCodeLineMax) line.resize(kCodeLineMax);
    return line;
}

std::vector<uint8_t> codeLineBuffer(const std::string& line) {
    std::vector<uint8_t> b(kCodeLineBuffer, 0);
    size_t n = std::min(line.size(), kCodeLineMax);
    for (size_t i = 0; i < n; ++i)
        b[i] = uint8_t(line[n - 1 - i]);
    return b;
}

std::vector<uint8_t> badgeBuffer(const DocumentEntry& e) {
    std::vector<uint8_t> b(kCodeLineBuffer, 0);
    const size_t starts[3] = {0, 84, 128};
    const size_t room[3] = {83, 43, 127}; // each part keeps its NUL; byte 255 stays 0
    for (int i = 0; i < 3; ++i) {
        size_t n = std::min(e.badge[i].size(), room[i]);
        std::memcpy(b.data() + starts[i], e.badge[i].data(), n);
    }
    return b;
}

} // namespace cqsim
