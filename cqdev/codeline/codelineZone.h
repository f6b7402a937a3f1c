// The code-line zone of a band image: the columns between the first bright columns found from either side.
#pragma once
#include <cstdint>

struct CodelineZone {
    int x, width, y, height;
};

struct ZoneSearch {
    int level = 50;   // a pixel brighter than this counts
    int percent = 70; // a column hits when more than this share of its pixels count
    int step = 2;
    int inset = 8;
    int rightMargin = 8;
    int leftMargin = 8;
};

// pixels: rows top to bottom, rowBytes apart, one byte per pixel (grey) or three (Rgb: the column value is
// the mean of the three). The zone comes in with the caller's initial values; a side without a hit keeps
// them. Rows searched: height - min(y + zone height, height) up to height - y.
void findCodelineZone(const uint8_t* pixels, int width, int height, int rowBytes, CodelineZone& zone,
                      const ZoneSearch& search);
void findCodelineZoneRgb(const uint8_t* pixels, int width, int height, int rowBytes, CodelineZone& zone,
                         const ZoneSearch& search);
bool zoneColumnHit(const uint8_t* pixels, int rowBytes, int column, int firstRow, int endRow, int level,
                   int percent);
bool zoneColumnHitRgb(const uint8_t* pixels, int rowBytes, int column, int firstRow, int endRow, int level,
                      int percent);
// Clips the zone to the image; an empty zone becomes the whole image.
CodelineZone clipZone(CodelineZone zone, int width, int height);
