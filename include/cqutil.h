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

CQ_END_DECLS

#endif
