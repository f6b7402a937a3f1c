/* Shared definitions of the scanner API: the export macro and the API result codes. */
#ifndef CQDEF_H
#define CQDEF_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define CQ_EXTERN_C extern "C"
#define CQ_BEGIN_DECLS extern "C" {
#define CQ_END_DECLS }
#define CQ_STATIC_ASSERT(c, m) static_assert(c, m)
#else
#define CQ_EXTERN_C
#define CQ_BEGIN_DECLS
#define CQ_END_DECLS
#define CQ_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

/* The one mark of an exported name; everything else is hidden. */
#define CQ_EXPORT __attribute__((visibility("default")))

#define CQ_PACKED __attribute__((packed))

/* Results of the API calls. */
enum {
    CQ_OK = 1,
    CQ_FALSE = 0,
    CQ_FAIL = -1,
    CQ_FEEDER_EMPTY = -2,
    CQ_JAM = -3,
    CQ_BUSY = -4,
    CQ_START_REFUSED = -5,
    CQ_TRANSPORT_ERROR = -9,
    CQ_NOT_SUPPORTED = -11,
    CQ_ARG1_RANGE = -18,
    CQ_ARG2_RANGE = -19,
    CQ_ARG3_RANGE = -20,
    CQ_ARG4_RANGE = -21,
    CQ_LEGACY_RESOLUTION = -99
};

#endif
