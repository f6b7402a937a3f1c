/*
 * Answers window, band and E13B decoding calls with 0; only decodeOcrBand touches its output,
 * emptying a non-null text.
 */
#include "e13bRedecode.h"
#include "ocrBand.h"
#include "ocrWindow.h"
int ocrswDecode(int, int&) { return 0; }
int decodeOcrBand(char* t, size_t) { if (t) *t = 0; return 0; }
int storeCodelineWindow(int, int&) { return 0; }
int decodeE13BRFromPc(char*, size_t, uint32_t) { return 0; }
int DecodeCQSRE13B(ImageDescriptor*, int, char*, size_t, uint32_t) { return 0; }
int DecodeCQSRE13BColor(ImageDescriptor*, int, char*, size_t, int, uint32_t) { return 0; }
