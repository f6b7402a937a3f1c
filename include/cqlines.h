/* Line averages of an image window, for measuring the brightness of scanned documents. */
#ifndef CQLINES_H
#define CQLINES_H

#include "cqdef.h"

CQ_BEGIN_DECLS

/* An 8-bit image of width x height bytes, rows of width bytes. The window of w x h pixels at x, y is
 * clipped to the image (a w or h of 0 reaches to the image's edge); out[i] gets the mean of its row
 * y + i. Returns the mean of the row means, or -1 (nothing written) for a null pointer, a negative
 * argument or a window that is empty after clipping. */
CQ_EXPORT int UByteLineAverages(const unsigned char* image, int width, int height, int x, int y, int w, int h,
                                int* out);
/* A 1-bit image (width a multiple of 8), rows of width / 8 bytes. The window is clipped as above and
 * read in whole bytes from byte x / 8; out[i] gets the percentage of set bits of its row. Returns the
 * mean of the percentages, or -1 (nothing written) as above or when the window holds no whole byte. */
CQ_EXPORT int BitLinePercentages(const unsigned char* image, int width, int height, int x, int y, int w,
                                 int h, int* out);

/* Measures a JPEG file: decodes it to grey and takes the line averages of the window that leaves the
 * given margins (its width rounded down to a multiple of 8). *means, when not null, is freed with Lfree
 * and replaced by a new array of *count line means (free it with Lfree). 5, or -3 when no reader can be
 * made, -4 when the file cannot be decoded or memory lacks, -1 for a null argument or margins that leave
 * no window. */
CQ_EXPORT int LineAveragesFromFile(const char* file, int left, int top, int right, int bottom, int** means,
                                   int* count);

CQ_END_DECLS

#endif
