/* Scan parameters. */
#ifndef CQSCAN_H
#define CQSCAN_H

#include "cqdef.h"

/* The scan-parameter block; 16-bit fields in host order. */
typedef struct CQ_PACKED ScanParameters {
    uint32_t Word0;
    uint16_t DocumentLength;  /* pixels */
    uint16_t FrontHeight;
    uint16_t BackHeight;
    uint16_t ReadMode;
    uint8_t Operation;        /* 0x2 TouchAndGo, 0x4 endorse and restart, 128 and above fast mode */
    uint8_t Pocket;
    uint8_t Lights;
    uint8_t FrontResolution;
    uint8_t BackResolution;
    uint8_t FrontLinesRatio;
    uint8_t BackLinesRatio;
    uint8_t BrightnessFront;
    uint8_t BrightnessBack;
    uint8_t ContrastFront;
    uint8_t ContrastBack;
    uint16_t StampPosition;
    uint8_t Fixed20;
    uint8_t DoubleDetect;
    uint8_t NotSent;
    char Endorsement[80];     /* text, or a flags byte (flags OR 128) followed by the text */
} ScanParameters;
CQ_STATIC_ASSERT(sizeof(ScanParameters) == 108, "ScanParameters layout");
CQ_STATIC_ASSERT(offsetof(ScanParameters, ReadMode) == 10, "ScanParameters layout");
CQ_STATIC_ASSERT(offsetof(ScanParameters, StampPosition) == 23, "ScanParameters layout");
CQ_STATIC_ASSERT(offsetof(ScanParameters, Endorsement) == 28, "ScanParameters layout");

#endif
