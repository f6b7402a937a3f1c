/* Library life cycle and run control. */
#ifndef CQRUN_H
#define CQRUN_H

#include "cqdef.h"

/* cqConfigAPI identifiers (0x100000 added: only ask). */
enum {
    CQ_CONFIG_SYNCSTART = 4097,
    CQ_CONFIG_PROCESSINGTIMEOUT = 4098,
    CQ_CONFIG_VERSIONWARNING = 4099,
    CQ_CONFIG_DISABLESCANNING = 4100,
    CQ_CONFIG_OVERLAPPEDCALLBACKS = 4101,
    CQ_CONFIG_TCLEXTENSION = 4357
};

CQ_BEGIN_DECLS

/* 1 when the scanner answered, -1 when the link or its status failed; the records exist after the first call. */
CQ_EXPORT int cqInit(int argument);
CQ_EXPORT int cqInitialized(void);
CQ_EXPORT int cqStopped(void);
/* Ends the process with the code. */
CQ_EXPORT void cqExit(int code);
/* 1 started; -5 scanning disabled or gains failed; -4 busy; -9 pocket full; -3 jam; -2 feeder empty;
   -1 the scan parameters do not fit. */
CQ_EXPORT int cqStart(void);
CQ_EXPORT int cqRun(int on);
CQ_EXPORT int cqFeederEnabled(void);
CQ_EXPORT int cqConfigAPI(int id, int value);
CQ_EXPORT int cqManuFunc(int function);
CQ_EXPORT int scsiSend(int a, int b);
CQ_EXPORT int scsiReceive(int a, int b);

/* Ends the run after the document in hand (in fast mode only the fast mode ends); 1. */
CQ_EXPORT int cqStop(void);
/* Stops the run and resets the scanner: 1, or -9 when the reset command fails. */
CQ_EXPORT int cqReset(int ignored);

CQ_END_DECLS

#endif
