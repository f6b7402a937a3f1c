/*
 * Maps the CQ_OS_VERSION setting, ignoring case, to version numbers; a value matching neither name
 * leaves the OsVersion defaults, 6.1 with platform 2.
 */
#include "plat/settings.h"
#include "plat/usb/usbDriver.h"

#include <strings.h>

namespace plat::usb {

OsVersion osVersion() {
    std::string v = setting("CQ_OS_VERSION");
    OsVersion r;
    if (strcasecmp(v.c_str(), "nt4") == 0) {
        r.major = 4;
        r.minor = 0;
        r.platformId = kPlatformNt;
    } else if (strcasecmp(v.c_str(), "win95") == 0) {
        r.major = 4;
        r.minor = 0;
        r.platformId = kPlatformWin95;
    }
    return r;
}

} // namespace plat::usb
