/* Conversions, memory configuration, identity calls and small flags of the device library. */
#ifndef CQUTIL_H
#define CQUTIL_H

#include "cqdef.h"

CQ_BEGIN_DECLS

/* Millimetres and pixels; 254 dpi counts as 314 in the arithmetic. mmtopix rounds to a multiple of 8. */
CQ_EXPORT int mmtopix(int mm, int dpi);
CQ_EXPORT int pixtomm(int pixels, int dpi);
CQ_EXPORT int mmftopix(double mm, int dpi);
CQ_EXPORT double pixtommf(int pixels, int dpi);

CQ_EXPORT int cqMemConfig(void);
CQ_EXPORT int cqSetMemConfig(int config);

CQ_EXPORT int tellListWin(void* window);
CQ_EXPORT int cqIsCodelineBadge(void);
CQ_EXPORT int cqGrayScale(int value);
CQ_EXPORT int cqHoldCountDown(int value);

/* Serial and board numbers: 32-byte fields. */
CQ_EXPORT int cqReadSerialNumber(char* buffer32);
CQ_EXPORT int cqWriteSerialNumber(const char* text);
CQ_EXPORT int bvReadBoardNumber(char* buffer32);
CQ_EXPORT int bvWriteBoardNumber(const char* text);

/* The scanner's serial port. cqReadSerial copies at most 64 characters and a zero. */
CQ_EXPORT int cqInitSerial(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g);
CQ_EXPORT int cqWriteSerial(const char* text);
CQ_EXPORT int cqReadSerial(char* buffer);

CQ_END_DECLS

#endif
