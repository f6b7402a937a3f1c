// Code-line polling: the application fetches each code line instead of receiving a callback.
#pragma once

#include "cqcallbacks.h"

// The handler that the polling mode puts in the error callback's place.
CqIntFn getLineErrorHandler();
