// The two trace files of the magnetic reading: the raw MICR dump and the code-line text file.
#pragma once
#include <cstdint>

// With trace bit 0x200: "Mic%04d.raw" in the log folder (samples, peak pairs and the scanner's line)
// under the file-write mutex, and "MICR-Data Peeks %d " in the list window.
void micrRawDump(uint32_t document, const char* deviceLine);
// With trace bit 0x80: one line "%d.1: %s %d.2: %s" to the code-line file; the first write after the
// library loads truncates it. 1.
int codelineFileAppend(uint32_t document, const char* deviceLine, const char* pcLine);
void codelineFileResetForTest();
