// Declarations of every export of the front library. The shared public headers declare many of the
// same names; declaring them again here makes the compiler check that both agree.
#pragma once
#include "cqcallbacks.h"
#include "cqerrors.h"
#include "cqheap.h"
#include "cqlf.h"
#include "cqlog.h"
#include "cqsettings.h"
#include "cqutil.h"
#include "deviceApi.h"

#define CQ_DECLARE_DEVICE_EXPORT(marks, result, name, parameters, arguments)                                 \
    CQ_EXTERN_C CQ_EXPORT result name parameters;
CQ_DEVICE_API(CQ_DECLARE_DEVICE_EXPORT)
#undef CQ_DECLARE_DEVICE_EXPORT

#define CQ_DECLARE_FRONT_EXPORT(result, name, parameters) CQ_EXTERN_C CQ_EXPORT result name parameters;
CQ_FRONT_ONLY_API(CQ_DECLARE_FRONT_EXPORT)
#undef CQ_DECLARE_FRONT_EXPORT
