// The image windows the device cuts for the code-line recognition and the application's windows: read
// after their window request, turned upright, the colour ones interleaved.
#pragma once
#include <cstdint>

struct ImageWindow;

// Largest window read: scan lines x pixels.
constexpr int64_t kMaxWindowPixels = int64_t(16) << 20;

// Reads lines scan lines of pixels bytes from the current device address (set by the window request) and
// turns them into window entry index's new buffer of 2 x lines x pixels bytes, white beyond the window;
// byteSize gets its size. The entry's previous buffer is its user's to release. 1 (also when the window's
// type cannot be turned: the buffer stays white); -1 after a block not received (ErrorCode 8198) or for
// a window index or size out of range.
int readWindowImage(uint32_t address, int lines, int pixels, int fourth, int windowIndex, uint32_t* byteSize);
// The colour window: three planes (red, green, blue at address, + 0x200000, + 0x400000), each asked for
// with its window request and read, interleaved into window entry index's new buffer of 6 x plane bytes
// (byteSize). 1; 0 when the scanner refuses a request or the buffer cannot be had; -1 after a block not
// received (8198) or for a window that does not fit its planes.
int dokovaRecColorOVT(uint32_t address, int lines, int pixels, int fourth, int windowIndex,
                      uint32_t* byteSize);
// The window request (command 38) of an entry at the device address: flag, BOTTOMROW, HEIGHTROW,
// STARTCOLUMN. 1 accepted, else refused.
int requestImageWindow(const ImageWindow& window, uint32_t address, int flag);
// What the window users read of entry index (window: its values) for a document, lines scan lines of its
// HEIGHTROW pixels: in the new image mode the request with the parameter at the address and the grey read,
// in the legacy image mode the colour read, which asks for its planes itself. 1 with *image (at least
// lines x HEIGHTROW bytes, rows of lines bytes; the caller's, freeCounted); 0 when the scanner refuses the
// window (or the colour read has no memory); -1 when the read failed, as the read reported it.
int fetchWindowImage(int index, const ImageWindow& window, uint32_t address, int lines, int parameter,
                     uint8_t** image);
// Output row i (i < pixels), column j (j < lines), rows of lines bytes: pixel pixels - 1 - i of scan line
// j, or of scan line lines - 1 - j with mirror 0. 1; -1 for a type other than 1 or no data.
int rotateWindowImage(const uint8_t* src, uint8_t* dst, int pixels, int lines, int type, int mirror);
// The n / 3 scan lines of m + 1 pixels (plane index k x m + j) of three planes of planeBytes bytes into
// rows of n bytes, blue, green, red: row m - j takes pixel j of every scan line, the last scan line first.
// Pixels beyond a plane read as white. 0; -1 (nothing written) when rows 0 to m do not fit dstBytes.
int interleaveRgbPlanes(const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint32_t planeBytes,
                        int n, int m, uint8_t* dst, uint64_t dstBytes);
