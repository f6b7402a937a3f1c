/*
 * Builds test symbols in steps: zint's hexadecimal dump becomes a string of '1' and '0' modules,
 * and that becomes either a list of widths or a grey image. Both external tools run through the
 * shell, and their absence gives an empty string rather than an error, so callers check haveTool
 * or the result.
 */
#include "barcodeFixtures.h"
#include "processes.h"
#include "tempDir.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace cqtest {
namespace {

std::string run(const std::string& command) {
    return runCommand(command).output;
}

// Inside single quotes the shell takes all but the quote itself literally, so a quote closes the
// string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

} // namespace

bool haveTool(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// Characters other than 0-9 and A-F are skipped, lower-case digits included. D2 gives 11010010,
// then loses its last 0.
std::string modulesFromDump(const std::string& hex) {
    std::string m;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        for (int b = 3; b >= 0; --b)
            m += (v >> b) & 1 ? '1' : '0';
    }
    // A symbol ends with a bar, so trailing zeros are only padding up to a whole hex digit.
    while (!m.empty() && m.back() == '0')
        m.pop_back();
    return m;
}

std::string zintModules(const std::string& type, const std::string& data) {
    if (!haveTool("zint")) return {};
    std::string out = run("zint --dump -b " + type + " -d " + quoted(data) + " 2>/dev/null");
    return modulesFromDump(out.substr(0, out.find('\n')));
}

std::vector<uint16_t> widthsFromModules(const std::string& modules, int unitsPerModule, int jitter,
                                        unsigned seed) {
    std::vector<uint16_t> widths;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> spread(-jitter, jitter);
    size_t i = modules.find('1');
    size_t end = modules.find_last_of('1');
    // Runs from the first bar to the last one; a row without bars yields just the closing 0.
    while (i != std::string::npos && i <= end) {
        size_t j = i;
        while (j <= end && modules[j] == modules[i])
            ++j;
        int w = int(j - i) * unitsPerModule;
        // Two modules of 80 units make 160; a spread of -15 turns that into 160 * 85 / 100 = 136.
        if (jitter) w = w * (100 + spread(random)) / 100;
        // At least 1, because a width of 0 would end the list early.
        widths.push_back(uint16_t(std::max(w, 1)));
        i = j;
    }
    widths.push_back(0);
    return widths;
}

std::string reversedModules(const std::string& modules) {
    return std::string(modules.rbegin(), modules.rend());
}

Band renderBand(const std::string& modules, int pixelsPerModule, int quiet, bool mirror) {
    std::string m = mirror ? reversedModules(modules) : modules;
    Band b;
    b.height = 96;
    b.width = int(m.size()) * pixelsPerModule + 2 * quiet;
    // Rounded up to a multiple of 4, so 485 becomes 488 and the right margin gains three columns.
    b.width = (b.width + 3) / 4 * 4;
    b.pixels.assign(size_t(b.width) * size_t(b.height), 220);
    for (int y = 0; y < b.height; ++y)
        for (size_t k = 0; k < m.size(); ++k)
            if (m[k] == '1')
                for (int p = 0; p < pixelsPerModule; ++p)
                    b.pixels[size_t(y) * size_t(b.width) + size_t(quiet) + k * size_t(pixelsPerModule) +
                             size_t(p)] = 30;
    return b;
}

std::string zbarRead(const Band& band, const std::string& folder) {
    if (!haveTool("zbarimg")) return {};
    std::string path = folder + "/band.pgm";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return {};
    fprintf(f, "P5\n%d %d\n255\n", band.width, band.height);
    fwrite(band.pixels.data(), 1, band.pixels.size(), f);
    fclose(f);
    std::string out = run("zbarimg -q --nodbus " + quoted(path) + " 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

} // namespace cqtest
