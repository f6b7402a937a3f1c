/*
 * Locates the code line by stepping inward from both edges of the band until a column is bright
 * enough, and turns the two columns into the zone's x and width. Zone coordinates count from the
 * right and bottom edges of the pixels, so both axes are mirrored between zone and buffer. The
 * grey and colour entries share the search and pass in their own column test.
 */
#include "codelineZone.h"

#include <algorithm>

namespace {

template <typename Hit> void search(int width, int height, CodelineZone& zone, const ZoneSearch& s, Hit hit) {
    // For height 100, y 10 and zone height 30 the rows searched are 60 to 89.
    const int first = height - std::min(zone.y + zone.height, height);
    const int end = height - zone.y;
    // A step of 0 would keep the loops below from ending.
    const int step = std::max(1, s.step);
    if (first >= 0 && end > first && end <= height) {
        for (int column = width - s.inset; column > width / 2; column -= step) {
            if (column < width && hit(column, first, end)) {
                // At width 1000 a hit in column 900 gives x = 1000 - 900 + 8 = 108.
                zone.x = width - column + s.leftMargin;
                break;
            }
        }
        for (int column = s.inset; column < width / 2; column += step) {
            if (column >= 0 && hit(column, first, end)) {
                // Uses the x set just above, so the right side must be searched first. With x 108,
                // a hit in column 100 gives 1000 - 100 - 108 - 8 = 784.
                zone.width = width - column - zone.x - s.rightMargin;
                break;
            }
        }
    }
    zone.height = std::min(zone.y + zone.height, height) - zone.y;
}

} // namespace

bool zoneColumnHit(const uint8_t* pixels, int rowBytes, int column, int firstRow, int endRow, int level,
                   int percent) {
    const int rows = endRow - firstRow;
    if (rows <= 0) return false;
    int bright = 0;
    for (int r = firstRow; r < endRow; ++r)
        bright += pixels[size_t(r) * size_t(rowBytes) + size_t(column)] > level;
    // The division rounds down: of 96 rows 68 bright ones give 70 and miss a limit of 70, while 69
    // give 71 and hit.
    return bright * 100 / rows > percent;
}

bool zoneColumnHitRgb(const uint8_t* pixels, int rowBytes, int column, int firstRow, int endRow, int level,
                      int percent) {
    const int rows = endRow - firstRow;
    if (rows <= 0) return false;
    int bright = 0;
    for (int r = firstRow; r < endRow; ++r) {
        const uint8_t* p = pixels + size_t(r) * size_t(rowBytes) + 3 * size_t(column);
        bright += (p[0] + p[1] + p[2]) / 3 > level;
    }
    return bright * 100 / rows > percent;
}

void findCodelineZone(const uint8_t* pixels, int width, int height, int rowBytes, CodelineZone& zone,
                      const ZoneSearch& s) {
    if (!pixels || width <= 0 || height <= 0 || rowBytes < width) return;
    search(width, height, zone, s, [&](int column, int first, int end) {
        return zoneColumnHit(pixels, rowBytes, column, first, end, s.level, s.percent);
    });
}

void findCodelineZoneRgb(const uint8_t* pixels, int width, int height, int rowBytes, CodelineZone& zone,
                         const ZoneSearch& s) {
    if (!pixels || width <= 0 || height <= 0) return;
    // Rounds the row's bytes down to a multiple of 4 and counts whole pixels: width 101 gives 303,
    // then 300 bytes, then 100 columns. The limit by rowBytes keeps a column's three bytes inside
    // its row.
    const int columns = std::min(3 * width / 4 * 4 / 3, rowBytes / 3);
    search(columns, height, zone, s, [&](int column, int first, int end) {
        return zoneColumnHitRgb(pixels, rowBytes, column, first, end, s.level, s.percent);
    });
}

CodelineZone clipZone(CodelineZone z, int width, int height) {
    z.x = std::clamp(z.x, 0, std::max(0, width - 1));
    z.y = std::clamp(z.y, 0, std::max(0, height - 1));
    z.width = std::min(z.width, width - z.x);
    z.height = std::min(z.height, height - z.y);
    // The values stand in field order: x, width, y, height.
    if (z.width <= 0 || z.height <= 0) z = {0, width, 0, height};
    return z;
}
