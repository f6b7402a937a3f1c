/* Error texts, the application's log line and signals. */
#ifndef CQERRORS_H
#define CQERRORS_H

#include "cqdef.h"

/* ErrorCode values passed to the error callback. */
enum {
    CQE_NO_MORE_CHECKS = 1,
    CQE_FEEDER_JAM = 2,
    CQE_POCKET0_WARNING = 4,
    CQE_POCKET1_WARNING = 8,
    CQE_WATCHDOG = 16,
    CQE_POCKET0_FULL = 32,
    CQE_POCKET1_FULL = 64,
    CQE_CODELINE = 256,
    CQE_PAPER_JAM = 1024,
    CQE_FILE_WRITE = 2048,
    CQE_DOUBLE_DOCUMENT = 4096,
    CQE_USB = 8192, /* plus the site of the transport error */
    CQE_ASSERTION = 16384,
    CQE_IMAGE_CALLBACK = 32768,
    CQE_ALLOCATION = 0x20000,
    CQE_G4_ENCODER = 0x40000,
    CQE_TRACKING = 0x80000,
    CQE_TREATMENT_LATE = 0x100000,
    CQE_DOCUMENT_TOO_LONG = 0x200000,
    CQE_OCR_HEAD = 0x400000,
    CQE_OPTIONAL_DEVICE = 0x800000,
    CQE_PROCESSING_TIMEOUT = 0x1000000,
    CQE_IMAGE_SCANNING = 0x2000000
};

CQ_BEGIN_DECLS

/* The text of an ErrorCode; valid until the calling thread's next call. */
CQ_EXPORT const char* cqGetErrorText(unsigned int code);
CQ_EXPORT const char* cqFormatLastError(int code);
/* A dated line in the trace log: 1, 0 when the log level is below 1, -1 for a null text. */
CQ_EXPORT int cqLog(const char* text);
/* The previous level; a negative level only asks. */
CQ_EXPORT int cqLogLevel(int level);
CQ_EXPORT int cqErrorBeep(int ignored);
CQ_EXPORT int cqReminderBeep(int count);

CQ_END_DECLS

#endif
