// Windows of the document image that the scanner cuts in its memory: entries 0-3 the application's,
// 4 the code-line band read on the PC, 5 the alternative band.
#pragma once
#include <cstdint>

struct ImageWindow {
    uint32_t enable; // exactly 1: on
    uint32_t BOTTOMROW;
    uint32_t HEIGHTROW;
    uint32_t STARTCOLUMN;
    uint32_t FORMAT;
    uint32_t FLAG;
    uint32_t WIDTH;
    uint32_t GRAY;
    uint32_t RES;
    char name[20];
    uint8_t* image;
};

constexpr int kImageWindows = 6;
// The entry itself, for the library's initialisation; readers on other threads take a snapshot.
ImageWindow* imageWindow(int index);
// A copy of the entry taken under the table's lock, so that one request and its read see the same sizes.
bool imageWindowSnapshot(int index, ImageWindow& out);
bool imageWindowEnabled(int index);
// The entry's image, set by the window reads and taken out by the window's user, under the table's lock.
void imageWindowSetImage(int index, uint8_t* image);
uint8_t* imageWindowTakeImage(int index);
bool anyClientWindow();
bool anyWindowOrOcrZone();

// Rows a window may have: a window larger than the camera or the protocol allows is refused.
constexpr uint32_t kMaxWindowRows = 4096;
// The byte size of a window of lines x rows, computed without overflow; 0 for a window that cannot be read.
uint64_t windowBytes(uint32_t lines, uint32_t rows);
// The window can be requested (its values fit the request's 16-bit fields) and read at width scan lines.
bool windowReadable(const ImageWindow& window, int width);
