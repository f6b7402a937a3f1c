// The calling thread's last system error, as the loader and the setup library report it.
#pragma once
#include <string>

namespace cqapi {

enum : unsigned {
    kErrorModuleNotFound = 126,
    kErrorProcedureNotFound = 127,
};

struct ApiError {
    unsigned code = 0;
    std::string message; // the system's text, empty when it has none
};

void setApiError(unsigned code, std::string message);
const ApiError& lastApiError();

} // namespace cqapi
