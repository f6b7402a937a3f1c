// Writes a panel script in the scrambled form the device library reads.
//   panelscramble SCRIPT.tcl OUT.tce [HEADER]
#include "panelScript.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

// Reads the whole script into memory, scrambles it with the panel key and a header, and writes the
// result. The output is opened only after the scrambling succeeded, so a refused script leaves an
// existing file untouched.
int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s SCRIPT.tcl OUT.tce [HEADER]\n", argv[0]);
        return 2;
    }
    // Binary mode keeps line ends exactly as they are in the script.
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "panelscramble: %s cannot be read\n", argv[1]);
        return 1;
    }
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Without a third argument the header is "panel"; an empty result means the input was refused.
    const std::vector<uint8_t> out = scrambleText(text, kPanelKey, argc == 4 ? argv[3] : "panel");
    if (out.empty()) {
        std::fprintf(stderr, "panelscramble: script too short or header too long\n");
        return 1;
    }
    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    return file ? 0 : 1;
}
