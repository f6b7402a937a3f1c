#include "codeLinePolling.h"

namespace {
void getLineError(int) {}
} // namespace

CqIntFn getLineErrorHandler() { return getLineError; }
