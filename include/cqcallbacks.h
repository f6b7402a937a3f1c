/* Callback registration. Callbacks run on the library's threads; whatever they receive stays owned by
   the library and is reused or freed after the call, so a callback copies what it keeps. */
#ifndef CQCALLBACKS_H
#define CQCALLBACKS_H

#include "cqrecords.h"

#ifndef __cplusplus
#include <uchar.h>
#endif

/* OLE-style string: UTF-16 text; the 32-bit byte length stands just before the pointer. */
typedef char16_t* CQBSTR;

typedef void (*CqCodeLineFn)(char* codeLine);
typedef void (*CqCodeLineVBFn)(CQBSTR codeLine);
typedef void (*CqCodeLineBadgeVBFn)(CQBSTR part1, CQBSTR part2, CQBSTR part3);
typedef void (*CqIntFn)(int value);
typedef int (*CqImageFn)(ImageDescriptor* image);
typedef int (*CqDocumentFn)(DocumentRecord* document);
typedef void (*CqWindowImageFn)(int documentCount, int window, int width, int sizeField, void* image);

CQ_BEGIN_DECLS

CQ_EXPORT int cqOnCodeLine(CqCodeLineFn fn);
CQ_EXPORT int cqOnCodeLineVB(CqCodeLineVBFn fn);
CQ_EXPORT int cqOnCodeLineBadgeVB(CqCodeLineBadgeVBFn fn);
CQ_EXPORT int cqOnCodeLineSpecial(CqIntFn fn);
/* Camera code: new image mode 0 front, 2 back; legacy mode 1 front, 4 back, 2/8/16/26 front second,
   32/64/128/224 back second. -18 for another code. */
CQ_EXPORT int cqOnImageScanned(int camera, CqImageFn fn);
CQ_EXPORT int cqOnImageStored(int camera, CqImageFn fn);
CQ_EXPORT int cqOnDocumentDone(CqDocumentFn fn);
CQ_EXPORT int cqOnDocumentDoneHC(CqDocumentFn fn);
CQ_EXPORT int cqOnAllDone(CqIntFn fn);
CQ_EXPORT int cqOnFeederEmpty(CqIntFn fn);
CQ_EXPORT int cqOnError(CqIntFn fn);
CQ_EXPORT int cqOnWarning(CqIntFn fn);
CQ_EXPORT int cqOnDocStarted(CqIntFn fn);
CQ_EXPORT int cqOnTrackClear(CqIntFn fn);
CQ_EXPORT int bvOnWindowImage(CqWindowImageFn fn);
CQ_EXPORT int cqOnDiagWarning(CqIntFn fn);

/* Online windows (0: processed front images, 1: back preview) and the owner of message boxes. */
CQ_EXPORT int cqSetOnlineWin(int index, void* window);
CQ_EXPORT void* cqGetOnlineWin(int index);
CQ_EXPORT int cqOnlineWindow(void* window);
CQ_EXPORT int cqsOnlineWindow(void* window);
CQ_EXPORT void* publishAppWin(void* window);
CQ_EXPORT void* getAppWin(void);
CQ_EXPORT intptr_t setErrorHandler(intptr_t value);

/* Message boxes; each returns the button pressed. */
CQ_EXPORT int Errmsg(const char* text);
CQ_EXPORT int SErrmsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
CQ_EXPORT int SQErrmsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
CQ_EXPORT int DErrmsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
CQ_EXPORT int LErrmsg(const char* format, ...) __attribute__((format(printf, 1, 2)));

/* The character that replaces unreadable code-line characters ('?' by default); -18 below 1. */
CQ_EXPORT int cqRejectCharacter(int character);

/* Buffer slots per side in flight, 4 to 500 (default 4); -1 outside. */
CQ_EXPORT int cqBufferSlots(int count);

CQ_END_DECLS

#endif
