// A document stack as read from its file: what each document in the feeder is and does.
// The reader makes it once on the caller's thread; the engine only reads it.
#pragma once
#include "synth/raster.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cqsim {

struct Picture {
    enum class Kind { Generated, None, File } kind = Kind::Generated;
    std::string path; // Kind::File: an 8-bit PGM (P5) or PPM (P6)
    RasterPtr raster; // Kind::File: the picture, read with the stack
};

struct WaveformEntry {
    enum class Kind { Generated, None, File } kind = Kind::Generated;
    std::string path;
    std::shared_ptr<const std::vector<uint8_t>> samples; // Kind::File: read with the stack
    // Waveform.Fault: missing@k, extra@k, noise, inverted@k, flat
    enum class Fault { None, Missing, Extra, Noise, Inverted, Flat } fault = Fault::None;
    int faultAt = 0;
};

struct Barcode {
    enum class Type { Code128, Code39, I2of5, Modules } type = Type::Code128;
    std::string text; // the data, or the module string of 0 and 1
    double xMM = 0;   // left edge on the document
};

// Jam=track@ms, Jam=feeder@ms, Stall=track@ms.
struct FlowFault {
    enum class Where { None, Track, Feeder } where = Where::None;
    int64_t atMs = 0;
};

struct DocumentEntry {
    enum class Kind { Document, Badge } kind = Kind::Document;
    double widthMM = 175, heightMM = 80;
    std::optional<double> backWidthMM, backHeightMM;
    double leadInMM = 3, liftMM = 0;
    int paper = 220, ink = 30, track = 15;
    Picture front, back;
    int frontDpi = 200, backDpi = 200;
    enum class Pattern { Cheque, Id, Flat, Gradient, Planes } pattern = Pattern::Cheque;
    std::string codeLine;                      // printed text in reading order
    std::optional<std::string> deviceCodeLine; // what command 21 returns (default: codeLine)
    enum class Font { E13B, CMC7, OCRA, OCRB, None } font = Font::E13B;
    double codeLineRightMM = 7.9, codeLineBottomMM = 4.8;
    WaveformEntry waveform;
    std::vector<Barcode> barcodes; // Barcode1..4
    int moduleColumns = 5;         // columns at 200 dpi per barcode module
    std::string badge[3];
    bool badgeError = false;
    std::optional<int> pocket;      // forced pocket; default the packet's at t0
    std::optional<double> lengthMM; // what command 34 reports (default widthMM)
    // Per-document timing overrides (ms after t0) and their poll counts.
    std::optional<int64_t> codeLineMs, decoMs, imageMs, pocketMs;
    std::optional<int> codeLinePolls, decoPolls, imagePolls, pocketPolls;
    FlowFault jam, stall;
    bool doubleFeed = false;
    std::optional<std::pair<uint16_t, int64_t>> error; // Error=0xD@ms: detail and time
    enum class CodeLineFault { None, Missing, Empty, Rejects, Error } codeLineFault = CodeLineFault::None;
    bool imageFirst = false;
    std::optional<std::pair<int64_t, int64_t>> leaveBus; // LeaveBus=@ms:away (away -1: never back)
    std::vector<std::string> faults;                     // FaultN, with doc= implied
    std::string section;                                 // the section it came from, for messages
};

struct StackContents {
    int repeat = 1; // passes through the list
    uint32_t seed = 1;
    std::vector<DocumentEntry> docs;
    std::vector<std::pair<std::string, std::string>> deviceKeys; // [Device] of the stack, in file order
    std::vector<std::pair<std::string, std::string>> timingKeys; // [Timing] of the stack
    std::vector<std::string> warnings;                           // load warnings
    size_t feederSize() const { return docs.size() * size_t(repeat < 1 ? 1 : repeat); }
};

} // namespace cqsim
