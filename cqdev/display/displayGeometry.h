// Zoom, fit, pan and rotation of a display window.
#pragma once
#include "displayContext.h"

constexpr int kZoomSteps = 11;
extern const double zoomTable[kZoomSteps]; // 1/6 ... 8; step 5 is 1:1

// destX ... marginY from the client size, the image size, the zoom step and the fit flags; the pan is
// clamped to the margins. Any zero size gives an empty destination with margins and pan 0.
void dispFitGeometry(DisplayContext* ctx);
// Sets the rotation (0, 90, 180, 270), turning size and pan by a quarter turn when needed; 1 when the
// window must be erased before painting again.
int dispSetRotation(int rotation, DisplayContext* ctx);
// The factor of the last geometry: the table's in zoom mode, the fit factor in fit mode; 0 when
// there is no geometry.
double dispFactor(const DisplayContext* ctx);
