/* Firmware files and programming. */
#ifndef CQFIRMWARE_H
#define CQFIRMWARE_H

#include "cqdef.h"

#define CQ_FFW_MAGIC 0x1263F22u

/* What readFFW found in a firmware file. Initialise a new record with zeros. */
typedef struct CQ_PACKED FFWInfo {
    uint32_t Magic;
    char* Identification; /* the texts belong to the record and are freed by its next reset */
    char* Description;
    char* Version;
    uint8_t Reserved[8];
    char Text[32];
    char Interface[16];
    char Id1[16];
    char Id2[16];
    char Id3[16];
    double HwMin;
    double HwMax;
    double VersionNumber;
    uint32_t DataOffset; /* byte offset of the flash data in the file image */
    int32_t MNumber;
} FFWInfo;

CQ_STATIC_ASSERT(sizeof(FFWInfo) == 140 + 3 * sizeof(void*), "FFWInfo: 152 bytes (ILP32), 164 (LP64)");
CQ_STATIC_ASSERT(offsetof(FFWInfo, Reserved) == 4 + 3 * sizeof(void*), "FFWInfo layout");
CQ_STATIC_ASSERT(offsetof(FFWInfo, HwMin) == 108 + 3 * sizeof(void*), "FFWInfo layout");
CQ_STATIC_ASSERT(offsetof(FFWInfo, DataOffset) == 132 + 3 * sizeof(void*), "FFWInfo layout");

CQ_BEGIN_DECLS

/* Reads and checks a firmware file. On success *image holds the whole file (free it with Lfree, or
   pass the same pointer again: an image handed out by an earlier call is freed then). Initialise
   *image to null before the first call. */
CQ_EXPORT int readFFW(const char* path, FFWInfo* info, void** image);
/* The text of a readFFW result, valid until the calling thread's next call. */
CQ_EXPORT const char* getErrorTextFFW(int code);

CQ_END_DECLS

#endif
