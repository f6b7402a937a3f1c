/* The device library's trace log. */
#ifndef CQLOG_H
#define CQLOG_H

#include "cqdef.h"

CQ_BEGIN_DECLS

/* Moves the trace log to path (a full log becomes its ".bak" copy) with a size limit in bytes.
   -1 for a null or over-long path, else 1. */
CQ_EXPORT int cqLogFile(const char* path, int limit);

CQ_END_DECLS

#endif
