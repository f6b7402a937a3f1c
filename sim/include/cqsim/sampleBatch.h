// The sample batch: cheques with their magnetic code lines, each one drawn a little differently, for a
// simulated scanner that nobody gave a stack (cqscan without a scanner, cqsim --sample) and for the
// benchmarks.
#pragma once
#include <string>

namespace cqsim {

inline constexpr int kSampleBatchSize = 5;

// The stack text of count cheques: document d carries the code line <dddd<:100200300:AAAAAAAAAA<, the
// account 1234567890 + d - 1.
std::string sampleBatch(int count = kSampleBatchSize);

} // namespace cqsim
