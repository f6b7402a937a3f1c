// The optical reading of the bottom band of a side's front image, on the front processing thread.
#pragma once
#include <cstddef>

#include "cqrecords.h"

// Decodes the bottom bandRows rows of the descriptor's 8-bit (bottom-up) image into text (size bytes) and
// the document's code-line field: the text's length, or -1 when the merge mode is 0, the OCR software is
// not present, the read mode is below 1 or the descriptor holds no image of its size.
int DecodeCQSImage(ImageDescriptor* descriptor, int bandRows, char* text, size_t size);
// The same on 3-byte pixels; packed rows are 3 x width bytes, else rounded up to a multiple of 4.
int DecodeCQSImageColor(ImageDescriptor* descriptor, int bandRows, char* text, size_t size, int packed);

// Copies text into the document's code-line field (at most its 79 characters) under the document mutex.
void setDocumentCodeLine(ImageDescriptor* descriptor, const char* text);
// '?' becomes the reject character and, when there was one, the text is trimmed.
void trimOpticalRejects(char* text, size_t size);
