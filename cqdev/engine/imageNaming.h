// The naming rule of document image files, shared by the writers, the display and code-line polling.
#pragma once
#include <cstddef>
#include <string>

// folder/name.extension (folder/name without the automatic extension); name = the pattern printed with
// the document number. Empty when the pattern is refused.
std::string imagePath(const char* folder, const char* pattern, const char* extension, bool autoExtension,
                      long document);
// The file of a document's image by display side: 0-2 main images of the front, front green and back
// records, 3-5 their second images, 99 as 0. Empty for another side or no record.
std::string imageFileName(int side, long document);
