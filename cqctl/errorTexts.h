// The Spanish texts of the scanner control's error codes.
#pragma once
#include <cstdint>
#include <string>

namespace cqctl {

std::string textoError(int32_t code);

} // namespace cqctl
