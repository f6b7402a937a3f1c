// Image formats and their file extensions.
#pragma once
#include "cqrecords.h"

struct ImageFormatEntry {
    const char* extension;
    int code;
};

constexpr int kImageFormatCount = 7;
extern const ImageFormatEntry imageFormatTable[kImageFormatCount];

// The extension of a format, "000" for a code outside the table.
const char* imageFormatExtension(int format);
