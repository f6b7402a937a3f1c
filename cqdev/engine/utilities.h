// Small services shared by the engine: whole-file reads and writes, row and text reversal, the
// endorsement formatter and the memory offsets of the scanner's image areas.
#pragma once
#include <cstddef>
#include <cstdint>

#include "cqutil.h"
#include "plat/sync.h"

// Reads a whole file into a new Lmalloc buffer: its size, or -1 missing, -2 open failed, -3 short
// read, -4 no memory. On any negative result *buffer is null and nothing is left to free.
int64_t getFile(const char* path, uint8_t** buffer);
// Creates or truncates the file and writes it byte for byte: bytes written, or -1 null path, -2 null
// data, -3 length below 1, -11 empty path, -4 open failed, -5 write failed.
int64_t putFile(const char* path, const void* data, int64_t length);
plat::Mutex& getFileMutex();

int flipRows(const uint8_t* source, uint8_t* destination, size_t rowBytes, size_t rows);
void strReverse(const char* source, char* destination);

constexpr size_t kEndorsementSize = 80;
// 1 when the text holds a "%" and was printed as a pattern with the document number into output
// (kEndorsementSize bytes); else 0 after copying the text. A pattern the checked formatter refuses is
// copied as it stands.
int formatEndorserText(const char* text, char* output, int document, size_t size = kEndorsementSize);

int64_t memOffset(int area);

// A decimal number with a decimal point, whatever the process locale says.
double parseCDouble(const char* text);
