// The settings record the device library exports as data; the front library exports one of the same
// name and never fills or reads it.
#include "cqsettings.h"

RSetRecord RSet = {};
