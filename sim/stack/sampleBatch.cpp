#include "cqsim/sampleBatch.h"

#include <cstdio>

namespace cqsim {

std::string sampleBatch(int count) {
    // Personal cheques, 146 x 70 mm, so that the whole cheque fits the default image.
    std::string text = "[Stack]\nCount=" + std::to_string(count) +
                       "\n[Defaults]\nFont=E13B\nWidthMM=146\nHeightMM=70\nPattern=cheque\n";
    for (int d = 1; d <= count; ++d) {
        char section[96];
        std::snprintf(section, sizeof section, "[Doc%d]\nCodeLine=<%04d<:100200300:%lld<\n", d, d % 10000,
                      1234567890LL + d - 1);
        text += section;
    }
    return text;
}

} // namespace cqsim
