// E13B re-decoding: the scanner's magnetic E13B line read again from an image of the code-line band.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cqrecords.h"

// Reads window 4 and keeps it for the re-decoder: 0 when window 4 is not enabled, else 1.
int storeCodelineWindow(int lengthMM, int& parameter);
// Scan thread: re-decodes the document's line from the kept band image into line (size bytes); 0 when no
// image is kept, else 1.
int decodeE13BRFromPc(char* line, size_t size, uint32_t document);
// Front processing thread: re-decodes from the bottom band of the front image into result (size bytes)
// and the document's code-line field; the result's length, or -1 without memory for the band.
int DecodeCQSRE13B(ImageDescriptor* descriptor, int bandRows, char* result, size_t size, uint32_t document);
int DecodeCQSRE13BColor(ImageDescriptor* descriptor, int bandRows, char* result, size_t size, int packed,
                        uint32_t document);
