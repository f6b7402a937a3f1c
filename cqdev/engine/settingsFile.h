// BRIVAN.INI and the settings record RSet.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "cqsettings.h"

// Settings kept beside RSet, read by the first cqInit.
struct EngineSettings {
    int usbProductId = 1;       // [USB] ID
    int recalkInterval = 1;     // [RECALK] Interval, ms
    int recalkEnable = 1;       // [RECALK] Enable
    int ocrWindowHeightMM = 12; // [OCRWINDOW] HeightMM
    // Edge-search thresholds held as 255 - setting: horizontal front, horizontal back, vertical front, back.
    int cutThresholdHF = 205, cutThresholdHB = 205, cutThresholdVF = 205, cutThresholdVB = 205;
    // red, green, blue target; red, green, blue low map; red, green, blue high map.
    uint8_t colourLists[9][18] = {};
    // Read by every cqInit.
    int defaultOperation = -1;   // [GENERAL] DEFOP
    bool compatibilityMode = false; // [GENERAL] READERMODE "KESMAR"
    int versionCheck = 0;           // [GENERAL] OPVERSIONCHECK
    int versionBounds[4] = {};      // OPFROMCHECK1, OPTOCHECK1, OPFROMCHECK2, OPTOCHECK2 (x 100)
    int minChars = 6;               // [OCRSW] MINCHARS
    int offsetDX = 8, offsetSX = 8; // [OCRSW] OFFSETDX, OFFSETSX
    int e13bThreshold = 30;         // [OCR] THREASHOLD
    int barcodeThreshold = 50;      // [BARCODE] THREASHOLD
};

// The settings that every cqInit reads again (not RSet).
void readInitSettings(const std::string& path);
// A version bound of the settings file as a whole number of hundredths; "NOVER" gives 0.
int versionBound(const std::string& text);

EngineSettings& engineSettings();

// Full path of the settings file, derived when the library loads.
std::string settingsPath();
void setSettingsPath(const std::string& path);

// Fills RSet and the engine settings from the file (first cqInit).
void readIniSettings(const std::string& path);
// The trace line of a settings file that the reader refused (no regular file, too large): read as
// empty, as a missing file is; nothing for a file that was read or is missing.
void logSettingsRefusal(const char* reader, const std::string& path, int readResult);
int parseByteList(const char* text, uint8_t* out, int count);

// Set by the device link when it runs in the single-handle mode of Windows NT 4.0.
extern std::atomic<bool> linkNt4Mode;

constexpr int kVersionNumber = 3060;
constexpr const char* kVersionText = "LYRAX - BRIVAN USB API-32 V2.35 (08-09-2008)";
