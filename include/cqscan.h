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

CQ_BEGIN_DECLS

/* 1, or -9 on a transport error. */
CQ_EXPORT int cqSendScanParameters(ScanParameters* block);
CQ_EXPORT int cqGetScanParameters(ScanParameters* block);
CQ_EXPORT int cqSaveScanParameters(void);
CQ_EXPORT int cqRestartDocument(ScanParameters* block, int mode);
CQ_EXPORT int cqSortAndTreat(int mode);
CQ_EXPORT int cqSendScanParams(void);
CQ_EXPORT int cqModifyTimeout(int ms);
CQ_EXPORT int cqsInkjetString(const char* text);
CQ_EXPORT int cqsInkjetStringExt(const char* text, int flags);
CQ_EXPORT int cqDoubleDetect(int level);
CQ_EXPORT int kovaScanNP(int document);
CQ_END_DECLS

#endif
