/* Firmware files, firmware programming and the transfer throughput test. */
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

/* Firmware programming. A download tool calls progProgCmdSCSI (the device restarts into its loader),
   one image export, then progRunApplSCSI (the device restarts its application). The image exports take
   the file of the image; the ...2 forms take the byte offset of the image inside the file (readFFW's
   DataOffset). They answer 1, or: -1 no file name (or the link could not be opened), -2 empty file name,
   -3 file unreadable, shorter than the image needs, a bad offset, or an image that does not fit its
   flash sectors (nothing is erased then), -6 to -17 the erase, wait or write step that failed. */
typedef void (*CqProgressFn)(int32_t percent);
/* The byte counts between which the percentage runs; the image exports set them before each region. */
CQ_EXPORT void cqProgressLimits(int32_t low, int32_t high);
/* The progress callback (null for none), called on the downloading thread: 1. */
CQ_EXPORT int cqOnProgress(CqProgressFn fn);
/* 1 once the device no longer shows NOT_READY, -1 when it still does after ms milliseconds. */
CQ_EXPORT int progWaitReady(int ms);
/* Sends an identification text of at most 20 characters to the loader: 1, or -9. */
CQ_EXPORT int SendIDCode(const char* text);
/* Restarts the device into its loader and waits until it is back and ready: 1, or -1. */
CQ_EXPORT int progProgCmdSCSI(void);
/* Restarts the device's application: 1 back on the bus, 0 it did not come back, -1 the command failed. */
CQ_EXPORT int progRunApplSCSI(void);
CQ_EXPORT int progFPGA(const char* path);
CQ_EXPORT int progMAIN(const char* path);
CQ_EXPORT int progBOOT(const char* path);
CQ_EXPORT int progFPGA2(const char* path, int offset);
CQ_EXPORT int progFPGAC2(const char* path, int offset);
CQ_EXPORT int progMAIN2(const char* path, int offset);
CQ_EXPORT int progMAIN3(const char* path, int offset);
CQ_EXPORT int progBOOT2(const char* path, int offset);
CQ_EXPORT int progBOOTC2(const char* path, int offset);

/* The bulk transfer throughput test: count blocks (0 to 299) of the transfer block size read from device
   memory in one lock bracket. results (7 values): total bytes, block size, mean, longest and shortest
   block time, standard deviation of the block times (truncated), total time, all in bytes or ms.
   1, -18 count out of range, -19 no results array, -1 a block failed. */
CQ_EXPORT int bvPerformances(int count, uint32_t* results);

CQ_END_DECLS

#endif
