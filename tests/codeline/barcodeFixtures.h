// Barcode symbols for the tests: module rows from zint (an independent encoder from Debian) or kept dumps
// of it, turned into width lists and band images; zbarimg reads the band images back.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace cqtest {

bool haveTool(const char* name);
// The module row ('1' bar) of a symbol, from "zint --dump"; empty without zint.
std::string zintModules(const std::string& type, const std::string& data);
// The module row of one line of zint's hexadecimal dump.
std::string modulesFromDump(const std::string& hex);
// Bar and space widths in 1/32 sample (first a bar, trailing spaces dropped), each module unitsPerModule
// units wide, widths jittered by up to jitter percent; ends with 0.
std::vector<uint16_t> widthsFromModules(const std::string& modules, int unitsPerModule, int jitter = 0,
                                        unsigned seed = 1);
// The modules with every element's run reversed (the symbol read from its other end).
std::string reversedModules(const std::string& modules);
// A code-line band of 96 rows: paper 220, bars 30, quiet zones of quiet columns on both sides.
struct Band {
    int width;
    int height;
    std::vector<uint8_t> pixels; // rows top to bottom
};
Band renderBand(const std::string& modules, int pixelsPerModule, int quiet = 100, bool mirror = false);
// What zbarimg reads in the band ("CODE-128:AB" and the like), empty without zbarimg or a symbol.
std::string zbarRead(const Band& band, const std::string& folder);

} // namespace cqtest
