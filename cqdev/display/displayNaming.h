// The display's side of the image naming rule: wildcard paths of a side's files, and the document
// number that a path carries.
#pragma once
#include <string>

#include "sideRecord.h"

// The wildcard path of all image files of a display side (0-5, 99 as 0): the name pattern with its
// number field replaced by "*" ("*.*" for a pattern without one), in the side's folder, with its
// extension when the automatic-extension flag is set. Empty for another side or no record.
std::string imageFilePattern(int side);
// The document number of a main-image path: -18 for a null or empty path, -1 when it matches no
// side's folder and pattern or carries no number above 0.
int docNumberFromFileName(const char* path, const SideRecords& records = sideRecords());
// The folder of a display side's images (main folder for 0-2, second folder for 3-5).
std::string displaySideFolder(int side);
