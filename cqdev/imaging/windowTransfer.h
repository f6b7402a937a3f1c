// The image windows the device cuts for the code-line recognition and the application's windows: read
// after their window request, turned upright, the colour ones interleaved.
#pragma once
#include <cstdint>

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
// Output row i (i < pixels), column j (j < lines), rows of lines bytes: pixel pixels - 1 - i of scan line
// j, or of scan line lines - 1 - j with mirror 0. 1; -1 for a type other than 1 or no data.
int rotateWindowImage(const uint8_t* src, uint8_t* dst, int pixels, int lines, int type, int mirror);
// The n / 3 scan lines of m + 1 pixels (plane index k x m + j) of three planes of planeBytes bytes into
// rows of n bytes, blue, green, red: row m - j takes pixel j of every scan line, the last scan line first.
// Pixels beyond a plane read as white. 0; -1 (nothing written) when rows 0 to m do not fit dstBytes.
int interleaveRgbPlanes(const uint8_t* red, const uint8_t* green, const uint8_t* blue, uint32_t planeBytes,
                        int n, int m, uint8_t* dst, uint64_t dstBytes);
