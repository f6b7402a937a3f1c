// Readings of the code line on the PC: the magnetic waveform (CMC7), the OCR engine on image bands,
// and the E13B re-decoder.
#pragma once
#include <cstdint>

void micrRawDump();
// Decodes CMC7 from the magnetic samples into out (256 bytes); 1 when a line was read.
int cmc7FromPc(char* out);
void codelineFileAppend(const char* deviceLine, const char* pcLine);

// Loads the outside OCR library and initialises it; true when it is there.
bool loadOcrEngine();
bool ocrEngineLoaded();
void decodeOcrBand();
void ocrswDecode(uint32_t document, int lengthMM);

void getE13BCharPos();
void storeCodelineWindow();
void decodeE13BRFromPc();
