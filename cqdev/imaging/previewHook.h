// The way the imaging paints into the on-line windows: a painter the display installs. Without one
// nothing is painted.
#pragma once
#include <cstdint>

// A picture to paint; valid only during the painter's call.
struct PreviewPicture {
    const uint8_t* pixels; // rows bottom-up: the first row is the picture's bottom row
    int width;             // pixels shown per row
    int height;            // rows
    int rowBytes;          // bytes from one row to the next (at least width x channels)
    int channels;          // 1 grey (0 black, 255 white), 3 blue, green, red
};

using PreviewPainter = void (*)(void* window, const PreviewPicture& picture);

// Installs the display's painter (null removes it); the previous one.
PreviewPainter setPreviewPainter(PreviewPainter painter);
// Paints through the installed painter; nothing without one, or for a picture without pixels.
void previewPaint(void* window, const PreviewPicture& picture);
// The preview's window: the on-line window of index 1 when it is set, else the one of index 0.
void* previewWindow();
