// Debug dumps of the code-line readers: files in the log folder only, under names this library forms
// itself from fixed patterns (digits, letters, '_', '-', '.'), written privately under the file-write mutex.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The full path of a dump in the log folder; empty (and a trace line) when the name is not a plain file
// name of at most 128 characters.
std::string dumpPath(const std::string& name);
// Writes the bytes to the dump; false after a trace line when it could not be written.
bool writeDump(const std::string& name, const void* data, size_t size);
// Appends (or after truncating, writes) text to a file given by its full path, mode 0600.
bool writePrivateFile(const std::string& path, const void* data, size_t size, bool append);

// A file name formed from one of this library's literal patterns; empty when it exceeds 159 characters.
std::string dumpName(const char* format, ...) __attribute__((format(printf, 1, 2)));

// An 8-bit grey bitmap file of width x height pixels given top to bottom, with a 256-entry grey palette.
bool writeGreyBmpDump(const std::string& name, const uint8_t* pixels, int width, int height);
