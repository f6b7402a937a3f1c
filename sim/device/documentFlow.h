// The documents' road through the scanner: feeding, the stages of each document (fed, code line, deco,
// endorse, images, pocket), the holds that stop a document in the track, the image banks and which
// document image memory shows, the runs of the track (eject, calibration) and the flow faults.
//
// A stage fires when its time after the document's start has passed and, when its poll count is set,
// that many status polls were served since the stage before it. Times of the road are kept on the flow
// clock, which stands still while the flow is paused; the runs keep the device clock.
//
// The engine owns one flow over the device state. Handlers call the command side (start, reset,
// set-address, ...); the engine advances the flow to now before and after every command and at the
// deadline nextDeadline() names.
#pragma once
#include "device/deviceState.h"

#include <optional>
#include <string>

namespace cqsim {

// What the faults armed for a document's stage do to its road.
struct StageFaults {
    bool jam = false, stall = false, doubleFeed = false;
};

class FlowHooks {
  public:
    virtual ~FlowHooks() = default;
    // A document is about to pass a stage; the flow faults that fire for it (their device actions are the
    // hook's to apply).
    virtual StageFaults stageReached(int document, Stage stage) = 0;
    // A document was started: the per-document faults of its stack entry are armed.
    virtual void documentStarted(int document, const DocumentEntry& entry) = 0;
    virtual void leaveBus(int64_t awayMs) = 0;
    virtual void flowWarning(const std::string& kind, const std::string& text) = 0;
};

class DocumentFlow {
  public:
    DocumentFlow(DeviceState& state, FlowHooks& hooks) : s_(state), hooks_(hooks) {}

    // The flow clock at clock time now.
    uint64_t flowTime(uint64_t now) const;

    // command 1: why the device cannot start a document now (empty: it can), and the start itself,
    // which gives the number of the document (or badge) it took.
    std::string startRefusal() const;
    int start(uint64_t now);
    // command 35: no further automatic feeds.
    void stopFastMode();

    // command 9: clears the error latch, the ready bits, the holds and fast mode; documents that are not
    // jammed or stalled go on silently to their pocket, and those that are stay where they stopped, never
    // to be shown again.
    void reset(uint64_t now);
    // command 6, subcode 4: every document in the track leaves into pocket 0 after the eject time.
    void eject(uint64_t now);
    // command 6, a calibration: the track is busy for the calibration time.
    void calibrate(uint64_t now);

    // command 10 arrived (the packet is current): a restart's decision, or a held document's pocket and
    // endorsement.
    void packetArrived(uint64_t now);
    // command 33: the endorsement of the last started document, before its endorse stage.
    void lateChange(const Endorsement& endorsement);

    // command 3 with its mode: 1 and 2 present the oldest document past deco whose images are not taken
    // and take them; 3 takes the presented one; 128 releases a TouchAndGo document. Returns the document
    // the mode acted on (0 none).
    int setAddress(int mode, uint64_t now);
    // A window request with flag 1: presents the oldest document past deco not yet presented.
    int windowPresent(uint64_t now);

    // The document each query refers to (0: none).
    int codeLineDocument() const; // command 21: the oldest code line (or badge) ready and unread
    int areaDocument() const;     // commands 66 and 4: the last 21's, or the one 21 would take
    int lengthDocument() const;   // command 34
    int bandDocument() const;     // the OCR band: the oldest deco-ready document whose band is unread
    int presentedDocument() const { return s_.flow.presented; }

    // A code-line or badge buffer, or a band, was read to its end.
    void codeLineRead(int document);
    void badgeRead(int document);
    void bandRead(int document);

    // control API
    void clearTrack();
    void pause(uint64_t now);
    void resume(uint64_t now);

    // Fires everything due at clock time now, in time order.
    void advance(uint64_t now);
    // Clock time of the next thing due (nothing while paused, or when all waits for a command).
    std::optional<uint64_t> nextDeadline(uint64_t now) const;

  private:
    struct Due {
        enum class Kind {
            None,
            Stage,
            TimedFault,
            Decision,
            FeederJam,
            Badge,
            FastFeed,
            RunEnd
        } kind = Kind::None;
        uint64_t clock = UINT64_MAX; // when
        int document = 0;
        int which = 0; // the timed fault
    };
    Due earliest(uint64_t now) const;
    void consider(Due& best, Due candidate) const;
    uint64_t toClock(uint64_t flowMs) const;
    void fire(const Due& due, uint64_t now);
    void fireStage(DocumentRecord& d, uint64_t now);
    void fireTimedFault(DocumentRecord& d, int which, uint64_t now);
    bool holdBeforeStage(DocumentRecord& d, Stage stage, uint64_t now);
    void release(DocumentRecord& d, uint64_t now);
    void stop(DocumentRecord& d, Hold why, uint64_t now);
    void jam(DocumentRecord& d, uint64_t now);
    void doubleFeed(DocumentRecord& d, uint64_t now);
    void pocket(DocumentRecord& d, int pocket, uint64_t now);
    void leaveTrack(DocumentRecord& d);
    void present(DocumentRecord& d);
    void updateDecoTaken(DocumentRecord& d) const;
    bool canFastFeed() const;
    bool bankFree() const;
    int startOne(uint64_t now);
    DocumentRecord& newRecord(size_t stackIndex, uint64_t now);
    void applyRestart(DocumentRecord& d, const ScanPacket& p);
    uint64_t stageDue(const DocumentRecord& d) const; // flow ms of the next stage, ignoring polls

    DeviceState& s_;
    FlowHooks& hooks_;
};

} // namespace cqsim
