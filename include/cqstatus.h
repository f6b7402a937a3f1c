/* The scanner's status, hardware, diagnostic and set-up records and the inquiry reply. */
#ifndef CQSTATUS_H
#define CQSTATUS_H

#include "cqdef.h"

/* StatusWord bits */
enum {
    DOC_IN_FEEDER = 0x1,
    DOC_IN_TRACK = 0x2,
    CODE_LINE_READY = 0x4,
    INDORSER_COMPLETE = 0x8,
    IMAGE_READY = 0x10,
    DOCUMENT_STOPPED = 0x20,
    CODE_LINE_ERROR = 0x40,
    CODE_LINE_BADGE = 0x80,
    IMAGE_DECO_READY = 0x400,
    POCKET1_WARNING = 0x1000,
    POCKET0_WARNING = 0x2000,
    NOT_READY = 0x4000,
    CQ_ERROR = 0x8000
};

typedef struct CQ_PACKED DeviceStatus {
    uint16_t stat;
    uint16_t subst; /* error detail while CQ_ERROR is set */
} DeviceStatus;
CQ_STATIC_ASSERT(sizeof(DeviceStatus) == 4, "DeviceStatus layout");

typedef struct CQ_PACKED HardwareStatus {
    uint8_t Raw0[12];
    uint32_t Value12;
    uint32_t FirmwareVersion;
    uint32_t BoardType;     /* 5 or 11: the second memory configuration */
    uint16_t Value24;
    uint16_t Version;
    uint32_t Capabilities;
    uint8_t Raw32[8];
} HardwareStatus;
CQ_STATIC_ASSERT(sizeof(HardwareStatus) == 40, "HardwareStatus layout");
CQ_STATIC_ASSERT(offsetof(HardwareStatus, BoardType) == 20, "HardwareStatus layout");
CQ_STATIC_ASSERT(offsetof(HardwareStatus, Capabilities) == 28, "HardwareStatus layout");

typedef struct CQ_PACKED DiagStatus {
    uint16_t Value0;
    uint16_t Value2;
    uint32_t Value4;
    uint32_t Value8;
    uint32_t Value12;
    uint32_t Counters[8];
    uint32_t Value48;
    uint8_t Raw52[4];
} DiagStatus;
CQ_STATIC_ASSERT(sizeof(DiagStatus) == 56, "DiagStatus layout");
CQ_STATIC_ASSERT(offsetof(DiagStatus, Counters) == 16, "DiagStatus layout");

typedef struct CQ_PACKED SetupStatus {
    uint8_t Raw0[10];
    uint16_t Values[8]; /* Values[6] pocket 0 counter, Values[7] pocket 1 counter */
    uint8_t Raw26[10];
} SetupStatus;
CQ_STATIC_ASSERT(sizeof(SetupStatus) == 36, "SetupStatus layout");

typedef struct CQ_PACKED InquiryData {
    char VendorProduct[15]; /* the first four characters: the maker's vendor name */
    char Pad15;
    char Model[15];
    char Pad31;
    uint8_t HardwareMajor;
    uint8_t HardwareMinor;
    uint8_t FirmwareMajor;
    uint8_t FirmwareMinor;
    uint8_t Unused[10];
} InquiryData;
CQ_STATIC_ASSERT(sizeof(InquiryData) == 46, "InquiryData layout");

CQ_BEGIN_DECLS

/* stat, -11 while an image transfer or a length query runs, -9 on a transport error. */
CQ_EXPORT int cqGetStatus(DeviceStatus* status);
CQ_EXPORT int cqGetStatusN(void);
CQ_EXPORT int cqDocPresence(void);
/* 1, -1 on a transport error, -11 busy, -18 for a null record. */
CQ_EXPORT int cqGetStatusHardware(HardwareStatus* status);
CQ_EXPORT int cqGetStatusDiag(DiagStatus* status);
CQ_EXPORT int cqGetStatusSetup(SetupStatus* status);
CQ_EXPORT int cqWaitForCalibrateDone(int seconds);
/* The inquiry text (at least 128 bytes) when text is given; 1, or -1. */
CQ_EXPORT int cqInquiry(char* text);

CQ_END_DECLS

#endif
