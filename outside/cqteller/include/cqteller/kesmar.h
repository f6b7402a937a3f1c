// The outside scanner control as its hosts see it: its ProgID and class, its event interface, the
// dispatch identifiers of its members and events. The library serves two classes: the control, which
// drives the scanner through the front library, and a recording double for tests that need a chosen
// answer or failure; a test selects the double by registering its class under the control's ProgID, and
// drives it through the harness the library exports as cqtellerHarness.
#pragma once
#include "com/dispatch.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cqteller {

inline constexpr const char* kProgId = "CQTELLER.KESMAR";
inline constexpr com::Guid kClassId{
    0x2803d7bb, 0x8537, 0x417a, {0xb4, 0xfd, 0x86, 0x09, 0xcd, 0x11, 0x73, 0x73}};
// The recording double.
inline constexpr const char* kRecordingProgId = "CQTELLER.KESMAR.Recording";
inline constexpr com::Guid kRecordingClassId{
    0x8e1f3c52, 0x4a07, 0x4d9b, {0xa6, 0x3e, 0x21, 0x5c, 0x77, 0x90, 0xb4, 0x1d}};
inline constexpr com::Guid kEventsIid{
    0x5878d5cb, 0x0d57, 0x4210, {0x82, 0x09, 0x93, 0xb9, 0x96, 0x9d, 0x08, 0xcc}};

namespace dispid {
enum : com::DispId {
    SetLogDirectory = 1610809389,
    InitReader = 1610809357,
    ResetReader = 1610809380,
    WorkMode = 1745027074,
    SetImageDirectory = 1610809369,
    SetBrightnessContrast = 1610809381,
    SetImageFormat = 1610809370,
    SetBinarization = 1610809373,
    SetCompression = 1610809374,
    SetScanArea = 1610809371,
    OptionPartA = 1073938436,
    OptionPartB = 1073938437,
    OptionPartC = 1073938438,
    OptionTotal = 1745027084,
    SetPrintText = 1610809375,
    DocThickness = 1745027076,
    SetImageName = 1610809372,
    StopReading = 1610809378,
    FinishDocument = 1610809358,
    ClearTrack = 1610809379,
    StartReading = 1610809383,
    ReadingEnabled = 1073938432,
    ReaderActive = 1073938434,
    ReaderModel = 1745027082,
    ReaderInfo = 1745027083,
};
} // namespace dispid

namespace event {
enum : com::DispId { CodeLineRead = 1, ReaderError = 2, DocumentComplete = 3, ReaderOff = 4, ReaderOn = 5 };
}

// What the recording double answers; the harness's copy applies to every control, also to those made later.
struct Answers {
    int16_t initReader = 1;
    std::string readerModel = "KESMAR TX-2";
    bool readerActive = true;
    int16_t readerInfo = 7;
    int16_t optionPartA = 1;
    int16_t optionPartB = 2;
    int16_t optionPartC = 4;
    // A member that fails when called (0: none): Error 31001 "Simulated failure of <member>".
    com::DispId failingMember = 0;
    // When 0 or more, SetBinarization writes it into its by-reference threshold.
    int16_t thresholdReplacement = -1;
    // DocumentComplete first stores the named images of the document in the image folder: the base
    // names of sides 1 and 4 with ".TIF", side 2 with ".JPG".
    bool storeImages = false;
};

// The control's five events, as what raises them or hears of them sees them.
class ControlEvents {
  public:
    virtual void codeLineRead(const std::string& text) = 0;
    virtual void readerError(int32_t code) = 0;
    virtual void documentComplete() = 0;
    virtual void readerOn() = 0;
    virtual void readerOff() = 0;

  protected:
    ~ControlEvents() = default;
};

// One live control, as a test drives it: raising an event makes the control raise it.
class ControlHandle : public ControlEvents {
  public:
    virtual bool readingEnabled() const = 0;
    // Its calls, one line each: "Name(arg, ...)" for a method, "Name = value" for a put, "Name" for a
    // read. Integers stand plain, Longs with '&', Doubles with '#', texts in quotes, by-reference
    // arguments after "ByRef ".
    virtual std::vector<std::string> calls() const = 0;
    virtual void clearCalls() = 0;

  protected:
    ~ControlHandle() = default;
};

class Harness {
  public:
    virtual Answers& answers() = 0;
    virtual size_t liveControls() const = 0;
    // The live controls in the order they were made; null past the last.
    virtual ControlHandle* control(size_t index) = 0;
    virtual ControlHandle* newest() = 0;
    // The calls of every control in order, with "Created" and "Destroyed" lines.
    virtual std::vector<std::string> calls() const = 0;
    // Files written by storeImages, as paths.
    virtual std::vector<std::string> storedImages() const = 0;
    // Answers back to their defaults, records cleared.
    virtual void reset() = 0;

  protected:
    ~Harness() = default;
};

} // namespace cqteller

extern "C" cqteller::Harness* cqtellerHarness();
