// libFuzzer target: the simulator's fault rules on any text: a rule or a reason, and a rule read from
// its own text reads the same again.
#include <cstdint>
#include <string>
#include <string_view>

#include "faults/faultRule.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    cqsim::FaultRule rule;
    std::string error;
    if (!cqsim::parseFaultRule(text, rule, error)) {
        if (error.empty()) std::abort(); // a refusal says why
        return 0;
    }
    cqsim::FaultRule again;
    if (!cqsim::parseFaultRule(rule.text, again, error) || again.text != rule.text) std::abort();
    return 0;
}
