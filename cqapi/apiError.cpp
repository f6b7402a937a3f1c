/*
 * Keeps one error code and text per thread, so a failure recorded on one thread neither shows up
 * on another nor overwrites its record.
 */
#include "apiError.h"

namespace cqapi {
namespace {
thread_local ApiError last;
}

void setApiError(unsigned code, std::string message) {
    last.code = code;
    last.message = std::move(message);
}

// The reference leads to the calling thread's own record, so the next setApiError on that thread
// changes what it reads; copy the struct to keep an error across further calls.
const ApiError& lastApiError() {
    return last;
}

} // namespace cqapi
