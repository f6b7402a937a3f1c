/* Records the device library hands to the application's callbacks. Fields follow each other without
   gaps; pointer fields are native pointers, so the sizes differ between 32-bit and 64-bit builds. */
#ifndef CQRECORDS_H
#define CQRECORDS_H

#include "cqdef.h"

#define CQ_PTR_SIZE ((int)sizeof(void*))

/* One output image. */
typedef struct CQ_PACKED ImageDescriptor {
    uint32_t DocNumber;
    int16_t OffsetX; /* main image: first scan line kept; second image: its left edge */
    int16_t OffsetY; /* main image: first pixel kept of a scan column; second image: its top edge */
    uint16_t Flags;  /* 0x100 cut to the document's size; 0x200..0x4000 alignment of a cut side */
    uint8_t SideCode;
    uint8_t Format;      /* ImageFormat, 0 none */
    uint8_t FrameWidth;  /* black frame, pixels */
    uint8_t Quality;     /* JPEG quality */
    int16_t ResolutionX; /* dpi */
    int16_t ResolutionY;
    char* NamePattern;
    char* Folder;
    char* Path;           /* full path of this image */
    int16_t BitsPerPixel; /* legacy image mode: 24, 8 or 1 */
    int16_t LegacyKind;   /* legacy image mode: 2 for BMP and RAW main images, else 1 */
    int32_t BinarizeMethod;
    int32_t BinarizeParameter;
    int32_t Reserved;
    char* CodeLine;
    struct DocumentRecord* Document;
    uint8_t* Data;
    uint32_t Size;  /* bytes */
    uint16_t Width; /* pixels */
    uint16_t Height;
} ImageDescriptor;

CQ_STATIC_ASSERT(sizeof(ImageDescriptor) == 42 + 6 * sizeof(void*),
                 "ImageDescriptor: 66 bytes (ILP32), 90 (LP64)");
CQ_STATIC_ASSERT(offsetof(ImageDescriptor, NamePattern) == 18, "ImageDescriptor layout");
CQ_STATIC_ASSERT(offsetof(ImageDescriptor, BitsPerPixel) == 18 + 3 * sizeof(void*), "ImageDescriptor layout");
CQ_STATIC_ASSERT(offsetof(ImageDescriptor, CodeLine) == 34 + 3 * sizeof(void*), "ImageDescriptor layout");
CQ_STATIC_ASSERT(offsetof(ImageDescriptor, Size) == 34 + 6 * sizeof(void*), "ImageDescriptor layout");
CQ_STATIC_ASSERT(offsetof(ImageDescriptor, Height) == 40 + 6 * sizeof(void*), "ImageDescriptor layout");

/* One finished document, handed to the document-done callback. */
typedef struct CQ_PACKED DocumentRecord {
    uint32_t DocNumber;
    uint8_t ScanSettings[104]; /* bytes 4-107 of the run's scan parameters */
    char CodeLine[80];         /* at most 79 characters and the end */
    ImageDescriptor* Main[3];  /* by plane: 0 front, 1 back, 2 legacy back; null when not made */
    ImageDescriptor* Second[3];
    char CodeLineLong[256]; /* at most 255 characters, zero-padded */
} DocumentRecord;

CQ_STATIC_ASSERT(sizeof(DocumentRecord) == 444 + 6 * sizeof(void*),
                 "DocumentRecord: 468 bytes (ILP32), 492 (LP64)");
CQ_STATIC_ASSERT(offsetof(DocumentRecord, CodeLine) == 108, "DocumentRecord layout");
CQ_STATIC_ASSERT(offsetof(DocumentRecord, Main) == 188, "DocumentRecord layout");
CQ_STATIC_ASSERT(offsetof(DocumentRecord, Second) == 188 + 3 * sizeof(void*), "DocumentRecord layout");
CQ_STATIC_ASSERT(offsetof(DocumentRecord, CodeLineLong) == 188 + 6 * sizeof(void*), "DocumentRecord layout");

/* ImageFormat */
enum {
    CQ_FORMAT_NONE = 0,
    CQ_FORMAT_RAW = 1,
    CQ_FORMAT_BMP = 2,
    CQ_FORMAT_TIFF_GREY = 3,
    CQ_FORMAT_TIFF_G4 = 4,
    CQ_FORMAT_JPEG = 5,
    CQ_FORMAT_TIFF_BITONAL = 6
};

#endif
