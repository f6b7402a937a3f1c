// The code line read from the front image on scanners with the OCR camera (front processing thread).
#pragma once

struct SideRecord;

// Reads, merges and delivers the code line of the slot's main image when the scanner and the read mode
// ask for it; 1 when a line was delivered, else 0.
int readFrontImageCodeLine(SideRecord* slot);
