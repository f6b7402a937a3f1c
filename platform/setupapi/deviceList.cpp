/*
 * Turns the folders under a root into a device list in two passes, first collecting and sorting
 * the folder names, then reading the hardware ids of each; a root that cannot be opened gives an
 * empty list.
 */
#include "deviceList.h"
#include "plat/usb/deviceLayout.h"

#include <algorithm>
#include <dirent.h>
#include <sys/stat.h>

namespace setupapi {

std::vector<PresentDevice> presentDevices(const std::string& root) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(root.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat st;
            // stat follows symbolic links, so a link to a folder counts as a folder.
            if (::stat((root + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) names.push_back(name);
        }
        ::closedir(d);
    }
    // readdir promises no order; sorting keeps device indexes repeatable between scans of an
    // unchanged root.
    std::sort(names.begin(), names.end());
    std::vector<PresentDevice> devices;
    for (const auto& name : names) {
        PresentDevice dev;
        dev.path = root + "/" + name;
        dev.hardwareIds = plat::usb::readHardwareIds(dev.path + "/" + plat::usb::kHardwareIdsFile);
        if (dev.hardwareIds.empty()) continue; // not a device (or one still being set up)
        dev.bulkInterface = plat::usb::isInterfaceFolderName(name);
        devices.push_back(std::move(dev));
    }
    return devices;
}

} // namespace setupapi
