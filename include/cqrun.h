/* Library life cycle and run control. */
#ifndef CQRUN_H
#define CQRUN_H

#include "cqdef.h"

CQ_BEGIN_DECLS

/* Ends the run after the document in hand (in fast mode only the fast mode ends); 1. */
CQ_EXPORT int cqStop(void);
/* Stops the run and resets the scanner: 1, or -9 when the reset command fails. */
CQ_EXPORT int cqReset(int ignored);

CQ_END_DECLS

#endif
