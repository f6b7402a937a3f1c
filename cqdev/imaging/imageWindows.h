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
ImageWindow* imageWindow(int index);
bool anyClientWindow();
bool anyWindowOrOcrZone();
