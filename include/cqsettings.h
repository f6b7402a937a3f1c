/* The device library's settings record, filled from BRIVAN.INI by the first cqInit. */
#ifndef CQSETTINGS_H
#define CQSETTINGS_H

#include "cqdef.h"

typedef struct CQ_PACKED RSetRecord {
    int32_t InOffsetFrontRed; /* side positions in the scanner's memory, scan columns */
    int32_t InOffsetFrontGreen;
    int32_t InOffsetBack;
    int32_t InWidthFrontRed; /* image width along the document, pixels */
    int32_t InWidthFrontGreen;
    int32_t InWidthBack;
    int32_t InHeightFrontRed; /* image height across the track, pixels */
    int32_t InHeightFrontGreen;
    int32_t InHeightBack;
    int32_t OffxFrontRed;
    int32_t OffxFrontGreen;
    int32_t OffxBack;
    int32_t reserved1[3];
    int32_t OffyFrontRed;
    int32_t OffyFrontGreen;
    int32_t OffyBack;
    int32_t reserved2[3];
    int32_t OutWidthFrontRed; /* output widths */
    int32_t WidthFrontGreen;
    int32_t WidthBack;
    int32_t reserved3[3];
    int32_t HeightFrontRed; /* output heights */
    int32_t HeightFrontGreen;
    int32_t HeightBack;
    int32_t reserved4[21];
    int32_t ResolutionFronRed;
    int32_t reserved5[5];
    int32_t BrightnessFront; /* camera brightness 0-15 */
    int32_t BrightnessBack;
    int32_t ContrastFront; /* camera contrast 0-255 */
    int32_t ContrastBack;
    int32_t reserved6[6];
    int32_t Images;        /* sides transferred: 1 front, 4 back */
    char NameFrontRed[64]; /* file-name patterns */
    char NameFrontGreen[64];
    char NameBack[64];
    char reserved7[192];
    char ImageDir[64];
    char Extension[12];
    int32_t DocCounter; /* number of the last document started */
    int32_t HoldMode;
    int32_t reserved8[5];
    int32_t DocumentType;
    int32_t reserved9[3];
    int32_t TRACELEVEL;
    int32_t reserved10[4];
    int32_t OnlineDisplay;
    int32_t FrontLight; /* 0 red, 1 green, 2 blue */
    int32_t ImageMode;  /* 0 processing-thread path, 1 legacy path */
    int32_t BackLight;
    int32_t CodeLineTimeout; /* ms */
    int32_t reserved11[7];
    int32_t LastBatch;
    int32_t UserInt[8];
    int32_t reserved12[8];
    int32_t TransferBlock; /* bytes per bulk block, 0 for 65536 */
    int32_t reserved13[70];
    int32_t DocExtent; /* mm added to the measured document length */
    int32_t LiteralImageSize;
    int32_t ImageResolution1;
    int32_t ImageResolution2;
    int32_t StampPosition;
    int32_t MinImageWidth; /* mm */
    int32_t CutThreshold;
    int32_t ProcessingTimeout; /* ms */
    int32_t SyncStart;
    int32_t VersionWarning;
    int32_t DisableScanning;
    int32_t OverlappedCallbacks;
    int32_t TCLExtension;
    int32_t DECODESWTRACEERROR;
    int32_t ImageCounter;
    int32_t reserved14[6];
} RSetRecord;

CQ_STATIC_ASSERT(sizeof(RSetRecord) == 1280, "RSet is 1280 bytes");
CQ_STATIC_ASSERT(offsetof(RSetRecord, OutWidthFrontRed) == 84, "RSet layout");
CQ_STATIC_ASSERT(offsetof(RSetRecord, HeightFrontRed) == 108, "RSet layout");
CQ_STATIC_ASSERT(offsetof(RSetRecord, ResolutionFronRed) == 204, "RSet layout");
CQ_STATIC_ASSERT(offsetof(RSetRecord, BrightnessFront) == 228, "RSet layout");
CQ_STATIC_ASSERT(offsetof(RSetRecord, Images) == 268, "RSet layout");
CQ_STATIC_ASSERT(offsetof(RSetRecord, NameFrontRed) == 272, "RSet layout");
CQ_STATIC_ASSERT(offsetof(RSetRecord, NameBack) == 400, "RSet layout");
CQ_STATIC_ASSERT(offsetof(RSetRecord, ImageDir) == 656, "RSet layout");
CQ_STATIC_ASSERT(offsetof(RSetRecord, Extension) == 720, "RSet layout");
CQ_STATIC_ASSERT(offsetof(RSetRecord, DocCounter) == 732, "RSet layout");
CQ_STATIC_ASSERT(offsetof(RSetRecord, DocumentType) == 760, "RSet layout");
CQ_STATIC_ASSERT(offsetof(RSetRecord, TRACELEVEL) == 776, "RSet layout");
CQ_STATIC_ASSERT(offsetof(RSetRecord, OnlineDisplay) == 796, "RSet layout");
CQ_STATIC_ASSERT(offsetof(RSetRecord, CodeLineTimeout) == 812, "RSet layout");
CQ_STATIC_ASSERT(offsetof(RSetRecord, LastBatch) == 844, "RSet layout");
CQ_STATIC_ASSERT(offsetof(RSetRecord, UserInt) == 848, "RSet layout");
CQ_STATIC_ASSERT(offsetof(RSetRecord, TransferBlock) == 912, "RSet layout");
CQ_STATIC_ASSERT(offsetof(RSetRecord, DocExtent) == 1196, "RSet layout");
CQ_STATIC_ASSERT(offsetof(RSetRecord, MinImageWidth) == 1216, "RSet layout");
CQ_STATIC_ASSERT(offsetof(RSetRecord, ProcessingTimeout) == 1224, "RSet layout");
CQ_STATIC_ASSERT(offsetof(RSetRecord, OverlappedCallbacks) == 1240, "RSet layout");
CQ_STATIC_ASSERT(offsetof(RSetRecord, ImageCounter) == 1252, "RSet layout");

CQ_BEGIN_DECLS

/* The settings record, exported as data. */
CQ_EXPORT extern RSetRecord RSet;

CQ_EXPORT int cqGetBatch(void);
CQ_EXPORT int cqSetBatch(int batch);
CQ_EXPORT int cqGetUserInt(int index);
CQ_EXPORT int cqSetUserInt(int index, int value);
/* Copies the version text (at most 63 characters and its end) into text when given; returns 3060. */
CQ_EXPORT int cqVersion(char* text);

CQ_END_DECLS

#endif
