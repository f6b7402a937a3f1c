/*
 * Runs one scanner session from initialisation to shutdown. Opening claims a process-wide owner
 * slot, registers the device callbacks and starts a thread that polls the scanner and starts
 * documents. The callbacks find the session through that slot and post events to the client's
 * queue; the client answers with calls that free a held code-line callback and finish the
 * document. The flags that steer this are shared between the threads under m_, while the slot has
 * a lock of its own.
 */
#include "scannerSession.h"

#include "com/vb.h"
#include "cqdef.h"
#include "cqerrors.h"
#include "cqrecords.h"
#include "frontLibrary.h"
#include "com/trace.h"
#include "plat/msgbox.h"
#include "plat/path.h"

#include <chrono>
#include <cstring>

namespace cqteller {
namespace {

using namespace std::chrono_literals;

// How often the session looks at the feeder while it waits for paper (the rhythm of the device
// library's own automatic start), and at an absent scanner.
constexpr auto kPollInterval = 200ms;
constexpr auto kAbsentInterval = 1000ms;
// How long the scan thread waits for the client to name a document's images.
constexpr auto kNamingTimeOut = 10000ms;

void trace(const std::string& line) {
    com::trace(line.c_str());
}

// The one session that holds the scanner, for the callbacks.
std::mutex& ownerLock() {
    // Allocated once and not destroyed, like the slot below, so a callback that comes while the
    // process ends still finds a valid mutex.
    static auto* m = new std::mutex;
    return *m;
}
std::shared_ptr<ScannerSession>& owner() {
    static auto* s = new std::shared_ptr<ScannerSession>;
    return *s;
}
// Returns a copy of the pointer, which keeps the session alive for the whole callback even if
// close empties the slot meanwhile.
std::shared_ptr<ScannerSession> currentOwner() {
    std::lock_guard lock(ownerLock());
    return owner();
}

// "vendor\n\rmodel Revision HW: hh.hh - SW: ss.ss" as "vendor model", and the firmware as a number.
std::string modelOf(const std::string& inquiry, int16_t& firmware) {
    // Without a line break the whole inquiry counts as the vendor, and the model stays empty.
    std::string vendor = inquiry.substr(0, inquiry.find_first_of("\r\n"));
    std::string rest = inquiry.substr(std::min(inquiry.size(), vendor.size()));
    rest.erase(0, rest.find_first_not_of("\r\n"));
    std::string model = rest.substr(0, rest.find(" Revision"));
    firmware = 0;
    if (size_t sw = rest.find("SW: "); sw != std::string::npos) {
        int major = 0, minor = 0;
        // Both numbers must parse, or the firmware stays 0. "SW: 02.15" gives 2 * 100 + 15 = 215.
        if (std::sscanf(rest.c_str() + sw + 4, "%d.%d", &major, &minor) == 2) firmware = int16_t(major * 100 + minor);
    }
    using com::vb::trim;
    return trim(trim(vendor) + " " + trim(model));
}

} // namespace

// The queue is that of the calling thread, so open must be called on the thread where the client
// wants its events.
ScannerSession::ScannerSession(const FrontLibrary& lib, std::shared_ptr<Target> target)
    : lib_(lib), target_(std::move(target)), client_(com::currentQueue()) {}

ScannerSession::~ScannerSession() {
    close();
}

int ScannerSession::open(int argument, const std::string& logFolder, std::shared_ptr<Target> target,
                         std::shared_ptr<ScannerSession>& out, std::string& why) {
    // Drops the caller's earlier session before the slot is tested.
    out.reset();
    const FrontLibrary* lib = frontLibrary(&why);
    if (!lib) return 0;
    {
        // This first test keeps cqInit from disturbing a scanner that another control is using.
        // The slot is tested again before it is taken, since the lock is not held during
        // initialisation.
        std::lock_guard lock(ownerLock());
        if (owner()) {
            why = "the scanner is held by another control";
            return 0;
        }
    }
    if (!logFolder.empty()) lib->cqLogFile(plat::path::join(logFolder, "KESMAR.LOG").c_str(), 1 << 20);
    int result = lib->cqInit(argument);
    if (result < 1) {
        why = "the front library found no scanner (" + std::to_string(result) + ")";
        return result;
    }
    std::shared_ptr<ScannerSession> s(new ScannerSession(*lib, std::move(target)));
    // The zeroed buffer and strnlen keep the text within 1024 bytes even if no terminator was
    // written.
    char inquiry[1024] = {};
    if (lib->cqInquiry(inquiry) == 1) s->model_ = modelOf(std::string(inquiry, strnlen(inquiry, sizeof inquiry)), s->info_);
    HardwareStatus hw{};
    if (lib->cqGetStatusHardware(&hw) == 1) s->capabilities_ = hw.Capabilities;
    // One document per run: the scanner stops after each and waits for the next start.
    lib->cqsHoldMode(1);
    // The code line read by the scanner's magnetic head, and decoded on the PC where it has rejects.
    if (lib->cqReadMode(1) != 1) trace("W\tInitReader\tthe scanner reads no magnetic code line: none is read");
    {
        std::lock_guard lock(ownerLock());
        if (owner()) {
            why = "the scanner is held by another control";
            // The lock guard ends before s is destroyed, which matters because the destructor
            // calls close, and close takes the same lock.
            return 0;
        }
        owner() = s;
    }
    // Registered only after the slot is filled, so the first callback already finds its session.
    lib->cqOnCodeLine(&ScannerSession::onCodeLine);
    lib->cqOnDocumentDone(&ScannerSession::onDocumentDone);
    lib->cqOnError(&ScannerSession::onError);
    lib->cqOnAllDone(&ScannerSession::onAllDone);
    // The thread gets a plain pointer, so it does not keep the session alive; close joins it
    // before the members go.
    s->thread_ = std::thread([raw = s.get()] { raw->run(); });
    s->post([](SessionEvents& e) { e.readerOn(); });
    out = std::move(s);
    return result;
}

// The order counts: emptying the slot drops new callbacks, exit_ then ends the waits, and the join
// follows. A second call, such as the destructor's, returns at the exit_ test. It must not run on
// the session's own thread, which cannot join itself.
void ScannerSession::close() {
    {
        std::lock_guard lock(ownerLock());
        if (owner().get() == this) owner().reset();
    }
    bool inRun = false;
    {
        std::unique_lock lock(m_);
        if (exit_) return;
        exit_ = true;
        inRun = inHand_;
        releaseHold(lock);
        cv_.notify_all();
    }
    // Joined without m_, because run needs that lock to see exit_. Stopping the scanner afterwards
    // also catches a start that was still under way.
    if (thread_.joinable()) thread_.join();
    if (inRun) lib_.cqStop();
}

void ScannerSession::post(std::function<void(SessionEvents&)> event) {
    // Runs on the client's thread, where the target is set and cleared: no lock needed there.
    client_->post([target = target_, event = std::move(event)] {
        if (target->events) event(*target->events);
    });
}

// Leaves reading enabled but not started and frees a waiting code-line callback. It does not touch
// inHand_, so an unfinished document still blocks the next start.
int ScannerSession::reset() {
    int r = lib_.cqReset(1);
    std::unique_lock lock(m_);
    enabled_ = true;
    started_ = false;
    releaseHold(lock);
    lock.unlock();
    // Reading starts once the client's thread is back in its loop, after the calls that follow a reset
    // (the settings) have arrived.
    std::weak_ptr<ScannerSession> self = weak_from_this();
    client_->post([self] {
        if (auto s = self.lock()) s->startReading();
    });
    return r;
}

// The wait in run tests only exit_ and wake_, so the new value counts from its next turn.
void ScannerSession::setReadingEnabled(bool on) {
    std::lock_guard lock(m_);
    enabled_ = on;
    cv_.notify_all();
}

void ScannerSession::startReading() {
    std::lock_guard lock(m_);
    started_ = true;
    wake_ = true;
    cv_.notify_all();
}

// The scanner is told to stop before the scan thread is let go. started_ stays set, so reading
// carries on once finishDocument is called.
void ScannerSession::stopReading() {
    lib_.cqStop();
    std::unique_lock lock(m_);
    releaseHold(lock);
}

// Also frees the hold, for a client that finishes without StopReading. Setting wake_ spares the
// next document the rest of the poll interval.
void ScannerSession::finishDocument() {
    std::unique_lock lock(m_);
    inHand_ = false;
    releaseHold(lock);
    wake_ = true;
    cv_.notify_all();
}

int ScannerSession::clearTrack() {
    return lib_.cqEject();
}

bool ScannerSession::active() const {
    std::lock_guard lock(m_);
    return present_ && !exit_;
}

int ScannerSession::setImageDirectory(int which, const std::string& folder) {
    return lib_.cqsImageDirectory(which, folder.c_str());
}

int ScannerSession::setImageName(int side, const std::string& base) {
    return lib_.cqsImageNameFormat(side, base.c_str());
}

// Edits add up in pending_, which is not emptied after use, so later documents get the full set
// again. The edit runs under m_ and must not call back into methods that lock it.
void ScannerSession::change(const std::function<void(ScanSettings&)>& edit) {
    std::lock_guard lock(m_);
    edit(pending_);
    dirty_ = true;
}

// The unused parameter shows that the caller must hold m_. Calling it with nothing held does no
// harm.
void ScannerSession::releaseHold(std::unique_lock<std::mutex>&) {
    held_ = false;
    cv_.notify_all();
}

void ScannerSession::run() {
    for (;;) {
        std::unique_lock lock(m_);
        cv_.wait_for(lock, present_ ? kPollInterval : kAbsentInterval, [&] { return exit_ || wake_; });
        wake_ = false;
        if (exit_) return;
        // Sampled under the lock, which is then released so that device calls do not block the
        // client. startDocument therefore tests the flags again.
        bool wanted = enabled_ && started_ && !inHand_ && present_;
        bool look = !present_ || probe_;
        probe_ = false;
        lock.unlock();
        if (!wanted && !look) continue;

        DeviceStatus status{};
        int r = lib_.cqGetStatus(&status);
        lock.lock();
        if (r == CQ_TRANSPORT_ERROR) {
            // The event is posted on the change only, so a scanner that stays off reports it once.
            if (present_) {
                present_ = false;
                trace("W\tReader\tthe scanner does not answer: it is off");
                post([](SessionEvents& e) { e.readerOff(); });
            }
            continue;
        }
        if (r < 0) continue; // busy: a transfer or a run still ending
        if (!present_) {
            present_ = true;
            trace("I\tReader\tthe scanner answers again: it is on");
            post([](SessionEvents& e) { e.readerOn(); });
            continue;
        }
        lock.unlock();
        // A start needs paper in the feeder, an empty track and a scanner at rest; otherwise the
        // next turn looks again.
        if (!wanted || !(status.stat & DOC_IN_FEEDER) || (status.stat & DOC_IN_TRACK) || lib_.cqStopped() != 1)
            continue;
        startDocument();
    }
}

void ScannerSession::startDocument() {
    std::unique_lock lock(m_);
    if (exit_ || !enabled_ || !started_ || inHand_) return;
    std::optional<ScanSettings> settings;
    // Copied and marked as sent under the lock, so a change that arrives during apply sets dirty_
    // again and goes with the next document.
    if (dirty_) settings = pending_;
    dirty_ = false;
    // Set before cqStart, because callbacks and the client's FinishDocument may come before that
    // call returns.
    inHand_ = true;
    lock.unlock();
    if (settings) apply(*settings);
    int r = lib_.cqStart();
    if (r == 1) return;
    lock.lock();
    inHand_ = false;
    // A refusal the scanner reported (a jam in the track) comes as an error; others wait for the client.
    if (r != -2) {
        started_ = false;
        trace("W\tReader\tthe scanner refused to start (" + std::to_string(r) + "): reading waits for StartReading");
    }
}

// An unset option sends nothing, so the scanner keeps what it had. Each listed side gets its image
// setup before its threshold and quality.
void ScannerSession::apply(const ScanSettings& s) {
    if (s.workMode) lib_.cqOperation(*s.workMode);
    if (s.camera) lib_.cqsCameraSetup((*s.camera)[0], (*s.camera)[1], (*s.camera)[2], (*s.camera)[3]);
    for (const auto& [side, image] : s.sides) {
        lib_.cqsImageSetup(side, image.dpi, image.format, image.flags);
        if (image.binarisation) lib_.cqsBinarizationSetup(side, image.binarisation->first, image.binarisation->second);
        if (image.quality) lib_.cqsQuality(side, *image.quality);
    }
    if (s.scanArea) lib_.cqsScanDimensionsMM((*s.scanArea)[0], (*s.scanArea)[1], (*s.scanArea)[2], (*s.scanArea)[3]);
    if (s.printText) lib_.cqsInkjetString(s.printText->c_str());
    if (s.thickness) lib_.cqDoubleDetect(*s.thickness);
}

void ScannerSession::codeLine(const std::string& text) {
    std::unique_lock lock(m_);
    if (exit_) return;
    // Set before the event is posted, so the client's release cannot come first and be lost. The
    // wait gives up m_, which the releasing call needs.
    held_ = true;
    post([text](SessionEvents& e) { e.codeLineRead(text); });
    if (!cv_.wait_for(lock, kNamingTimeOut, [&] { return !held_ || exit_; })) {
        held_ = false;
        lock.unlock();
        // Names of their own, so that no file of an earlier document is written over.
        trace("W\tReader\tthe client named no images in time: the document's images get numbered names");
        lib_.cqsImageNameFormat(1, "CQF%06d");
        lib_.cqsImageNameFormat(4, "CQR%06d");
    }
}

void ScannerSession::onCodeLine(char* line) {
    if (auto s = currentOwner()) s->codeLine(line ? line : "");
}

int ScannerSession::onDocumentDone(DocumentRecord*) {
    if (auto s = currentOwner()) s->post([](SessionEvents& e) { e.documentComplete(); });
    return 1;
}

void ScannerSession::onError(int code) {
    auto s = currentOwner();
    if (!s) return;
    s->post([code](SessionEvents& e) { e.readerError(code); });
    // Only the 256 codes from CQE_USB on make run check whether the scanner is still there; the
    // client hears of every error.
    if (code >= CQE_USB && code < CQE_USB + 256) {
        std::lock_guard lock(s->m_);
        s->probe_ = true;
        s->wake_ = true;
        s->cv_.notify_all();
    }
}

// Wakes run to look for the next paper at once, though inHand_ still bars a start until the client
// finishes the document.
void ScannerSession::onAllDone(int) {
    if (auto s = currentOwner()) {
        std::lock_guard lock(s->m_);
        s->wake_ = true;
        s->cv_.notify_all();
    }
}

} // namespace cqteller
