/* The log-file library of the front library: one main log (the front library's call trace goes there)
   and up to 300 extra logs opened by handle. */
#ifndef CQLF_H
#define CQLF_H

#include "cqdef.h"

/* Mode and flag bits. */
enum {
    LF_MODE_LINE_END = 1, /* end every line with a line end */
    LF_MODE_TRUNCATE = 4  /* open truncated instead of appending */
};

CQ_BEGIN_DECLS

CQ_EXPORT float LFGetVersion(void);

/* Opens the main log (an open one is closed first). 0 when the level is 0, -1 for a null name, else 1,
   also when the file cannot be opened: later lines are then dropped. */
CQ_EXPORT int LFOpen(const char* name, int mode, int kilobytes, float version, int level);
/* 1, or 0 when the main log is not open. */
CQ_EXPORT int LFClose(void);
/* 1 when the line was written; 0 when it was filtered out, the log is not open, the text is null or
   another writer held the log for more than a second. */
CQ_EXPORT int LFWrite(int level, const char* text);
CQ_EXPORT int LFGetMode(void);
CQ_EXPORT int LFSetMode(int mode);
/* The size limit in kilobytes. */
CQ_EXPORT int LFGetMaxSize(void);
CQ_EXPORT int LFSetSetMaxSize(int kilobytes);
/* A non-zero mask passes a line of level n when bit (n - 1) modulo 32 is set. */
CQ_EXPORT int LFSetTraceMask(unsigned int mask);

/* Extra logs. All share one level and one size limit, set by the last LFOpenEx; a log that reaches the
   limit starts again empty. A handle is 0 when the level is 0, the name is null, the file cannot be
   opened or 300 logs are open; a closed log's handle is refused afterwards. */
CQ_EXPORT intptr_t LFOpenEx(const char* name, int flags, int kilobytes, float version, int level);
CQ_EXPORT int LFWriteEx(intptr_t handle, int level, const char* text);
CQ_EXPORT int LFCloseEx(intptr_t handle);

/* Writes the function name at level, then one line at level + 1 for each of up to count pairs
   (const char* name, value). The last letter of the name gives the value's type: i int, s text,
   f or d double (a float argument arrives promoted to double). A name of (const char*)-1, null,
   shorter than two characters or ending in another letter ends the list, and so does a value of -1,
   a null text or -1.0 after its line. */
CQ_EXPORT int LFLogFunc(int level, int count, const char* function, ...);
/* The same into an extra log; integer and text lines read "Parametro name = value". */
CQ_EXPORT int LFLogFuncEx(intptr_t handle, int level, int count, const char* function, ...);

CQ_END_DECLS

#endif
