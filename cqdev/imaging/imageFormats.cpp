/*
 * Looks up a file extension by using the format code as index into a constant table; codes outside
 * it get entry 0's.
 */
#include "imageFormats.h"

const ImageFormatEntry imageFormatTable[kImageFormatCount] = {
    {"000", CQ_FORMAT_NONE},         {"RAW", CQ_FORMAT_RAW},     {"BMP", CQ_FORMAT_BMP},
    {"TIF", CQ_FORMAT_TIFF_GREY},    {"TIF", CQ_FORMAT_TIFF_G4}, {"JPG", CQ_FORMAT_JPEG},
    {"TIF", CQ_FORMAT_TIFF_BITONAL},
};

const char* imageFormatExtension(int format) {
    if (format < 0 || format >= kImageFormatCount) return imageFormatTable[0].extension;
    return imageFormatTable[format].extension;
}
