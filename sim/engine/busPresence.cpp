// The device on and off the bus: its interface folder with the hardware ids and the listening sockets,
// the single device's socket, and the folders of bystander devices.
#include "engine/engine.h"
#include "plat/usb/deviceLayout.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace cqsim {
namespace {

namespace usb = plat::usb;

// rmdir removes only an empty folder, so each file the device may have put there goes first.
// Failed calls are ignored: a missing file does no harm, and a folder holding anything else stays.
void removeFolder(const std::string& folder) {
    ::unlink((folder + "/" + usb::kHardwareIdsFile).c_str());
    for (const char* name : usb::kPipeNames)
        ::unlink((folder + "/" + name).c_str());
    ::unlink((folder + "/" + usb::kDeviceSocketName).c_str());
    ::rmdir(folder.c_str());
}

} // namespace

// Sets up what the flavour calls for: the interface folder unless it is Nt4, the single device
// socket unless it is Interface, and both for any other. Presence changes only after every step
// worked; on failure the error text tells why.
bool Engine::bringOnBus(std::string& error) {
    const auto& t = state_.settings.transport;
    if (config_.flavour != Flavour::Nt4) {
        std::string folder = folderPath();
        // A folder left from an earlier run is used again, hence EEXIST is no failure.
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            error = "cannot make " + folder;
            return false;
        }
        // With the interface switched off the folder still appears with its hardware ids, but
        // without listening sockets.
        if (t.interface && !transport_->listenInterface(folder, t.deviceSocket, error)) return false;
        // The hardware ids come last: a device is present once its folder is complete.
        if (!usb::writeHardwareIds(folder + "/" + usb::kHardwareIdsFile,
                                   usb::scannerHardwareIds(t.vid, t.pid))) {
            error = "cannot write the hardware ids in " + folder;
            transport_->stopInterface();
            return false;
        }
    }
    if (config_.flavour != Flavour::Interface &&
        !transport_->listenNt4(root_ + "/" + usb::kNt4DeviceName, error)) {
        transport_->stopInterface();
        return false;
    }
    state_.firmware.presence = Presence::OnBus;
    return true;
}

// Closes the sockets before the folder is removed, then drops the state tied to the old
// connections.
void Engine::takeOffBus(const char* why) {
    transport_->stopInterface();
    transport_->stopNt4();
    if (config_.flavour != Flavour::Nt4) removeFolder(folderPath());
    // Answers still waiting die with the connections.
    for (auto& [id, d] : delayed_)
        scheduler_.cancel(id);
    // The keys of this map are the scheduler's ids, so the cancelling above must come before the
    // map is emptied.
    delayed_.clear();
    // A transfer cut off by the departure must not go on after the return: the host has to set an
    // address again.
    state_.memory.source.reset();
    state_.memory.sourcePosition = 0;
    state_.memory.band.active = false;
    state_.firmware.presence = Presence::Away;
    ++counters_.busLeaves;
    LogRecord r;
    r.kind = RecordKind::Bus;
    r.name = "leave";
    r.fields = why;
    record(std::move(r));
}

// A negative time means no return. The latest call decides: after leaveBus(500), a leaveBus(-1)
// cancels the planned return. If the device is already away, only its return time changes.
void Engine::leaveBus(int64_t ms) {
    if (returnTimer_) {
        scheduler_.cancel(*returnTimer_);
        returnTimer_.reset();
    }
    // The text built here lives only until the call ends, so takeOffBus must copy it and not keep
    // the pointer.
    if (state_.firmware.presence == Presence::OnBus)
        takeOffBus(ms < 0 ? "for good" : ("for " + std::to_string(ms) + " ms").c_str());
    if (ms >= 0) returnTimer_ = scheduler_.at(clock_.now() + uint64_t(ms), [this] { returnToBus(false); });
}

// Called by the return timer or directly; either way the timer's id is forgotten first, so a
// direct call leaves no second return pending. A device already on the bus keeps its loader mode.
void Engine::returnToBus(bool loader) {
    if (returnTimer_) {
        scheduler_.cancel(*returnTimer_);
        returnTimer_.reset();
    }
    if (state_.firmware.presence == Presence::OnBus) return;
    std::string error;
    LogRecord r;
    r.kind = RecordKind::Bus;
    r.name = "return";
    // A failed return is logged and not tried again; the device stays away until another call
    // brings it back.
    if (!bringOnBus(error)) {
        r.fields = "failed: " + error;
        warn("bus", "the device could not come back: " + error);
        record(std::move(r));
        return;
    }
    state_.firmware.loaderMode = loader;
    ++counters_.busReturns;
    r.fields = loader ? "as loader" : "as application";
    record(std::move(r));
}

// The loader's way off the bus: away after trip.leaveAfterMs, back as the loader or as the application
// (which starts with the saved scan parameters) after trip.awayMs more.
void Engine::scheduleTrip(const BusTrip& trip) {
    scheduler_.at(clock_.now() + uint64_t(trip.leaveAfterMs), [this, trip] {
        if (returnTimer_) {
            scheduler_.cancel(*returnTimer_);
            returnTimer_.reset();
        }
        if (state_.firmware.presence == Presence::OnBus)
            takeOffBus(trip.asLoader ? "into the loader" : "to start the application");
        // A negative away time makes the trip one way.
        if (trip.awayMs < 0) return;
        returnTimer_ = scheduler_.at(clock_.now() + uint64_t(trip.awayMs), [this, trip] {
            // The saved parameters are put in place before the device is back on the bus, so a
            // host that connects at once already finds them.
            if (!trip.asLoader) state_.parameters.current = state_.parameters.saved;
            returnToBus(trip.asLoader);
        });
    });
}

// The flavour tests mirror those of bringOnBus, so just what that flavour can create is removed.
void Engine::removeFolders() {
    if (config_.flavour != Flavour::Nt4) removeFolder(folderPath());
    if (config_.flavour != Flavour::Interface) ::unlink((root_ + "/" + usb::kNt4DeviceName).c_str());
    for (const auto& f : bystanderFolders_)
        removeFolder(f);
    bystanderFolders_.clear();
}

void Engine::addBystander(const std::vector<std::string>& ids) {
    char name[32];
    // Numbers start at 001 and follow the count of recorded folders, so a folder that could not be
    // made leaves its number to the next one.
    std::snprintf(name, sizeof name, "bystander#%03zu", bystanderFolders_.size() + 1);
    std::string folder = root_ + "/" + name;
    if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
        warn("bus", "cannot make the bystander folder " + folder);
        return;
    }
    if (!usb::writeHardwareIds(folder + "/" + usb::kHardwareIdsFile, ids))
        warn("bus", "cannot write " + folder);
    // Recorded even when its ids could not be written, so that removeFolders still clears it away.
    bystanderFolders_.push_back(folder);
}

} // namespace cqsim
