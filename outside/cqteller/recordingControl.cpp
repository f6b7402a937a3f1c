// The recording double of the scanner control: it keeps what it is told, answers from the harness's
// answers, records every call, and raises its events when a test asks. Tests that need a chosen failure
// register it under the control's ProgID.
#include "cqteller/kesmar.h"
#include "members.h"

#include "com/events.h"
#include "com/vb.h"
#include "plat/path.h"

#include <algorithm>
#include <fstream>
#include <map>

namespace cqteller {
namespace {

using namespace com;

// Turns one argument into the text used in the log. Suffixes keep types apart: an Integer 5 is
// logged as 5, a Long 5 as 5&, a Double gets # behind it and a Date stands between two #. A
// by-reference Long of 128 becomes "ByRef 128&". A type without a case leaves just the prefix.
std::string describe(const Variant& v) {
    std::string prefix = v.isByRef() ? "ByRef " : "";
    switch (v.type()) {
    case VarType::Empty:
        return prefix + "Empty";
    case VarType::Null:
        return prefix + "Null";
    case VarType::Integer:
        return prefix + v.toString();
    case VarType::Long:
        return prefix + v.toString() + "&";
    case VarType::Double:
        return prefix + v.toString() + "#";
    case VarType::Date:
        return prefix + "#" + v.toString() + "#";
    case VarType::String:
        return prefix + "\"" + v.toString() + "\"";
    case VarType::Boolean:
        return prefix + v.toString();
    case VarType::Object:
        return prefix + "Object";
    }
    return prefix;
}

class KesmarControl;

// One instance serves every control of the process. The live list holds plain pointers in order of
// creation and owns nothing: the control adds itself in its constructor and takes itself out in
// finalRelease.
struct HarnessState final : Harness {
    Answers answersNow;
    std::vector<std::string> log;
    std::vector<std::string> stored;
    std::vector<KesmarControl*> live;

    Answers& answers() override { return answersNow; }
    size_t liveControls() const override { return live.size(); }
    ControlHandle* control(size_t index) override;
    // The empty test comes first because size() - 1 would wrap round to a huge index.
    ControlHandle* newest() override { return live.empty() ? nullptr : control(live.size() - 1); }
    std::vector<std::string> calls() const override { return log; }
    std::vector<std::string> storedImages() const override { return stored; }
    // Live controls stay listed, since they still exist. Their own call lists, image names and
    // property values are kept too; clearCalls empties one control's list.
    void reset() override {
        answersNow = Answers{};
        log.clear();
        stored.clear();
    }
};

// The state is allocated once and not deleted, so a control released late, while the process ends,
// can still write its "Destroyed" line.
HarnessState& harness() {
    static auto* h = new HarnessState;
    return *h;
}

class KesmarControl final : public Object<Dispatch, ConnectionPointContainer>, public ControlHandle {
  public:
    KesmarControl() : events_(*static_cast<Dispatch*>(this), kEventsIid) {
        harness().live.push_back(this);
        harness().log.push_back("Created");
    }

    HResult idOfName(std::string_view name, DispId* id) override {
        return memberTable().idOfName(name, id);
    }

    // The member table checks first, so a call it turns down leaves no line in the log. An
    // accepted call is recorded before it runs, so one that then fails on purpose is logged as
    // well.
    HResult invoke(DispId id, unsigned kind, std::span<Variant> args, Variant* result,
                   ErrorInfo* error) override {
        const Member* m = nullptr;
        if (HResult hr = memberTable().check(id, kind, args.size(), &m); failed(hr)) return hr;
        // Some members can be both read and written, so the kind of this call decides between put
        // and perform. The put path reads args[0] and relies on check having refused a put without
        // a value.
        bool putting = (kind & kPut) && (m->kinds & kPut);
        record(putting ? memberName(id) + " = " + describe(args[0]) : callText(*m, args));
        return guardInvoke(error, [&] {
            if (harness().answersNow.failingMember == id) raise(31001, "Simulated failure of " + memberName(id));
            // The comma expression runs put for its effect and yields an empty Variant, as a put
            // has no result.
            Variant r = putting ? (put(id, args[0]), Variant()) : perform(id, args);
            if (result) *result = std::move(r);
        });
    }

    HResult findConnectionPoint(const Guid& eventIid, ConnectionPoint** out) override {
        return events_.find(eventIid, out);
    }

    void codeLineRead(const std::string& text) override {
        events_.fire(event::CodeLineRead, {Variant(text)});
    }
    void readerError(int32_t code) override { events_.fire(event::ReaderError, {Variant(code)}); }
    // Files are written before the event fires, so a handler that looks for the images finds them.
    void documentComplete() override {
        if (harness().answersNow.storeImages) storeImages();
        events_.fire(event::DocumentComplete, {});
    }
    void readerOn() override { events_.fire(event::ReaderOn, {}); }
    void readerOff() override { events_.fire(event::ReaderOff, {}); }
    bool readingEnabled() const override { return readingEnabled_; }
    std::vector<std::string> calls() const override { return calls_; }
    void clearCalls() override { calls_.clear(); }

  private:
    // The event connections go first, then the entry in the live list. If the pointer stayed
    // there, control() and newest() would hand out a destroyed object.
    void finalRelease() override {
        events_.clear();
        auto& live = harness().live;
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
        harness().log.push_back("Destroyed");
    }

    void record(std::string line) {
        // The control's own list takes a copy, and only then is the line moved into the shared
        // log; the other way round the copy would be empty.
        calls_.push_back(line);
        harness().log.push_back(std::move(line));
    }

    // A property read is logged by its bare name. A method gets its arguments in brackets, so an
    // Integer 1 and a String A give (1, "A") after the name.
    static std::string callText(const Member& m, std::span<Variant> args) {
        if (!(m.kinds & kMethod)) return std::string(m.name); // a property read
        std::string t = std::string(m.name) + "(";
        for (size_t i = 0; i < args.size(); ++i)
            t += (i ? ", " : "") + describe(args[i]);
        return t + ")";
    }

    void put(DispId id, const Variant& v) {
        switch (id) {
        case dispid::WorkMode:
            workMode_ = v.toInteger();
            break;
        case dispid::OptionTotal:
            optionTotal_ = v.toInteger();
            break;
        case dispid::DocThickness:
            thickness_ = v.toInteger();
            break;
        case dispid::ReadingEnabled:
            readingEnabled_ = v.toBool();
            break;
        }
    }

    // Results come from the harness's answers or from values stored by an earlier put. A member
    // without a case, or one that just stores something, returns an empty Variant.
    Variant perform(DispId id, std::span<Variant> args) {
        const Answers& a = harness().answersNow;
        switch (id) {
        case dispid::SetLogDirectory:
            logDirectory_ = args[0].toString();
            break;
        case dispid::InitReader:
            return a.initReader;
        case dispid::ResetReader:
            return int16_t(1);
        case dispid::WorkMode:
            return workMode_;
        case dispid::SetImageDirectory:
            // Only the second argument is kept: one folder serves all sides, and the latest call
            // wins.
            imageDirectory_ = args[1].toString();
            break;
        case dispid::SetBinarization:
            // This imitates a control that corrects the caller's threshold. It writes through the
            // reference, so an argument passed by value stays as it was, as does any argument when
            // the replacement is negative.
            if (a.thresholdReplacement >= 0 && args[2].isByRef()) args[2].target() = a.thresholdReplacement;
            break;
        case dispid::OptionPartA:
            return a.optionPartA;
        case dispid::OptionPartB:
            return a.optionPartB;
        case dispid::OptionPartC:
            return a.optionPartC;
        case dispid::OptionTotal:
            return optionTotal_;
        case dispid::DocThickness:
            return thickness_;
        case dispid::SetImageName:
            imageNames_[args[0].toInteger()] = args[1].toString();
            break;
        case dispid::ReadingEnabled:
            return readingEnabled_;
        case dispid::ReaderActive:
            return a.readerActive;
        case dispid::ReaderModel:
            return a.readerModel;
        case dispid::ReaderInfo:
            return a.readerInfo;
        }
        return {};
    }

    // Writes one small text file for each side that has a name. Names are kept after a document,
    // so the next one uses them again unless SetImageName changed them.
    void storeImages() {
        static const std::pair<int16_t, const char*> sides[] = {{1, ".TIF"}, {4, ".TIF"}, {2, ".JPG"}};
        for (auto [side, extension] : sides) {
            auto it = imageNames_.find(side);
            if (it == imageNames_.end()) continue;
            const std::string& base = it->second;
            // A separator or ".." could lead out of the image folder, and an empty base would
            // leave a bare extension. Such a name is logged as refused and the other sides are
            // still tried.
            if (base.empty() || base.find_first_of("/\\") != std::string::npos ||
                base.find("..") != std::string::npos) {
                record("refused image name \"" + base + "\"");
                continue;
            }
            std::string file = plat::path::join(imageDirectory_, base + extension);
            std::ofstream(file, std::ios::binary) << "side " << side << "\n";
            harness().stored.push_back(file);
        }
    }

    EventPoint events_;
    std::vector<std::string> calls_;
    std::map<int16_t, std::string> imageNames_;
    std::string logDirectory_;
    std::string imageDirectory_;
    int16_t workMode_ = 0;
    int16_t optionTotal_ = 0;
    int16_t thickness_ = 0;
    bool readingEnabled_ = true;
};

// Defined down here because the cast needs the complete KesmarControl. Indexes shift down when an
// earlier control is destroyed.
ControlHandle* HarnessState::control(size_t index) {
    return index < live.size() ? static_cast<ControlHandle*>(live[index]) : nullptr;
}

} // namespace

ComPtr<Unknown> createRecordingControl() {
    // The cast picks the Dispatch base as the route to Unknown, because the object also implements
    // ConnectionPointContainer.
    return ComPtr<Unknown>(static_cast<Dispatch*>(new KesmarControl));
}

Harness& harnessState() {
    return harness();
}

} // namespace cqteller
