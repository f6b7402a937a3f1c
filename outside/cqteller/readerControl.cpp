// The scanner control: each member maps onto the front library's calls through the session that holds
// the scanner, and the session's events reach the client on its own thread.
#include "com/events.h"
#include "cqteller/kesmar.h"
#include "members.h"
#include "com/trace.h"
#include "scannerSession.h"

namespace cqteller {
namespace {

using namespace com;

// The reader's options, from the scanner's capabilities: magnetic code line, endorser, optical code line.
constexpr uint32_t kMagnetic = 0x1000, kStamp = 0x400, kDeviceOcr = 0x200, kPcOcr = 0x2000;

void trace(const std::string& line) {
    com::trace(line.c_str());
}

// A session exists from the first successful InitReader until the control's final release. Without
// one, members that need the scanner answer 0, false or an empty text, or do nothing, instead of
// raising an error.
class ReaderControl final : public Object<Dispatch, ConnectionPointContainer>, private SessionEvents {
  public:
    ReaderControl()
        : events_(*static_cast<Dispatch*>(this), kEventsIid), target_(std::make_shared<ScannerSession::Target>()) {
        // A plain pointer, not a counted reference, so the session does not keep the control
        // alive; finalRelease must clear it.
        target_->events = this;
    }

    HResult idOfName(std::string_view name, DispId* id) override { return memberTable().idOfName(name, id); }

    HResult invoke(DispId id, unsigned kind, std::span<Variant> args, Variant* result, ErrorInfo* error) override {
        const Member* m = nullptr;
        if (HResult hr = memberTable().check(id, kind, args.size(), &m); failed(hr)) return hr;
        // A call may carry several kinds at once, so it counts as a put only when the member
        // accepts puts too; otherwise it goes to perform.
        bool putting = (kind & kPut) && (m->kinds & kPut);
        // Keeps the control alive to the end of the call, even if the client drops its last
        // reference meanwhile.
        ComPtr<ReaderControl> hold(this);
        return guardInvoke(error, [&] {
            Variant r = putting ? (put(id, args[0]), Variant()) : perform(id, args);
            if (result) *result = std::move(r);
        });
    }

    HResult findConnectionPoint(const Guid& eventIid, ConnectionPoint** out) override {
        return events_.find(eventIid, out);
    }

  private:
    void finalRelease() override {
        // Detached first, so that closing the session cannot raise events into a control that is
        // going away.
        target_->events = nullptr;
        events_.clear();
        // Closed explicitly, because dropping this pointer ends the session only when nobody else
        // shares it.
        if (session_) session_->close();
        session_.reset();
    }

    void codeLineRead(const std::string& text) override { events_.fire(event::CodeLineRead, {Variant(text)}); }
    void readerError(int32_t code) override { events_.fire(event::ReaderError, {Variant(code)}); }
    void documentComplete() override { events_.fire(event::DocumentComplete, {}); }
    void readerOn() override { events_.fire(event::ReaderOn, {}); }
    void readerOff() override { events_.fire(event::ReaderOff, {}); }

    // Accepts 1, 2 and 4; a 3 raises "side 3 unknown". Callers check before they build the edit,
    // so a wrong side changes no setting.
    static int side(const Variant& v) {
        int s = v.toInteger();
        if (s != 1 && s != 2 && s != 4) raise(kErrInvalidCall, "side " + std::to_string(s) + " unknown");
        return s;
    }

    // A setting for the next document; without a scanner nothing is kept (0), else 1.
    Variant later(const std::function<void(ScanSettings&)>& edit) {
        if (!session_) return int16_t(0);
        session_->change(edit);
        return int16_t(1);
    }

    // The control keeps its own copy of each value for reading back, with or without a session.
    // WorkMode and DocThickness reach only a session that is already open, while ReadingEnabled is
    // also handed over by InitReader.
    void put(DispId id, const Variant& v) {
        switch (id) {
        case dispid::WorkMode:
            workMode_ = v.toInteger();
            // Captures the value, not the control, so the edit does not depend on the control's
            // lifetime.
            later([m = workMode_](ScanSettings& s) { s.workMode = m; });
            break;
        case dispid::OptionTotal:
            optionTotal_ = v.toInteger();
            break;
        case dispid::DocThickness: {
            int16_t t = v.toInteger();
            // Checked before anything is stored: 0 and 255 pass, while -1 or 256 raises and leaves
            // the old thickness in place.
            if (t < 0 || t > 255) raise(kErrInvalidProperty);
            thickness_ = t;
            later([t](ScanSettings& s) { s.thickness = t; });
            break;
        }
        case dispid::ReadingEnabled:
            readingEnabled_ = v.toBool();
            if (session_) session_->setReadingEnabled(readingEnabled_);
            break;
        }
    }

    // One matching bit is enough. For OptionPartC the mask is 0x2200, so capabilities of 0x1200
    // leave 0x200 and the answer is 4. The parts 1, 2 and 4 are separate bits and can be added up.
    int16_t option(uint32_t capabilities, int16_t value) const {
        return session_ && (session_->capabilities() & capabilities) ? value : int16_t(0);
    }

    Variant perform(DispId id, std::span<Variant> args) {
        switch (id) {
        case dispid::SetLogDirectory:
            // Only InitReader passes the folder on, so it has to be set before that call.
            logFolder_ = args[0].toString();
            break;
        case dispid::InitReader: {
            // A repeated call succeeds without opening again, and its argument is ignored.
            if (session_) return int16_t(1);
            std::string why;
            int r = ScannerSession::open(args[0].toInteger(), logFolder_, target_, session_, why);
            if (!session_) trace("W\tInitReader\tno reader: " + why);
            if (session_) session_->setReadingEnabled(readingEnabled_);
            // Fits the result into 16 bits: 5 becomes 1, -9 stays -9, and -40000 becomes -32768,
            // where a bare cast would wrap to the positive 25536.
            return int16_t(r > 0 ? 1 : r < -32768 ? -32768 : r);
        }
        case dispid::ResetReader:
            if (!session_) return int16_t(0);
            // Set before the outcome is known, so reading counts as enabled here even when the
            // reset fails.
            readingEnabled_ = true;
            return int16_t(session_->reset() == 1 ? 1 : 0);
        case dispid::WorkMode:
            return workMode_;
        case dispid::SetImageDirectory:
            return int16_t(session_ ? session_->setImageDirectory(args[0].toInteger(), args[1].toString()) : 0);
        case dispid::SetBrightnessContrast: {
            // Values are converted out of args before the edit is made, because args belongs to
            // this call only.
            std::array<int, 4> c{args[0].toInteger(), args[1].toInteger(), args[2].toInteger(), args[3].toInteger()};
            return later([c](ScanSettings& s) { s.camera = c; });
        }
        case dispid::SetImageFormat: {
            int s = side(args[0]);
            int dpi = args[1].toInteger(), format = args[2].toInteger(), flags = args[3].toInteger();
            return later([=](ScanSettings& st) {
                ScanSettings::Image& i = st.sides[s];
                i.dpi = dpi;
                i.format = format;
                i.flags = flags;
            });
        }
        case dispid::SetBinarization: {
            int s = side(args[0]);
            int method = args[1].toInteger(), threshold = args[2].toInteger();
            return later([=](ScanSettings& st) { st.sides[s].binarisation = std::make_pair(method, threshold); });
        }
        case dispid::SetCompression: {
            int s = side(args[0]);
            int quality = args[1].toInteger();
            return later([=](ScanSettings& st) { st.sides[s].quality = quality; });
        }
        case dispid::SetScanArea: {
            std::array<int, 4> a{args[0].toInteger(), args[1].toInteger(), args[2].toInteger(), args[3].toInteger()};
            return later([a](ScanSettings& s) { s.scanArea = a; });
        }
        case dispid::OptionPartA:
            return option(kMagnetic, 1);
        case dispid::OptionPartB:
            return option(kStamp, 2);
        case dispid::OptionPartC:
            return option(kDeviceOcr | kPcOcr, 4);
        case dispid::OptionTotal:
            return optionTotal_;
        case dispid::SetPrintText: {
            std::string text = args[0].toString();
            return later([text](ScanSettings& s) { s.printText = text; });
        }
        case dispid::DocThickness:
            return thickness_;
        case dispid::SetImageName:
            // The side is checked only when a session exists; without one the answer is 0 even for
            // an unknown side.
            return int16_t(session_ ? session_->setImageName(side(args[0]), args[1].toString()) : 0);
        case dispid::StopReading:
            if (session_) session_->stopReading();
            break;
        case dispid::FinishDocument:
            if (session_) session_->finishDocument();
            break;
        case dispid::ClearTrack:
            return int16_t(session_ ? session_->clearTrack() : 0);
        case dispid::StartReading:
            // Does nothing, and reports nothing, while reading is disabled or no session is open.
            if (session_ && readingEnabled_) session_->startReading();
            break;
        case dispid::ReadingEnabled:
            return readingEnabled_;
        case dispid::ReaderActive:
            return session_ && session_->active();
        case dispid::ReaderModel:
            return session_ ? session_->model() : std::string();
        case dispid::ReaderInfo:
            return session_ ? session_->info() : int16_t(0);
        }
        // Reached by the members that break out of the switch; they return an empty value.
        return {};
    }

    EventPoint events_;
    // Shared with the session, so it can outlive the control; its events pointer is null by then.
    std::shared_ptr<ScannerSession::Target> target_;
    std::shared_ptr<ScannerSession> session_;
    std::string logFolder_;
    int16_t workMode_ = 0;
    int16_t optionTotal_ = 0;
    int16_t thickness_ = 0;
    bool readingEnabled_ = true;
};

} // namespace

ComPtr<Unknown> createReaderControl() {
    return ComPtr<Unknown>(static_cast<Dispatch*>(new ReaderControl));
}

} // namespace cqteller
