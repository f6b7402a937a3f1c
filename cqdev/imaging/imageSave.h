// Saving a converted image (outputStage.h) as its file.
#pragma once
#include "cqrecords.h"

// Writes the descriptor's image as folder/name.extension (folder/name when the extension is empty or
// null), the name being the name pattern printed with the document number by the checked formatter.
// Reads Format, Data, Size, Width, Height, ResolutionX, NamePattern, Folder, DocNumber and SideCode as
// compressImage left them; copies the path into the Path buffer (kPathSize bytes) when there is one.
// The file is written completely or not at all, with mode 0644 less the umask, under the file-write
// mutex. Answers 1, or CQE_FILE_WRITE (2048) when the file was not written: a pattern the formatter
// refuses, a path of kPathSize bytes or more, a format without a file (0 or unknown), an image that
// does not fit its Size, or a file that could not be created or fully written.
int cqsiSave(ImageDescriptor* descriptor, const char* extension) noexcept;
