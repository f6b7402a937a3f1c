/*
 * Turns the settings file into typed values. One reader fills the global RSet and part of
 * EngineSettings, and a second one fills the default operation, the version bounds and the reader
 * mode. Both load the file once and take their values from that loaded copy, with a default given
 * beside each key; name patterns, cut thresholds, colour lists and version bounds go through small
 * parsers of their own. The exported setters change RSet first and then write the same value to
 * the file at settingsPath(), whose path string is guarded by its own mutex.
 */
#include "settingsFile.h"
#include "nameFormat.h"
#include "tokens.h"
#include "traceLog.h"
#include "utilities.h"

#include "plat/ini.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

alignas(8) RSetRecord RSet = {}; // aligned: some of its words are shared with the run threads

std::atomic<bool> linkNt4Mode{false};

namespace {

// Allocated on first use and not deleted, so the mutex stays usable while static objects are being
// destroyed at exit.
std::mutex& pathMutex() {
    static auto* m = new std::mutex;
    return *m;
}
// The caller must hold pathMutex() for as long as it uses the returned reference.
std::string& pathValue() {
    static auto* p = new std::string("./BRIVAN.INI");
    return *p;
}

// The order is a contract with EngineSettings::colourLists: key i fills row i. Rows 0 to 2 also
// take entry i of kColourDefaults, so the three must be reordered together.
const char* const kColourKeys[9] = {"RedTargetTD1",  "GreenTargetTD1",  "BlueTargetTD1",
                                    "RedMapLowTD1",  "GreenMapLowTD1",  "BlueMapLowTD1",
                                    "RedMapHighTD1", "GreenMapHighTD1", "BlueMapHighTD1"};
// Each string holds 18 numbers, the count readIniSettings() asks for; with fewer, parseByteList()
// would return -4 and not store the list.
const char* const kColourDefaults[3] = {
    "10 12 14 16 21 32 43 55 67 79 91 108 128 155 184 215 239 255",
    "10 13 15 17 22 33 45 57 69 81 93 110 130 156 184 215 239 255",
    "10 13 15 18 23 34 48 60 71 83 96 114 135 162 190 222 244 255",
};

// A flag bit carried inside RSet.VersionWarning: while it is set, readIniSettings() keeps the
// value already there.
constexpr int kVersionWarningMark = 0x800000;

// Cuts the value to size - 1 bytes and fills the rest with zeros, so the field is terminated and
// keeps no tail of a longer earlier text. "fr%04d" in a 64-byte field gives 6 bytes and 58 zeros.
// size must be at least 1, because size - 1 would wrap at 0.
void copyText(char* dest, size_t size, const std::string& value) {
    size_t n = value.size() < size - 1 ? value.size() : size - 1;
    memcpy(dest, value.data(), n);
    memset(dest + n, 0, size - n);
}

// A name pattern is used only when the checked formatter accepts it.
void readPattern(const plat::ini::File& ini, const char* key, const char* fallback, char (&dest)[64]) {
    std::string v = ini.getString("Image", key, fallback, sizeof dest);
    if (!nameFormatValid(v.c_str())) {
        logPrintf("W\treadIniSettings(): [Image] %s \"%s\" is not a name pattern, using \"%s\"", key,
                  v.c_str(), fallback);
        // Replaced only after the log line, which still needs the refused text.
        v = fallback;
    }
    copyText(dest, sizeof dest, v);
}

// A cut threshold outside 0-255 takes its default.
int readCutThreshold(const plat::ini::File& ini, const char* key) {
    int v = ini.getInt("Image", key, 50);
    if (v < 0 || v > 255) {
        logPrintf("W\treadIniSettings(): [Image] %s %d out of range, using 50", key, v);
        v = 50;
    }
    // The setting is stored inverted: the default 50 becomes 205, the same value EngineSettings
    // starts with, and 0 becomes 255.
    return 255 - v;
}

} // namespace

EngineSettings& engineSettings() {
    static auto* s = new EngineSettings;
    return *s;
}

std::string settingsPath() {
    // The string is copied out under the lock, so the caller can go on using its copy while
    // another thread sets a new path.
    std::lock_guard lock(pathMutex());
    return pathValue();
}

void setSettingsPath(const std::string& path) {
    std::lock_guard lock(pathMutex());
    pathValue() = path;
}

// Returns 1 when count numbers were stored, -1 for null text, -2 for empty text, -3 for null out
// and -4 for too few tokens. The first three leave out untouched; -4 leaves 255 in out[0] and the
// other bytes as they were. Tokens beyond count are ignored.
int parseByteList(const char* text, uint8_t* out, int count) {
    if (!text) return -1;
    if (!*text) return -2;
    if (!out) return -3;
    out[0] = 255;
    // splitTokens() takes a writable buffer, so it gets a copy, terminating zero included, and
    // text stays unchanged.
    std::vector<char> copy(text, text + strlen(text) + 1);
    std::vector<char*> tokens;
    splitTokens(copy.data(), " \t\r\n", false, tokens);
    if (int(tokens.size()) < count) return -4;
    for (int i = 0; i < count; ++i)
        out[i] = uint8_t(strtol(tokens[size_t(i)], nullptr, 10));
    return 1;
}

void logSettingsRefusal(const char* reader, const std::string& path, int readResult) {
    // The result travels as an int, which keeps plat/ini.h out of settingsFile.h.
    auto r = plat::ini::ReadResult(readResult);
    if (r == plat::ini::ReadResult::Read || r == plat::ini::ReadResult::Missing) return;
    logPrintf("E\t%s(): settings file refused, %s, the defaults apply [%.300s]", reader, plat::ini::readResultText(r),
              path.c_str());
}

void readIniSettings(const std::string& path) {
    const plat::ini::File ini = plat::ini::File::load(path);
    EngineSettings& es = engineSettings();
    RSetRecord& r = RSet;

    es.usbProductId = ini.getInt("USB", "ID", 1);
    es.recalkInterval = ini.getInt("RECALK", "Interval", 1);
    es.recalkEnable = ini.getInt("RECALK", "Enable", 1);
    es.ocrWindowHeightMM = ini.getInt("OCRWINDOW", "HeightMM", 12);
    r.DECODESWTRACEERROR = ini.getInt("GENERAL", "DECODESWTRACEERROR", 0);
    // The default is the present level, so a file without this key leaves a level set earlier in
    // force.
    r.TRACELEVEL = ini.getInt("GENERAL", "TRACELEVEL", r.TRACELEVEL);

    r.Images = ini.getInt("Image", "Images", 0);
    r.InOffsetFrontRed = ini.getInt("Image", "InOffsetFrontRed", 14);
    r.InOffsetFrontGreen = ini.getInt("Image", "InOffsetFrontGreen", 14);
    r.InOffsetBack = ini.getInt("Image", "InOffsetBack", 14);
    r.InWidthFrontRed = ini.getInt("Image", "InWidthFrontRed", 1200);
    r.InWidthFrontGreen = ini.getInt("Image", "InWidthFrontGreen", 1200);
    r.InWidthBack = ini.getInt("Image", "InWidthBack", 1200);
    r.InHeightFrontRed = ini.getInt("Image", "InHeightFrontRed", 832);
    r.InHeightFrontGreen = ini.getInt("Image", "InHeightFrontGreen", 832);
    r.InHeightBack = ini.getInt("Image", "InHeightBack", 832);
    // The In... sizes must be read before this point, since they are the defaults here: with
    // InHeightFrontRed=900 and no HeightFrontRed, both become 900. The output widths below follow
    // the input widths in the same way.
    r.HeightFrontRed = ini.getInt("Image", "HeightFrontRed", r.InHeightFrontRed);
    r.HeightFrontGreen = ini.getInt("Image", "HeightFrontGreen", r.InHeightFrontGreen);
    r.HeightBack = ini.getInt("Image", "HeightBack", r.InHeightBack);
    r.OffxFrontRed = ini.getInt("Image", "OffxFrontRed", 0);
    r.OffxFrontGreen = ini.getInt("Image", "OffxFrontGreen", 0);
    r.OffxBack = ini.getInt("Image", "OffxBack", 0);
    r.OffyFrontRed = ini.getInt("Image", "OffyFrontRed", 0);
    r.OffyFrontGreen = ini.getInt("Image", "OffyFrontGreen", 0);
    r.OffyBack = ini.getInt("Image", "OffyBack", 0);
    r.OutWidthFrontRed = ini.getInt("Image", "OutWidthFrontRed", r.InWidthFrontRed);
    r.WidthFrontGreen = ini.getInt("Image", "WidthFrontGreen", r.InWidthFrontGreen);
    r.WidthBack = ini.getInt("Image", "WidthBack", r.InWidthBack);
    r.BrightnessFront = ini.getInt("Image", "BrightnessFront", 8);
    r.BrightnessBack = ini.getInt("Image", "BrightnessBack", 8);
    r.ContrastFront = ini.getInt("Image", "ContrastFront", 62);
    r.ContrastBack = ini.getInt("Image", "ContrastBack", 62);
    r.ResolutionFronRed = ini.getInt("Image", "ResolutionFronRed", 0);
    r.DocumentType = ini.getInt("Image", "DocumentType", 0);
    r.OnlineDisplay = ini.getInt("Image", "OnlineDisplay", 0);
    r.CodeLineTimeout = ini.getInt("Image", "CodeLineTimeout", 6000);
    r.LastBatch = ini.getInt("Image", "LastBatch", 0);
    copyText(r.ImageDir, sizeof r.ImageDir, ini.getString("Image", "ImageDir", ".", sizeof r.ImageDir));
    readPattern(ini, "NameFrontRed", "fr%04d", r.NameFrontRed);
    readPattern(ini, "NameFrontGreen", "fg%04d", r.NameFrontGreen);
    readPattern(ini, "NameBack", "ba%04d", r.NameBack);
    copyText(r.Extension, sizeof r.Extension, ini.getString("Image", "Extension", ".", sizeof r.Extension));
    r.DocExtent = ini.getInt("Image", "DocExtent", 8);
    r.LiteralImageSize = ini.getInt("Image", "LiteralImageSize", 0);
    r.MinImageWidth = ini.getInt("Image", "MinImageWidth", 100);
    // Kept as read, whereas the four HF, HB, VF and VB thresholds below are range-checked and
    // inverted.
    r.CutThreshold = ini.getInt("Image", "CutThreshold", 50);

    r.ProcessingTimeout = ini.getInt("Config", "ProcessingTimeout", 5000);
    r.SyncStart = ini.getInt("Config", "SyncStart", 0);
    r.OverlappedCallbacks = ini.getInt("Config", "OverlappedCallbacks", 1);
    // A non-zero value set before this call wins over the file.
    if (r.TCLExtension == 0) r.TCLExtension = ini.getInt("Config", "TCLExtension", 0);
    // With the mark set, the file's key is not consulted and only the mark is removed: 0x800001
    // becomes 1. The mark therefore works for one read, and a later read would take the value from
    // the file.
    if (r.VersionWarning & kVersionWarningMark)
        r.VersionWarning &= ~kVersionWarningMark;
    else
        r.VersionWarning = ini.getInt("Config", "VersionWarning", 1);
    r.DisableScanning = ini.getInt("Config", "DisableScanning", 0);

    r.ImageResolution1 = ini.getInt("Image", "ImageResolution1", 200);
    r.ImageResolution2 = ini.getInt("Image", "ImageResolution2", 254);

    // The result is not checked: a list that is refused for its length keeps its old bytes, apart
    // from the first as described at parseByteList().
    for (int i = 0; i < 9; ++i) {
        std::string list = ini.getString("Color", kColourKeys[i], i < 3 ? kColourDefaults[i] : "", 256);
        parseByteList(list.c_str(), es.colourLists[i], 18);
    }

    es.cutThresholdHF = readCutThreshold(ini, "CutThresholdHF");
    es.cutThresholdHB = readCutThreshold(ini, "CutThresholdHB");
    es.cutThresholdVF = readCutThreshold(ini, "CutThresholdVF");
    es.cutThresholdVB = readCutThreshold(ini, "CutThresholdVB");
}

// "NOVER" is no bound; any other text is a decimal version times 100, read digit by digit so that a
// bound is exact ("2.29" gives 229, not the 228 of a binary fraction); digits past the second decimal
// are dropped. A text that is not a number is logged and gives 0.
int versionBound(const std::string& text) {
    if (text == "NOVER") return 0;
    const char* p = text.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    // The sign is kept apart from the digits because a whole part of 0 cannot carry it: "-0.5"
    // must give -50.
    bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    long long whole = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p, ++digits)
        if (whole < 100000000) whole = whole * 10 + (*p - '0');
    int hundredths = 0;
    if (*p == '.' || *p == ',') {
        ++p;
        // scale runs 10, 1, 0, so later digits add nothing: "2.295" gives 20 + 9 + 0 = 29
        // hundredths. A comma is accepted as the decimal mark too.
        for (int scale = 10; *p >= '0' && *p <= '9'; ++p, ++digits, scale /= 10) hundredths += (*p - '0') * scale;
    }
    while (*p == ' ' || *p == '\t') ++p;
    // digits counts both sides of the mark, so ".5" gives 50 and "2." gives 200, while a lone sign
    // or trailing text as in "2.29a" is refused.
    if (digits == 0 || *p != '\0') {
        logPrintf("W\tcqInit(): version bound \"%s\" is not a number, using 0", text.c_str());
        return 0;
    }
    long long v = whole * 100 + hundredths;
    return int(negative ? -v : v);
}

void readInitSettings(const std::string& path) {
    const plat::ini::File ini = plat::ini::File::load(path);
    EngineSettings& es = engineSettings();
    // -1 stands for a file that names no default operation.
    es.defaultOperation = ini.getInt("GENERAL", "DEFOP", -1);
    es.versionCheck = ini.getInt("GENERAL", "OPVERSIONCHECK", 0);
    // Same order as versionBounds: entries 0 and 1 are the first from/to pair, 2 and 3 the second.
    const char* keys[4] = {"OPFROMCHECK1", "OPTOCHECK1", "OPFROMCHECK2", "OPTOCHECK2"};
    for (int i = 0; i < 4; ++i) es.versionBounds[i] = versionBound(ini.getString("GENERAL", keys[i], "NOVER", 81));
    // The comparison is exact, so a value in another case, such as "kesmar", leaves the mode off.
    es.compatibilityMode = ini.getString("GENERAL", "READERMODE", "BRIVAN", 81) == "KESMAR";
}

CQ_EXTERN_C CQ_EXPORT int cqGetBatch(void) {
    return RSet.LastBatch;
}

CQ_EXTERN_C CQ_EXPORT int cqSetBatch(int batch) {
    if (batch < 0) return -1;
    RSet.LastBatch = batch;
    // A failed write is only logged. The new number already applies in memory, so the call still
    // returns 1.
    if (!plat::ini::writeString("Image", "LastBatch", std::to_string(batch).c_str(), settingsPath()))
        logPrintf("W\tcqSetBatch(): %s not written", settingsPath().c_str());
    return 1;
}

CQ_EXTERN_C CQ_EXPORT int cqGetUserInt(int index) {
    // An index outside 0 to 7 gives 0, the same answer as a stored 0.
    if (index < 0 || index > 7) return 0;
    return RSet.UserInt[index];
}

CQ_EXTERN_C CQ_EXPORT int cqSetUserInt(int index, int value) {
    if (index < 0 || index > 7) return -1;
    RSet.UserInt[index] = value;
    // The index becomes part of the key: index 3 is written as UserInt3 in [User].
    std::string key = "UserInt" + std::to_string(index);
    if (!plat::ini::writeString("User", key, std::to_string(value).c_str(), settingsPath()))
        logPrintf("W\tcqSetUserInt(): %s not written", settingsPath().c_str());
    return 1;
}

// text may be null when only the number is wanted. Otherwise it needs room for 52 bytes: 44
// characters of kVersionText, 7 of the NT suffix and the terminating zero.
CQ_EXTERN_C CQ_EXPORT int cqVersion(char* text) {
    if (text) {
        strcpy(text, kVersionText);
        if (linkNt4Mode) strcat(text, " NT 4.0");
    }
    return kVersionNumber;
}
