#include "barcodeDecoders.h"

#include <cstring>

void initBarcodeConfig(BarcodeConfig& config, uint16_t enable) {
    config.enable = enable;
    config.options1 = config.options2 = config.found = 0;
    // The reject mark, then the symbology letters; byte 14 stays unset.
    const char letters[7] = {'?', 'a', 'b', 'c', 'd', 'e', 0};
    memcpy(config.letters, letters, 6);
    config.letters[7] = 'f';
}
