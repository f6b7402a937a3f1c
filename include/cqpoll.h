/* Code-line polling, document counters and waits. */
#ifndef CQPOLL_H
#define CQPOLL_H

#include "cqdef.h"

#define CQ_GETLINE_CODELINE 128
#define CQ_GETLINE_TIMEOUT 512
#define CQ_GETLINE_TEXT_SIZE 256

CQ_BEGIN_DECLS

CQ_EXPORT int cqGetLineMode(int on);
CQ_EXPORT int cqSetGetLineMode(void);
/* Waits up to CodeLineTimeout for the next event: 128 a code line (the text in buffer, at least
   CQ_GETLINE_TEXT_SIZE bytes), 512 time-out, else the ErrorCode, 1 feeder empty, 4/8 a pocket warning. */
CQ_EXPORT int cqGetLine(char* buffer);
/* As cqGetLine; names (six buffers of at least 4096 bytes, or null) receive the document's image files. */
CQ_EXPORT int cqGetLineExt(char* buffer, char** names);
CQ_EXPORT int cqDocCount(void);
CQ_EXPORT int cqSetDocCount(int count);
CQ_EXPORT int cqWaitDocumentDone(int document, int ms);
CQ_EXPORT int cqTimeout(int ms);

CQ_END_DECLS

#endif
