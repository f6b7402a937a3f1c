// The 2:1 reduction of a main picture placed at the finer resolution of its second image.
#pragma once
#include <cstdint>

#include "sideRecord.h"

// Halves a picture in place: new width (width / 8) x 4, new height height / 2, each pixel the mean of a
// 2 x 2 block; the new sizes are written back. Returns the picture; null (sizes untouched) for a null
// picture or one whose halved size would be empty.
uint8_t* halveImage(uint8_t* picture, int* width, int* height);
// halveImage of the record's image with its placed width and output height, which take the new sizes.
// 1; -1 without a record or image, or when the halved picture would be empty (nothing changes then).
int reduceMainImage(SideRecord* record);
