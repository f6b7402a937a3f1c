// Barcode symbols as module strings ('1' a bar module, '0' a space module, quiet zones not included),
// from the public symbologies' tables, and their drawing into the front picture: bars across the bottom
// 96 rows at 200 dpi (the band), a number of columns per module at 200 dpi (ModuleCols).
#pragma once
#include "stack/stackContents.h"
#include "synth/raster.h"

#include <string>

namespace cqsim {

inline constexpr double kQuietZoneMM = 11;

// Each gives the modules of the text, or an empty string and the reason.
// Code 128: set C for an even number of digits, set A for text with control characters, set B otherwise.
std::string code128Modules(const std::string& text, std::string& error);
// Code 39 between its start and stop '*'; characters outside its 43 are written as full-ASCII pairs.
std::string code39Modules(const std::string& text, std::string& error);
// Interleaved 2 of 5 of digits; an odd count gets a leading 0.
std::string i2of5Modules(const std::string& text, std::string& error);

// "2122" (bar, space, bar, ... widths in modules) as modules.
std::string modulesFromWidths(const std::string& widths);
std::string barcodeModules(const Barcode& b, std::string& error);
// Draws the barcode at its place; false with the reason when it cannot be drawn.
bool drawBarcode(Raster& picture, const Barcode& b, int moduleColumns, uint8_t ink, std::string& error);

} // namespace cqsim
