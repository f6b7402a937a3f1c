/*
 * Gives a tool its own simulator in a fresh temporary folder, and can tell whether the device root
 * already shows a scanner. start makes the folder and points the environment at it before the
 * simulator starts; the destructor takes it all down again.
 */
#include "cqsim/privateScanner.h"

#include "plat/module.h"
#include "plat/sync.h"
#include "plat/usb/deviceLayout.h"

#include <cstdlib>
#include <dirent.h>
#include <unistd.h>

namespace cqsim {

bool scannerPresent() {
    DIR* d = ::opendir(plat::usb::deviceRoot().c_str());
    if (!d) return false;
    bool found = false;
    while (dirent* e = ::readdir(d))
        if (plat::usb::isInterfaceFolderName(e->d_name)) found = true;
    ::closedir(d);
    return found;
}

bool PrivateScanner::start(const std::string& tool, const std::string& stackText, std::string& why) {
    // mkdtemp replaces the six X in place, so pattern then holds the real folder name.
    std::string pattern = plat::tempFolder() + tool + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        why = "no private folder under " + pattern;
        return false;
    }
    folder_ = pattern;
    ::setenv("CQ_DEVICE_ROOT", folder_.c_str(), 1);
    ::setenv("CQ_SEM_PREFIX", (folder_.substr(folder_.rfind('/') + 1) + "_").c_str(), 1);
    SimConfig config;
    config.root = folder_;
    sim_ = std::make_unique<Simulator>(config);
    std::string error;
    if (sim_->start() != StartResult::Ok || !sim_->loadStackText(stackText, &error)) {
        // When start fails the load is skipped, so error is still empty.
        why = sim_->lastError() + error;
        return false;
    }
    return true;
}

PrivateScanner::~PrivateScanner() {
    // Stops first, because rmdir removes only an empty folder.
    if (sim_) sim_->stop();
    if (folder_.empty()) return;
    for (const char* name : kScannerSemaphores)
        plat::NamedSemaphore::unlink(name);
    ::rmdir(folder_.c_str());
}

} // namespace cqsim
