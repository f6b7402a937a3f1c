/* Device commands: calibration, parameter blocks, data areas, signature, test generator. */
#ifndef CQDEVCMD_H
#define CQDEVCMD_H

#include "cqdef.h"

/* Gives C and C++ callers one set of device calls; most take plain scalars, while cqCalib takes
   this packed record by pointer. Compile-time checks pin the record's byte layout. Results need
   care: cqGetDocumentLengthMM reports success as 0, not as CQ_OK, which is 1. */
typedef struct CQ_PACKED CalibrationBlock {
    int32_t Type; /* overwritten with the type argument */
    int32_t A;
    uint8_t B;
    uint8_t C;
    int32_t D;
    int32_t E;
    int32_t F;
    int32_t G;
} CalibrationBlock;
/* 4 + 4 + 1 + 1 + 4 * 4 = 26; with natural alignment, two padding bytes after C would make it 28
   and move D to 12. */
CQ_STATIC_ASSERT(sizeof(CalibrationBlock) == 26, "CalibrationBlock layout");
CQ_STATIC_ASSERT(offsetof(CalibrationBlock, D) == 10, "CalibrationBlock layout");

CQ_BEGIN_DECLS

/* 0 with the length in millimetres, -1, -9. */
CQ_EXPORT int cqGetDocumentLengthMM(int* length);
CQ_EXPORT int cqReadData(uint32_t offset, uint32_t length, int area, uint8_t* buffer);
CQ_EXPORT int bvTestGen(int parameter, const uint8_t* data, int dataLength, uint8_t* buffer, uint32_t length);
/* The block must be writable, because its Type is overwritten. */
CQ_EXPORT int cqCalib(int type, CalibrationBlock* block);
/* Larger values are cut to 8 bits without an error: 256 arrives as 0. */
CQ_EXPORT int cqSetOCRGain(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
CQ_EXPORT int cqOCRSetup(int32_t a, uint8_t b, uint8_t c, int32_t d);
/* Limits wrap at 16 bits, so 65536 arrives as 0. */
CQ_EXPORT int cqSetPocketMax(uint16_t pocket0, uint16_t pocket1);
CQ_EXPORT int cqSetTransportSpeed(uint16_t a, uint16_t b, uint16_t c, uint16_t d);
CQ_EXPORT int cqResetInkjetCharacterCount(void);
CQ_EXPORT int cqGenCalib(int subcode, int value, int unused1, int unused2, int unused3);
CQ_EXPORT int cqDownloadSignature(const char* path);
CQ_EXPORT int bvWriteAsic4(uint16_t reg, uint16_t value);
CQ_EXPORT int cqEjectTo(int pocket);
CQ_EXPORT int cqHoldMode(int value);
CQ_EXPORT int cqSetController(int value);
CQ_EXPORT int cqSetDoubleThreshold(int value);
CQ_EXPORT int cqsSetSort(int value);
CQ_EXPORT int cqOnSortCriteria(int a, void* b);
CQ_EXPORT int cqResetPocketCount(int a, int b);
CQ_EXPORT int cqModifyDocParams(int a, int b);

CQ_END_DECLS

#endif
