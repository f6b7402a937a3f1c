// Code-line polling: the application fetches each code line and error instead of receiving callbacks.
#pragma once

#include "cqcallbacks.h"

// The handler that the polling mode puts in the place of the code-line, error, feeder-empty and
// warning callbacks.
CqIntFn getLineErrorHandler();
