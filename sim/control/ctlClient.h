// The client side of the control socket: one verb, one reply.
#pragma once
#include <string>

namespace cqsim {

// Sends the verb and waits up to timeoutMs (clock ms) for the reply; false with a reason on failure.
bool controlRequest(const std::string& socketPath, const std::string& verb, std::string& reply,
                    int64_t timeoutMs, std::string& error);

} // namespace cqsim
