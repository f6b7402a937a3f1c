// Marking and trimming of unreadable characters in a code line.
#pragma once
#include <cstddef>

// Replaces every from in text by to; 1 when at least one was found (also when the two are equal), else 0.
int replaceChar(char* text, char from, char to);

// Trims the code line input into output (outSize bytes, at least as large as the input): leading and
// trailing blanks, and reject characters in front of or after a code-line symbol. mixed is the MICR part of
// the read mode (0 for an optical line alone): the line then ends at its last separator. Returns the
// number of reject characters in the output, -1 for a line of blanks and rejects only (or an output too
// small), -2 in mixed mode 1 when the optical field is empty; on -1 and -2 the output is empty. Without
// mixed the input itself loses its trailing blanks. traceBits bit 0x2 writes the trace lines.
int OCR_Sfronda(char* input, char* output, size_t outSize, char reject, int mixed, int traceBits);
