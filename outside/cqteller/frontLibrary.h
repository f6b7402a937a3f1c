// The front library as the control binds it: loaded by name ("cqapi") as an application loads it, with
// the entry points the control calls.
#pragma once
#include "cqcallbacks.h"
#include "cqstatus.h"

#include <string>

namespace cqteller {

struct FrontLibrary {
    int (*cqInit)(int);
    int (*cqLogFile)(const char*, int);
    int (*cqInquiry)(char*);
    int (*cqGetStatus)(DeviceStatus*);
    int (*cqGetStatusHardware)(HardwareStatus*);
    int (*cqReadMode)(int);
    int (*cqStart)();
    int (*cqStop)();
    int (*cqStopped)();
    int (*cqReset)(int);
    int (*cqEject)();
    int (*cqOperation)(int);
    int (*cqsHoldMode)(int);
    int (*cqsImageSetup)(int, int, int, int);
    int (*cqsImageDirectory)(int, const char*);
    int (*cqsImageNameFormat)(int, const char*);
    int (*cqsCameraSetup)(int, int, int, int);
    int (*cqsBinarizationSetup)(int, int, int);
    int (*cqsQuality)(int, int);
    int (*cqsScanDimensionsMM)(int, int, int, int);
    int (*cqsInkjetString)(const char*);
    int (*cqDoubleDetect)(int);
    int (*cqOnCodeLine)(CqCodeLineFn);
    int (*cqOnDocumentDone)(CqDocumentFn);
    int (*cqOnError)(CqIntFn);
    int (*cqOnAllDone)(CqIntFn);
};

// The library with every entry point bound, loaded once; null, with the reason in *why, when it does not
// load or lacks one.
const FrontLibrary* frontLibrary(std::string* why);

} // namespace cqteller
