// The OCR engine's font code for a read mode.
#pragma once

constexpr int kAlternativeZoneFont = 256; // the whole image goes to the engine without zone search

int ocrFontFromReadMode(int readMode);
