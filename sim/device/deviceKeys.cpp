/*
 * Applies one textual key and value to a settings struct after checking the value. Each section's
 * apply function builds a table from lower-case key names to setters, and applyFrom runs the one
 * that matches. The setters hold references into the caller's struct, so a table serves that
 * struct alone and is dropped when the call returns. A setter parses and checks first and assigns
 * last, which is how a rejected value leaves the setting alone. Different keys can come in any
 * order except around preset, which overwrites model, capabilities and board type: a key for one
 * of these has to follow it to last.
 */
#include "device/deviceSettings.h"
#include "stack/valueParser.h"

#include <cctype>
#include <functional>
#include <map>

namespace cqsim {
namespace {

using Setter = std::function<bool(const std::string& value, std::string& error)>;

// Both bounds are inclusive, and out is written on success alone, so callers may pass an
// uninitialised variable as long as they return on false.
bool intValue(const std::string& v, int64_t min, int64_t max, int64_t& out, std::string& error) {
    auto n = parseInteger(v);
    if (!n || *n < min || *n > max) {
        error = "bad number '" + v + "'";
        return false;
    }
    out = *n;
    return true;
}

// The range must fit T, because the cast in the setter narrows without a check: version pairs
// UINT16_MAX with a uint16_t field. Comparing as int64_t first lets 4294967296 be refused for a
// 32-bit field instead of wrapping to 0.
template <class T> Setter number(T& field, int64_t min, int64_t max) {
    return [&field, min, max](const std::string& v, std::string& e) {
        int64_t n;
        if (!intValue(v, min, max, n, e)) return false;
        field = T(n);
        return true;
    };
}

Setter flag(bool& field) {
    return [&field](const std::string& v, std::string& e) {
        auto b = parseBool(v);
        if (!b) {
            e = "bad flag '" + v + "'";
            return false;
        }
        field = *b;
        return true;
    };
}

// The limit applies to the text parseText returns, not to the raw value, and a text of exactly
// maxLength characters passes.
Setter text(std::string& field, size_t maxLength) {
    return [&field, maxLength](const std::string& v, std::string& e) {
        auto t = parseText(v);
        if (!t || t->size() > maxLength) {
            e = "bad text '" + v + "'";
            return false;
        }
        field = *t;
        return true;
    };
}

// "major.minor" with each part 0-255.
Setter versionPair(uint8_t& major, uint8_t& minor) {
    return [&major, &minor](const std::string& v, std::string& e) {
        auto parts = splitTrimmed(v, '.');
        int64_t a, b;
        // Both parts are in locals before either field changes, so "2.300" fails on the second
        // part and leaves the major number as it was. The message intValue wrote for the part is
        // replaced by one with the whole value.
        if (parts.size() != 2 || !intValue(parts[0], 0, 255, a, e) || !intValue(parts[1], 0, 255, b, e)) {
            e = "bad version '" + v + "'";
            return false;
        }
        major = uint8_t(a);
        minor = uint8_t(b);
        return true;
    };
}

// Four hex digits (a vendor or product id as the folder name carries it).
Setter idText(std::string& field) {
    return [&field](const std::string& v, std::string& e) {
        std::string t = trimmed(v);
        bool ok = t.size() == 4;
        // The cast is needed because isxdigit is undefined for negative char values. Letters keep
        // their case, so "00aB" is stored with it.
        for (char c : t)
            ok = ok && std::isxdigit((unsigned char)c);
        if (!ok) {
            e = "bad id '" + v + "' (four hex digits)";
            return false;
        }
        field = t;
        return true;
    };
}

bool applyFrom(std::map<std::string, Setter>& table, const std::string& key, const std::string& value,
               std::string& error) {
    // The names in the tables must be lower case, or this lookup could never find them:
    // "FwVersion" is sought as "fwversion". The error quotes the key as it was given.
    auto it = table.find(lowerCase(trimmed(key)));
    if (it == table.end()) {
        error = "unknown key '" + key + "'";
        return false;
    }
    return it->second(value, error);
}

} // namespace

// Touches three identity fields and the preset name; versions, serial number and limits keep their
// values. An unknown name returns before any assignment.
bool applyPreset(DeviceSettings& s, const std::string& preset) {
    std::string p = lowerCase(trimmed(preset));
    auto& id = s.identity;
    if (p == "micr") {
        id.model = "BRIVAN";
        id.capabilities = kCapMicr | kCapEndorser | kCapStamp | kCapBadge | kCapCmc7OnPc;
        id.boardType = 5;
    } else if (p == "ocrcam") {
        id.model = "TORVEN";
        id.capabilities = kCapOcrCamera | kCapDeviceOcr | kCapMicr | kCapEndorser | kCapCmc7OnPc;
        id.boardType = 11;
    } else if (p == "legacy") {
        id.model = "BRIVAN";
        id.capabilities = kCapMicr | kCapCmc7OnPc;
        id.boardType = 7;
    } else {
        return false;
    }
    s.preset = p;
    return true;
}

bool applyDeviceKey(DeviceSettings& s, const std::string& key, const std::string& value, std::string& error) {
    auto& id = s.identity;
    std::map<std::string, Setter> table = {
        {"preset",
         [&s](const std::string& v, std::string& e) {
             if (applyPreset(s, v)) return true;
             e = "unknown preset '" + v + "'";
             return false;
         }},
        {"vendor", text(id.vendor, 4)},
        {"product", text(id.product, 14)},
        {"model", text(id.model, 15)},
        {"hwversion", versionPair(id.hwMajor, id.hwMinor)},
        {"fwversion", versionPair(id.fwMajor, id.fwMinor)},
        {"capabilities", number(id.capabilities, 0, UINT32_MAX)},
        {"boardtype", number(id.boardType, 0, UINT32_MAX)},
        {"firmwarenumber", number(id.firmwareNumber, 0, UINT32_MAX)},
        {"hwvalue12", number(id.hwValue12, 0, UINT32_MAX)},
        {"version", number(id.version, 0, UINT16_MAX)},
        {"serialnumber",
         [&id](const std::string& v, std::string& e) {
             auto t = parseText(v);
             if (!t || t->size() > 32) {
                 e = "bad serial number '" + v + "'";
                 return false;
             }
             // "none" in any case sets the flag and keeps the earlier number; any other accepted
             // text clears the flag, so the last of several values decides.
             id.serialNone = sameNoCase(*t, "none");
             if (!id.serialNone) id.serialNumber = *t;
             return true;
         }},
        {"boardnumber", text(id.boardNumber, 32)},
        {"pocketlimit0", number(s.pocketLimit[0], 0, 1000000)},
        {"pocketlimit1", number(s.pocketLimit[1], 0, 1000000)},
        {"warnmargin", number(s.warnMargin, 0, 1000000)},
        {"trackcapacity", number(s.trackCapacity, 1, 8)},
        {"notreadyatstart", flag(s.notReadyAtStart)},
        {"setackvalue", number(s.setAckValue, 0, 255)},
        {"seam416", flag(s.seam416)},
        {"refusewindows", flag(s.refuseWindows)},
    };
    return applyFrom(table, key, value, error);
}

bool applyTimingKey(TimingSettings& s, const std::string& key, const std::string& value, std::string& error) {
    // One day, 86,400,000 ms, is the ceiling for every time in this table. The two away times
    // start at -1 instead of 0, in line with BusTrip::awayMs, where a negative time means the
    // device never comes back.
    constexpr int64_t maxMs = 24LL * 3600 * 1000;
    std::map<std::string, Setter> table = {
        {"codelinems", number(s.codeLineMs, 0, maxMs)},
        {"decoms", number(s.decoMs, 0, maxMs)},
        {"endorsems", number(s.endorseMs, 0, maxMs)},
        {"imagems", number(s.imageMs, 0, maxMs)},
        {"pocketms", number(s.pocketMs, 0, maxMs)},
        {"codelinepolls", number(s.codeLinePolls, 0, 1000000)},
        {"decopolls", number(s.decoPolls, 0, 1000000)},
        {"endorsepolls", number(s.endorsePolls, 0, 1000000)},
        {"imagepolls", number(s.imagePolls, 0, 1000000)},
        {"pocketpolls", number(s.pocketPolls, 0, 1000000)},
        {"fastfeedgapms", number(s.fastFeedGapMs, 0, maxMs)},
        {"badgems", number(s.badgeMs, 0, maxMs)},
        {"ejectms", number(s.ejectMs, 0, maxMs)},
        {"calibrationms", number(s.calibrationMs, 0, maxMs)},
        {"erasebusyms", number(s.eraseBusyMs, 0, maxMs)},
        {"writebusyms", number(s.writeBusyMs, 0, maxMs)},
        {"loaderleavems", number(s.loaderLeaveMs, 0, maxMs)},
        {"loaderawayms", number(s.loaderAwayMs, -1, maxMs)},
        {"runleavems", number(s.runLeaveMs, 0, maxMs)},
        {"runawayms", number(s.runAwayMs, -1, maxMs)},
        {"decisiontimeoutms", number(s.decisionTimeoutMs, 0, maxMs)},
    };
    return applyFrom(table, key, value, error);
}

bool applyTransportKey(TransportSettings& s, const std::string& key, const std::string& value,
                       std::string& error) {
    std::map<std::string, Setter> table = {
        {"vid", idText(s.vid)},
        {"pid", idText(s.pid)},
        {"serial",
         [&s](const std::string& v, std::string& e) {
             std::string t = trimmed(v);
             // The length is checked after trimming, and an empty serial is refused. A blank
             // inside, as in "SIM 1", fails the character test below.
             bool ok = !t.empty() && t.size() <= 32;
             for (char c : t)
                 ok = ok && (std::isalnum((unsigned char)c) || c == '_' || c == '-' || c == '.');
             if (!ok) {
                 e = "bad serial '" + v + "'";
                 return false;
             }
             s.serial = t;
             return true;
         }},
        {"pathstyle",
         [&s](const std::string& v, std::string& e) {
             std::string t = lowerCase(trimmed(v));
             if (t == "normal")
                 s.pathStyle = plat::usb::PathStyle::Normal;
             else if (t == "nopid")
                 s.pathStyle = plat::usb::PathStyle::NoPid;
             else if (t == "novid")
                 s.pathStyle = plat::usb::PathStyle::NoVid;
             else {
                 e = "bad path style '" + v + "'";
                 return false;
             }
             return true;
         }},
        {"devicesocket", flag(s.deviceSocket)},
        {"interface", flag(s.interface)},
    };
    return applyFrom(table, key, value, error);
}

bool applyCalibrationKey(CalibrationSettings& s, const std::string& key, const std::string& value,
                         std::string& error) {
    std::map<std::string, Setter> table = {
        {"white", number(s.white, 0, 255)},
        {"black", number(s.black, 0, 255)},
        {"ocrwhite", number(s.ocrWhite, 0, 255)},
        {"ocrblack", number(s.ocrBlack, 0, 255)},
        {"driftfront", number(s.driftFront, -255, 255)},
        {"driftback", number(s.driftBack, -255, 255)},
        {"deadpixels",
         [&s](const std::string& v, std::string& e) {
             // Entries gather in a local list that replaces the old one as a whole: with "5,900"
             // the 900 exceeds 863 and the earlier pixels stay. A blank value skips the loop and
             // so clears the list. Duplicates and order are kept as written.
             std::vector<int> pixels;
             if (!trimmed(v).empty()) {
                 for (const auto& part : splitTrimmed(v, ',')) {
                     int64_t n;
                     if (!intValue(part, 0, 863, n, e)) return false;
                     pixels.push_back(int(n));
                 }
             }
             s.deadPixels = pixels;
             return true;
         }},
    };
    return applyFrom(table, key, value, error);
}

} // namespace cqsim
