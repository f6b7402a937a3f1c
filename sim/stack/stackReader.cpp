/*
 * Turns the INI text of a document stack into a StackContents, collecting problems as warnings
 * instead of stopping. The text is gone through twice: first for the stack-wide sections, whose
 * device and timing keys are only tested here and passed on as text, then document by document.
 * Each document starts as a copy of the parsed defaults, takes its own keys, is checked as a
 * whole, and then has its picture and waveform files read. Document keys are dispatched through a
 * table of small parsers, with a fallback for keys that carry a number. The order matters: files
 * can be loaded only once all keys are in, because path, resolution and size may come in any
 * order.
 */
#include "stack/stackReader.h"
#include "device/deviceSettings.h"
#include "plat/ini.h"
#include "stack/valueParser.h"
#include "synth/barcodes.h"
#include "synth/codeLineGlyphs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>

namespace cqsim {
namespace {

using plat::ini::Section;
using KeyParser = std::function<bool(DocumentEntry&, const std::string& value, std::string& error)>;

// Returns false in every case, so a parser can set the message and reject the value in one
// statement. The value is quoted as written in the file: Pocket=2 gives "bad pocket '2'".
bool badValue(const std::string& v, std::string& e, const char* what) {
    e = std::string("bad ") + what + " '" + v + "'";
    return false;
}

// Makes a parser bound to one field through a member pointer, so plain lengths need no lambda of
// their own. Both bounds are inclusive. The field is written only after the check, so a rejected
// value leaves what the defaults put there.
KeyParser realKey(double DocumentEntry::*field, double min, double max) {
    return [field, min, max](DocumentEntry& d, const std::string& v, std::string& e) {
        auto r = parseReal(v);
        if (!r || *r < min || *r > max) return badValue(v, e, "length");
        d.*field = *r;
        return true;
    };
}

// Zero is refused here: "not given" is expressed by leaving the key out, which keeps the optional
// empty and lets loadPictures fall back to the front's size.
KeyParser optionalRealKey(std::optional<double> DocumentEntry::*field) {
    return [field](DocumentEntry& d, const std::string& v, std::string& e) {
        auto r = parseReal(v);
        if (!r || *r <= 0 || *r > 1000) return badValue(v, e, "length");
        d.*field = *r;
        return true;
    };
}

// The range is checked before the cast, so a huge number is refused instead of being cut down to
// an int that looks valid. The limits passed in must therefore fit an int themselves.
KeyParser intKey(int DocumentEntry::*field, int64_t min, int64_t max) {
    return [field, min, max](DocumentEntry& d, const std::string& v, std::string& e) {
        auto n = parseInteger(v);
        if (!n || *n < min || *n > max) return badValue(v, e, "number");
        d.*field = int(*n);
        return true;
    };
}

// Zero is a real time here, distinct from an unset override, and there is no upper limit.
KeyParser msKey(std::optional<int64_t> DocumentEntry::*field) {
    return [field](DocumentEntry& d, const std::string& v, std::string& e) {
        auto n = parseInteger(v);
        if (!n || *n < 0) return badValue(v, e, "time");
        d.*field = *n;
        return true;
    };
}

// As with times, 0 is a given value and not the same as leaving the key out. The cap of 1000000
// keeps the cast to int exact.
KeyParser pollsKey(std::optional<int> DocumentEntry::*field) {
    return [field](DocumentEntry& d, const std::string& v, std::string& e) {
        auto n = parseInteger(v);
        if (!n || *n < 0 || *n > 1000000) return badValue(v, e, "poll count");
        d.*field = int(*n);
        return true;
    };
}

// Only notes where the picture comes from; loadPictures reads it later, when FrontDpi or BackDpi
// is known. Each accepted value replaces the whole Picture, so Front=none in a document also drops
// a path copied from the defaults. The "file:" prefix matches in either case, the path keeps its
// own, and a bare "file:" without a path is refused.
bool pictureValue(Picture& p, const std::string& v, std::string& e) {
    auto t = parseText(v);
    if (!t) return badValue(v, e, "picture");
    std::string s = trimmed(*t);
    if (sameNoCase(s, "generated"))
        p = Picture{};
    else if (sameNoCase(s, "none"))
        p = Picture{Picture::Kind::None, {}, nullptr};
    else if (s.size() > 5 && sameNoCase(s.substr(0, 5), "file:"))
        p = Picture{Picture::Kind::File, s.substr(5), nullptr};
    else
        return badValue(v, e, "picture");
    return true;
}

// "track@1000" or "feeder@3000" (the places allowed by where).
bool flowFaultValue(FlowFault& f, const std::string& v, bool feederAllowed, std::string& e) {
    // Exactly one '@' is needed, and the time is checked before the place is stored, so a rejected
    // value leaves the fault as it was. Stall passes feederAllowed as false, which makes
    // "feeder@3000" valid for Jam but a bad value for Stall.
    auto parts = splitTrimmed(v, '@');
    auto ms = parts.size() == 2 ? parseInteger(parts[1]) : std::nullopt;
    if (!ms || *ms < 0) return badValue(v, e, "fault");
    if (sameNoCase(parts[0], "track"))
        f.where = FlowFault::Where::Track;
    else if (feederAllowed && sameNoCase(parts[0], "feeder"))
        f.where = FlowFault::Where::Feeder;
    else
        return badValue(v, e, "fault");
    f.atMs = *ms;
    return true;
}

// Parses "type:data@x" into slot n, which counts from 1. The barcode is built in a local and
// stored at the end, so a bad value does not disturb one taken from the defaults.
bool barcodeValue(DocumentEntry& d, size_t n, const std::string& v, std::string& e) {
    auto t = parseText(v);
    if (!t) return badValue(v, e, "barcode");
    // The first colon and the last '@' are the separators, so the data may contain both:
    // "code128:A:B@C@20" gives the type code128, the data "A:B@C" and the position 20 mm. An '@'
    // before the colon must be refused, since the unsigned length of the data would wrap around.
    size_t colon = t->find(':');
    size_t at = t->rfind('@');
    if (colon == std::string::npos || at == std::string::npos || at < colon) return badValue(v, e, "barcode");
    Barcode b;
    std::string type = trimmed(t->substr(0, colon));
    b.text = t->substr(colon + 1, at - colon - 1);
    auto x = parseReal(t->substr(at + 1));
    if (!x || *x < 0) return badValue(v, e, "barcode position");
    b.xMM = *x;
    if (sameNoCase(type, "code128"))
        b.type = Barcode::Type::Code128;
    else if (sameNoCase(type, "code39"))
        b.type = Barcode::Type::Code39;
    else if (sameNoCase(type, "i2of5"))
        b.type = Barcode::Type::I2of5;
    else if (sameNoCase(type, "modules")) {
        b.type = Barcode::Type::Modules;
        for (char c : b.text)
            if (c != '0' && c != '1') return badValue(v, e, "module string");
    } else
        return badValue(v, e, "barcode type");
    // Barcodes are placed by number, not appended, so a document's Barcode1 replaces the one from
    // the defaults. Barcode3 on its own grows the list to three and leaves two entries with empty
    // text, which checkDocument skips.
    if (d.barcodes.size() < n) d.barcodes.resize(n);
    d.barcodes[n - 1] = b;
    return true;
}

// Parses a fault name with an optional position from 0 to 1000. Reading parts[0] without a test
// relies on splitTrimmed returning at least one part, even for an empty value.
bool waveformFaultValue(WaveformEntry& w, const std::string& v, std::string& e) {
    auto parts = splitTrimmed(v, '@');
    std::string kind = lowerCase(parts[0]);
    int at = 0;
    if (parts.size() == 2) {
        auto n = parseInteger(parts[1]);
        if (!n || *n < 0 || *n > 1000) return badValue(v, e, "waveform fault");
        at = int(*n);
    } else if (parts.size() > 2) {
        return badValue(v, e, "waveform fault");
    }
    // The flag says whether the fault takes a position, and it must agree with what was written:
    // "missing@3" and "noise" pass, while "missing" and "noise@3" are refused.
    static const std::map<std::string, std::pair<WaveformEntry::Fault, bool>> kinds = {
        {"missing", {WaveformEntry::Fault::Missing, true}},   {"extra", {WaveformEntry::Fault::Extra, true}},
        {"inverted", {WaveformEntry::Fault::Inverted, true}}, {"noise", {WaveformEntry::Fault::Noise, false}},
        {"flat", {WaveformEntry::Fault::Flat, false}},
    };
    auto it = kinds.find(kind);
    if (it == kinds.end() || it->second.second != (parts.size() == 2))
        return badValue(v, e, "waveform fault");
    w.fault = it->second.first;
    w.faultAt = at;
    return true;
}

// The table of document keys with fixed names, built on the first call and shared afterwards.
// Names are in lower case because applyDocKey lowers the key before the lookup; an entry with a
// capital letter would never be found. A parser returns true once it has stored the value, or
// false with the error text set.
const std::map<std::string, KeyParser>& docKeys() {
    static const std::map<std::string, KeyParser> keys = {
        {"kind",
         [](DocumentEntry& d, const std::string& v, std::string& e) {
             if (sameNoCase(trimmed(v), "document"))
                 d.kind = DocumentEntry::Kind::Document;
             else if (sameNoCase(trimmed(v), "badge"))
                 d.kind = DocumentEntry::Kind::Badge;
             else
                 return badValue(v, e, "kind");
             return true;
         }},
        {"widthmm", realKey(&DocumentEntry::widthMM, 10, 1000)},
        {"heightmm", realKey(&DocumentEntry::heightMM, 10, 300)},
        {"backwidthmm", optionalRealKey(&DocumentEntry::backWidthMM)},
        {"backheightmm", optionalRealKey(&DocumentEntry::backHeightMM)},
        {"leadinmm", realKey(&DocumentEntry::leadInMM, 0, 100)},
        {"liftmm", realKey(&DocumentEntry::liftMM, 0, 100)},
        {"paper", intKey(&DocumentEntry::paper, 0, 255)},
        {"ink", intKey(&DocumentEntry::ink, 0, 255)},
        {"track", intKey(&DocumentEntry::track, 0, 255)},
        {"modulecols", intKey(&DocumentEntry::moduleColumns, 1, 20)},
        {"front",
         [](DocumentEntry& d, const std::string& v, std::string& e) { return pictureValue(d.front, v, e); }},
        {"back",
         [](DocumentEntry& d, const std::string& v, std::string& e) { return pictureValue(d.back, v, e); }},
        {"frontdpi", intKey(&DocumentEntry::frontDpi, 50, 1200)},
        {"backdpi", intKey(&DocumentEntry::backDpi, 50, 1200)},
        {"pattern",
         [](DocumentEntry& d, const std::string& v, std::string& e) {
             static const std::map<std::string, DocumentEntry::Pattern> names = {
                 {"cheque", DocumentEntry::Pattern::Cheque},
                 {"id", DocumentEntry::Pattern::Id},
                 {"flat", DocumentEntry::Pattern::Flat},
                 {"gradient", DocumentEntry::Pattern::Gradient},
                 {"planes", DocumentEntry::Pattern::Planes}};
             auto it = names.find(lowerCase(trimmed(v)));
             if (it == names.end()) return badValue(v, e, "pattern");
             d.pattern = it->second;
             return true;
         }},
        {"codeline",
         [](DocumentEntry& d, const std::string& v, std::string& e) {
             auto t = parseText(v);
             if (!t || t->size() > 127) return badValue(v, e, "code line");
             d.codeLine = *t;
             return true;
         }},
        {"devicecodeline",
         [](DocumentEntry& d, const std::string& v, std::string& e) {
             auto t = parseText(v);
             if (!t || t->size() > 127) return badValue(v, e, "device code line");
             // Even an empty text fills the optional, so "returns nothing" stays distinct from
             // "not given", where the printed code line is used.
             d.deviceCodeLine = *t;
             return true;
         }},
        {"font",
         [](DocumentEntry& d, const std::string& v, std::string& e) {
             static const std::map<std::string, DocumentEntry::Font> names = {
                 {"e13b", DocumentEntry::Font::E13B},
                 {"cmc7", DocumentEntry::Font::CMC7},
                 {"ocra", DocumentEntry::Font::OCRA},
                 {"ocrb", DocumentEntry::Font::OCRB},
                 {"none", DocumentEntry::Font::None}};
             auto it = names.find(lowerCase(trimmed(v)));
             if (it == names.end()) return badValue(v, e, "font");
             d.font = it->second;
             return true;
         }},
        {"codelinerightmm", realKey(&DocumentEntry::codeLineRightMM, 0, 1000)},
        {"codelinebottommm", realKey(&DocumentEntry::codeLineBottomMM, 0, 300)},
        {"waveform",
         [](DocumentEntry& d, const std::string& v, std::string& e) {
             // Kind and path are set one by one, unlike in pictureValue, because the waveform also
             // holds the fault from Waveform.Fault; replacing the whole entry would lose a fault
             // given earlier. A path left over after "none" or "generated" does no harm, as
             // loadWaveform looks at the kind first.
             std::string s = trimmed(v);
             if (sameNoCase(s, "generated"))
                 d.waveform.kind = WaveformEntry::Kind::Generated;
             else if (sameNoCase(s, "none"))
                 d.waveform.kind = WaveformEntry::Kind::None;
             else if (s.size() > 5 && sameNoCase(s.substr(0, 5), "file:")) {
                 d.waveform.kind = WaveformEntry::Kind::File;
                 d.waveform.path = s.substr(5);
             } else
                 return badValue(v, e, "waveform");
             return true;
         }},
        {"waveform.fault", [](DocumentEntry& d, const std::string& v,
                              std::string& e) { return waveformFaultValue(d.waveform, v, e); }},
        {"badgeerror",
         [](DocumentEntry& d, const std::string& v, std::string& e) {
             auto b = parseBool(v);
             if (!b) return badValue(v, e, "flag");
             d.badgeError = *b;
             return true;
         }},
        {"pocket",
         [](DocumentEntry& d, const std::string& v, std::string& e) {
             auto n = parseInteger(v);
             if (!n || *n < 0 || *n > 1) return badValue(v, e, "pocket");
             d.pocket = int(*n);
             return true;
         }},
        {"lengthmm",
         [](DocumentEntry& d, const std::string& v, std::string& e) {
             auto r = parseReal(v);
             // Unlike WidthMM, which starts at 10, the reported length may be 0: it is separate
             // from the size the document is drawn with.
             if (!r || *r < 0 || *r > 1000) return badValue(v, e, "length");
             d.lengthMM = *r;
             return true;
         }},
        {"codelinems", msKey(&DocumentEntry::codeLineMs)},
        {"decoms", msKey(&DocumentEntry::decoMs)},
        {"imagems", msKey(&DocumentEntry::imageMs)},
        {"pocketms", msKey(&DocumentEntry::pocketMs)},
        {"codelinepolls", pollsKey(&DocumentEntry::codeLinePolls)},
        {"decopolls", pollsKey(&DocumentEntry::decoPolls)},
        {"imagepolls", pollsKey(&DocumentEntry::imagePolls)},
        {"pocketpolls", pollsKey(&DocumentEntry::pocketPolls)},
        {"jam", [](DocumentEntry& d, const std::string& v,
                   std::string& e) { return flowFaultValue(d.jam, v, true, e); }},
        {"stall", [](DocumentEntry& d, const std::string& v,
                     std::string& e) { return flowFaultValue(d.stall, v, false, e); }},
        {"doublefeed",
         [](DocumentEntry& d, const std::string& v, std::string& e) {
             auto b = parseBool(v);
             if (!b) return badValue(v, e, "flag");
             d.doubleFeed = *b;
             return true;
         }},
        {"error",
         [](DocumentEntry& d, const std::string& v, std::string& e) {
             auto parts = splitTrimmed(v, '@');
             auto detail = parseInteger(parts[0]);
             auto ms = parts.size() == 2 ? parseInteger(parts[1]) : std::nullopt;
             // The detail must be 1 to 0xFFFF so that it fits the uint16_t below, and the time is
             // required: "0xD@500" stores detail 13 at 500 ms, while "0xD" alone is refused.
             if (!detail || *detail <= 0 || *detail > 0xFFFF || !ms || *ms < 0)
                 return badValue(v, e, "error");
             d.error = std::make_pair(uint16_t(*detail), *ms);
             return true;
         }},
        {"codelinefault",
         [](DocumentEntry& d, const std::string& v, std::string& e) {
             // None has no name in this table; it is the state of a document for which the key is
             // not given.
             static const std::map<std::string, DocumentEntry::CodeLineFault> names = {
                 {"missing", DocumentEntry::CodeLineFault::Missing},
                 {"empty", DocumentEntry::CodeLineFault::Empty},
                 {"rejects", DocumentEntry::CodeLineFault::Rejects},
                 {"error", DocumentEntry::CodeLineFault::Error}};
             auto it = names.find(lowerCase(trimmed(v)));
             if (it == names.end()) return badValue(v, e, "code-line fault");
             d.codeLineFault = it->second;
             return true;
         }},
        {"imagefirst",
         [](DocumentEntry& d, const std::string& v, std::string& e) {
             auto b = parseBool(v);
             if (!b) return badValue(v, e, "flag");
             d.imageFirst = *b;
             return true;
         }},
        {"leavebus",
         [](DocumentEntry& d, const std::string& v, std::string& e) {
             // "@ms:away"
             std::string s = trimmed(v);
             // The '@' is taken off before the split at the colon, so "@2000:500" leaves at 2000
             // ms for 500 ms and "@2000:-1" leaves for good. Both numbers are needed, and -1 is
             // the lowest absence accepted.
             if (s.empty() || s[0] != '@') return badValue(v, e, "bus leave");
             auto parts = splitTrimmed(s.substr(1), ':');
             auto at = parseInteger(parts[0]);
             auto away = parts.size() == 2 ? parseInteger(parts[1]) : std::nullopt;
             if (!at || *at < 0 || !away || *away < -1) return badValue(v, e, "bus leave");
             d.leaveBus = std::make_pair(*at, *away);
             return true;
         }},
    };
    return keys;
}

// Keys with a number in their name: Badge1-3, Barcode1-4, FaultN.
bool numberedKey(DocumentEntry& d, const std::string& key, const std::string& value, std::string& e,
                 bool& known) {
    // Matches a key made of the prefix and a number from 1 to max, and sets n only on a match. A
    // number out of range counts as no match, so Barcode5 is reported as an unknown key and not as
    // a bad value.
    auto numbered = [&](const char* prefix, int max, int& n) {
        std::string p = prefix;
        if (key.size() <= p.size() || key.compare(0, p.size(), p) != 0) return false;
        auto v = parseInteger(key.substr(p.size()));
        if (!v || *v < 1 || *v > max) return false;
        n = int(*v);
        return true;
    };
    int n = 0;
    // Tells the caller why false came back: it stays true when the key was recognised but its
    // value was bad, and is cleared only when no prefix matched.
    known = true;
    if (numbered("badge", 3, n)) {
        auto t = parseText(value);
        if (!t || t->size() > 83) return badValue(value, e, "badge part");
        d.badge[n - 1] = *t;
        return true;
    }
    if (numbered("barcode", 4, n)) return barcodeValue(d, size_t(n), value, e);
    // Faults are appended, and the number serves only to make the key valid. They stay in the
    // order of the entries, and a document's Fault1 adds to the Fault1 copied from the defaults
    // instead of replacing it. The text is stored unparsed.
    if (numbered("fault", 1000, n)) {
        d.faults.push_back(trimmed(value));
        return true;
    }
    known = false;
    return false;
}

// Applies one entry to a document. The fixed names are tried first, then the numbered ones. A
// failure costs only that key: it becomes a warning such as "[Doc2] Pocket: bad pocket '5'" and
// the remaining entries still apply.
void applyDocKey(DocumentEntry& d, const std::string& section, const plat::ini::Entry& entry,
                 std::vector<std::string>& warnings) {
    std::string key = lowerCase(entry.key);
    std::string error;
    auto it = docKeys().find(key);
    bool ok;
    if (it != docKeys().end()) {
        ok = it->second(d, entry.value, error);
    } else {
        bool known = false;
        ok = numberedKey(d, key, entry.value, error, known);
        if (!known) error = "unknown key";
    }
    if (!ok) warnings.push_back("[" + section + "] " + entry.key + ": " + error);
}

// Returns the first match, in keeping with the rule that the first of two equal sections holds.
// The pointer refers into the vector passed in, so it must not outlive it.
const Section* findSection(const std::vector<Section>& sections, const std::string& name) {
    for (const auto& s : sections)
        if (sameNoCase(s.name, name)) return &s;
    return nullptr;
}

// Reads the picture files of a document; the same file at the same resolution is read once per stack.
void loadPictures(DocumentEntry& d, const std::string& folder, std::map<std::string, RasterPtr>& cache,
                  std::vector<std::string>& warnings) {
    for (int side = 0; side < 2; ++side) {
        Picture& p = side == 0 ? d.front : d.back;
        // Generated and absent pictures need no file and skip the size check as well.
        if (p.kind != Picture::Kind::File) continue;
        int dpi = side == 0 ? d.frontDpi : d.backDpi;
        std::string path = p.path;
        // A relative path is taken from the stack file's folder, so a stack can be moved together
        // with its pictures; a path that starts with '/' is used as it stands.
        if (!path.empty() && path[0] != '/' && !folder.empty()) path = folder + "/" + path;
        // The resolution is part of the key because the raster is read for a given dpi: one file
        // used at 200 and at 300 dpi makes two entries.
        std::string key = std::to_string(dpi) + ":" + path;
        auto it = cache.find(key);
        if (it == cache.end()) {
            auto r = std::make_shared<Raster>();
            std::string error;
            RasterPtr loaded;
            if (readPnmFile(path, dpi, *r, error))
                loaded = r;
            else
                warnings.push_back("[" + d.section + "] " + (side == 0 ? "Front" : "Back") + ": " + error +
                                   "; a generated picture instead");
            // A failed read is cached too, as a null pointer. The file is then tried and warned
            // about once per stack, and later documents that name it at the same dpi get a
            // generated picture without another warning.
            it = cache.emplace(key, loaded).first;
        }
        if (!it->second) {
            p = Picture{};
            continue;
        }
        p.raster = it->second;
        // Pixels to millimetres: 1000 pixels at 200 dpi are 1000 * 25.4 / 200 = 127 mm. A
        // difference of more than 1 mm either way only warns; the picture is still used. The back
        // is compared with its own size where given, otherwise with the front's.
        double w = it->second->width * 25.4 / dpi, h = it->second->height * 25.4 / dpi;
        double dw = side == 1 ? d.backWidthMM.value_or(d.widthMM) : d.widthMM;
        double dh = side == 1 ? d.backHeightMM.value_or(d.heightMM) : d.heightMM;
        if (std::fabs(w - dw) > 1 || std::fabs(h - dh) > 1) {
            char text[200];
            std::snprintf(text, sizeof text, "[%s] %s picture is %.1f x %.1f mm, the document %.1f x %.1f mm",
                          d.section.c_str(), side == 0 ? "the front" : "the back", w, h, dw, dh);
            warnings.push_back(text);
        }
    }
}

// Reads a waveform file: raw sample bytes; a file that cannot be read gives no waveform.
void loadWaveform(DocumentEntry& d, const std::string& folder, std::vector<std::string>& warnings) {
    WaveformEntry& w = d.waveform;
    if (w.kind != WaveformEntry::Kind::File) return;
    std::string path = w.path;
    if (!path.empty() && path[0] != '/' && !folder.empty()) path = folder + "/" + path;
    // Only a file: a folder would fail the read part-way, a pipe or a device never end it.
    std::error_code ec;
    std::ifstream in;
    // With an error_code, a missing or unreachable path gives false instead of an exception. The
    // stream then stays closed and the warning below covers the case.
    if (std::filesystem::is_regular_file(path, ec)) in.open(path, std::ios::binary);
    std::vector<uint8_t> bytes;
    if (in.is_open()) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.is_open() || (!in && !in.eof())) {
        warnings.push_back("[" + d.section + "] Waveform: cannot read " + path + "; no waveform");
        // The fallback is no waveform, whereas a picture that cannot be read is replaced by a
        // generated one.
        w.kind = WaveformEntry::Kind::None;
        return;
    }
    // An empty file is accepted and gives an empty sample list, not a null pointer.
    w.samples = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
}

// Looks at combinations of keys that no single parser can judge, so it must run after all of a
// document's keys are applied. It only warns and leaves the document unchanged.
void checkDocument(DocumentEntry& d, std::vector<std::string>& warnings) {
    if (d.heightMM < 53)
        warnings.push_back("[" + d.section +
                           "] HeightMM below 53 mm: the start search looks at the bottom rows");
    if (d.leadInMM >= 8) warnings.push_back("[" + d.section + "] LeadInMM must stay below the 8 mm extent");
    if (std::vector<int> left = codeLinePositions(d); !left.empty() && left.front() < 0)
        warnings.push_back("[" + d.section + "] CodeLine runs past the document's left edge");
    for (size_t i = 0; i < d.barcodes.size(); ++i) {
        const Barcode& b = d.barcodes[i];
        if (b.text.empty()) continue; // a gap in the numbering
        const std::string key = "[" + d.section + "] Barcode" + std::to_string(i + 1) + ": ";
        std::string error;
        std::string modules = barcodeModules(b, error);
        if (modules.empty()) {
            warnings.push_back(key + error + "; not drawn");
            continue;
        }
        // The width is modules times columns, at 200 columns to the inch: 100 modules of 5 columns
        // are 500 columns or 63.5 mm, so a barcode at 20 mm ends at 83.5 mm. Running off the
        // document is tested first, since a narrow quiet zone matters only for a barcode that
        // fits.
        double end = b.xMM + double(modules.size()) * d.moduleColumns * 25.4 / 200;
        if (end > d.widthMM)
            warnings.push_back(key + "ends past the document; not drawn");
        else if (b.xMM < kQuietZoneMM || end > d.widthMM - kQuietZoneMM)
            warnings.push_back(key + "a quiet zone is narrower than 11 mm");
    }
}

} // namespace

// Has no failure result: bad entries end up in warnings and everything else still counts. Relative
// picture and waveform paths are taken from folder. Text with neither a Count nor a Doc1 gives an
// empty list.
StackContents readStackText(const std::string& text, const std::string& folder) {
    StackContents stack;
    std::map<std::string, RasterPtr> pictures;
    auto ini = plat::ini::File::parse(text);
    const auto& sections = ini.sections();
    // Stays empty unless a valid Count is read, and that decides below how the list of documents
    // ends.
    std::optional<int64_t> count;
    std::vector<std::string> seen;
    for (const auto& s : sections) {
        std::string name = lowerCase(s.name);
        bool duplicate = false;
        for (const auto& n : seen)
            duplicate = duplicate || n == name;
        if (duplicate) {
            stack.warnings.push_back("[" + s.name + "] appears again; the first one holds");
            continue;
        }
        seen.push_back(name);
        if (name == "stack") {
            for (const auto& e : s.entries) {
                std::string key = lowerCase(e.key);
                auto n = parseInteger(e.value);
                // The range is part of each condition, so a known key with a bad value falls
                // through to the last branch, which looks at the name again to choose between "bad
                // value" and "unknown key".
                if (key == "count" && n && *n >= 0 && *n <= 100000)
                    count = *n;
                else if (key == "repeat" && n && *n >= 1 && *n <= 100000)
                    stack.repeat = int(*n);
                else if (key == "seed" && n && *n >= 0 && *n <= UINT32_MAX)
                    stack.seed = uint32_t(*n);
                else
                    stack.warnings.push_back(
                        "[Stack] " + e.key + ": " +
                        (key == "count" || key == "repeat" || key == "seed" ? "bad value" : "unknown key"));
            }
        } else if (name == "device") {
            for (const auto& e : s.entries) {
                // The key is tried on throwaway settings only to find errors now; the accepted
                // pair is kept as text, to be applied to real settings later. A new probe for each
                // entry keeps the entries independent of each other.
                DeviceSettings probe;
                std::string error;
                if (applyDeviceKey(probe, e.key, e.value, error))
                    stack.deviceKeys.emplace_back(e.key, e.value);
                else
                    stack.warnings.push_back("[Device] " + e.key + ": " + error);
            }
        } else if (name == "timing") {
            for (const auto& e : s.entries) {
                TimingSettings probe;
                std::string error;
                if (applyTimingKey(probe, e.key, e.value, error))
                    stack.timingKeys.emplace_back(e.key, e.value);
                else
                    stack.warnings.push_back("[Timing] " + e.key + ": " + error);
            }
        } else if (name != "defaults" && !(name.size() > 3 && name.compare(0, 3, "doc") == 0 &&
                                           parseInteger(name.substr(3)).value_or(0) > 0)) {
            // Doc sections are let through only with a number above zero, so [Doc], [Doc0] and
            // [Docs] end here.
            stack.warnings.push_back("[" + s.name + "] unknown section");
        }
    }
    // Parsed once and then copied, so a bad default is reported once and not for each document. As
    // the section is looked up by name, [Defaults] may also stand after the documents it applies
    // to.
    DocumentEntry defaults;
    std::vector<std::string> defaultWarnings;
    if (const Section* d = findSection(sections, "Defaults"))
        for (const auto& e : d->entries)
            applyDocKey(defaults, "Defaults", e, defaultWarnings);
    stack.warnings.insert(stack.warnings.end(), defaultWarnings.begin(), defaultWarnings.end());
    for (int64_t n = 1;; ++n) {
        // With Count=3, exactly three documents are made: a missing Doc2 consists of the defaults
        // alone, and a Doc4 is not read. Without Count the first missing number ends the list, so
        // a Doc3 behind a gap is not reached.
        if (count && n > *count) break;
        std::string name = "Doc" + std::to_string(n);
        const Section* s = findSection(sections, name);
        if (!s && !count) break;
        DocumentEntry doc = defaults;
        doc.section = name;
        if (s)
            for (const auto& e : s->entries)
                applyDocKey(doc, name, e, stack.warnings);
        // The check and both loads need the final sizes, paths and resolutions, so they follow the
        // last key. They also use doc.section for their messages, which is why it is set first.
        checkDocument(doc, stack.warnings);
        loadPictures(doc, folder, pictures, stack.warnings);
        loadWaveform(doc, folder, stack.warnings);
        stack.docs.push_back(std::move(doc));
    }
    // The feeder holds every pass: keep it within reason.
    constexpr size_t kMaxFeeder = 1000000;
    // Cuts the passes, never the documents: 300 documents with Repeat=100000 would be 30000000, so
    // Repeat becomes 1000000 / 300 = 3333. The test for an empty list guards the division, and the
    // minimum of 1 covers a list that alone exceeds the limit.
    if (!stack.docs.empty() && stack.docs.size() * size_t(stack.repeat) > kMaxFeeder) {
        int repeat = int(std::max<size_t>(1, kMaxFeeder / stack.docs.size()));
        stack.warnings.push_back("[Stack] Repeat=" + std::to_string(stack.repeat) + " over " +
                                 std::to_string(stack.docs.size()) + " documents is more than " +
                                 std::to_string(kMaxFeeder) + " in the feeder; " + std::to_string(repeat) +
                                 " passes");
        stack.repeat = repeat;
    }
    return stack;
}

// Fails only when the file cannot be opened, and then leaves out untouched. Trouble with the
// content still returns true and is found in out.warnings.
bool readStackFile(const std::string& path, StackContents& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read stack file " + path;
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    // The folder is the part before the last slash: "stacks/a.ini" gives "stacks", and a bare file
    // name gives ".", the current folder.
    size_t slash = path.rfind('/');
    out = readStackText(ss.str(), slash == std::string::npos ? "." : path.substr(0, slash));
    return true;
}

} // namespace cqsim
