// The optical reading of the scanner's OCR window on the scan thread.
#pragma once

// Requests and reads window 4 (or 5 with read mode bit 0x10000) of a document of lengthMM and decodes
// it: 1, or 0 when no window is enabled or the request fails. parameter: the request parameter, 3 after a
// window of the document was read.
int ocrswDecode(int lengthMM, int& parameter);
