/*
 * Performs no decoding: the functions have empty bodies or report an absent engine, and cmc7FromPc
 * empties its output.
 */
#include "pcDecoding.h"

void micrRawDump() {}

int cmc7FromPc(char* out) {
    if (out) out[0] = '\0';
    return 0;
}

void codelineFileAppend(const char*, const char*) {}

bool loadOcrEngine() { return false; }
bool ocrEngineLoaded() { return false; }
void decodeOcrBand() {}
void ocrswDecode(uint32_t, int) {}

void getE13BCharPos() {}
void storeCodelineWindow() {}
void decodeE13BRFromPc() {}
