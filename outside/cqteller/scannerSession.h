// The scanner as the control drives it through the front library. The process has one scanner: the
// control whose InitReader succeeded holds it until it lets go.
//
// Threads: the control calls in on its client's thread. A thread of the session's own starts each
// document when reading is on, no document is in hand and paper waits in the feeder, after applying the
// settings that arrived since the last document. The front library's callbacks come on the device
// library's threads; they only post to the client's message queue, so that every event reaches the
// client on its own thread, in order. The code-line callback holds the scan thread until the client has
// named the document's images (StopReading) or a time-out passes. The scanner runs in hold mode: each
// document is a run of its own, and the next one starts only when the client has finished this one
// (FinishDocument).
#pragma once
#include "com/messageLoop.h"
#include "cqrecords.h"
#include "cqteller/kesmar.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace cqteller {

struct FrontLibrary;

// What the session tells its control; called on the client's thread only.
using SessionEvents = ControlEvents;

// The settings that take effect when the next document starts.
struct ScanSettings {
    struct Image {
        int dpi = 0, format = 0, flags = 0;
        std::optional<std::pair<int, int>> binarisation; // method, threshold
        std::optional<int> quality;
    };
    std::map<int, Image> sides; // by side code: 1 front, 4 rear, 2 auxiliary
    std::optional<std::array<int, 4>> camera;   // brightness front, rear, contrast front, rear
    std::optional<std::array<int, 4>> scanArea; // width, height, front offset, rear offset in mm
    std::optional<std::string> printText;
    std::optional<int> thickness;
    std::optional<int> workMode;
};

class ScannerSession : public std::enable_shared_from_this<ScannerSession> {
  public:
    // A target the posted events go to; null once the control has gone.
    struct Target {
        SessionEvents* events = nullptr;
    };

    // InitReader: loads the front library and initialises the scanner; on success the session holds the
    // scanner and reports ReaderOn. The front library's result (below 1: no reader) and the session, or
    // no session with the reason in why.
    static int open(int argument, const std::string& logFolder, std::shared_ptr<Target> target,
                    std::shared_ptr<ScannerSession>& out, std::string& why);
    ~ScannerSession();
    // Lets go of the scanner: the session's thread ends, a held callback goes on, later callbacks are
    // dropped.
    void close();

    int reset();
    void setReadingEnabled(bool on);
    void startReading();
    void stopReading();
    void finishDocument();
    int clearTrack();
    bool active() const;
    const std::string& model() const { return model_; }
    int16_t info() const { return info_; }
    uint32_t capabilities() const { return capabilities_; }

    // At once: the folder and the names of the current document's images.
    int setImageDirectory(int which, const std::string& folder);
    int setImageName(int side, const std::string& base);
    // At the next document.
    void change(const std::function<void(ScanSettings&)>& edit);

    // The front library's callbacks.
    static void onCodeLine(char* line);
    static int onDocumentDone(::DocumentRecord* document);
    static void onError(int code);
    static void onAllDone(int document);

  private:
    ScannerSession(const FrontLibrary& lib, std::shared_ptr<Target> target);
    void post(std::function<void(SessionEvents&)> event);
    void run();
    void startDocument();
    void apply(const ScanSettings& s);
    void codeLine(const std::string& text);
    void releaseHold(std::unique_lock<std::mutex>& lock);

    const FrontLibrary& lib_;
    std::shared_ptr<Target> target_;
    std::shared_ptr<com::MessageQueue> client_;
    std::string model_;
    int16_t info_ = 0;
    uint32_t capabilities_ = 0;

    mutable std::mutex m_;
    std::condition_variable cv_;
    bool exit_ = false;
    bool enabled_ = true;
    bool started_ = false; // reading was switched on since the last reset or StartReading
    bool inHand_ = false;  // a document was started and the client has not finished it
    bool present_ = true;
    bool probe_ = false;  // look at the scanner's presence at the next turn
    bool held_ = false;   // the code-line callback waits for the client
    bool wake_ = false;
    ScanSettings pending_;
    bool dirty_ = false;
    std::thread thread_;
};

} // namespace cqteller
