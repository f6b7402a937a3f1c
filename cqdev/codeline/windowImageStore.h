// One 8-bit band image kept between the scan thread's band or window read and the E13B re-decoding.
#pragma once
#include <cstdint>

// Keeps a copy of rowLength x height bytes (only 256-entry grey images); flip exchanges its rows top to
// bottom. A stored image replaces an earlier one. false when nothing was stored.
bool storeWindowImage(const uint8_t* pixels, int width, int height, int rowLength, int paletteSize,
                      bool flip);
// The stored pixels, still owned by the store (null when none is stored).
const uint8_t* getWindowImage(int& width, int& height, int& paletteSize);
// Takes the stored image out of the store (the caller frees it with Lfree); null when none is stored.
uint8_t* takeWindowImage(int& width, int& height, int& rowLength, int& paletteSize);
void freeWindowImage();
