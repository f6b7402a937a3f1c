/* The device library's heap and string splitter. */
#ifndef CQHEAP_H
#define CQHEAP_H

#include "cqdef.h"

CQ_BEGIN_DECLS

/* Allocations serialised by the library's allocator mutex. */
CQ_EXPORT void* Lmalloc(size_t size);
CQ_EXPORT void* Lrealloc(void* block, size_t size);
CQ_EXPORT int Lfree(void* block);

/* Splits text in place at the separator characters; stores the library's null-terminated token array
   through tokens and returns the token count (0 for a null argument, -1 or -2 when memory runs out).
   The array stays valid until the next call. */
CQ_EXPORT int mparse(char* text, const char* separators, char*** tokens);
/* Nonzero: each separator ends exactly one token (adjacent separators leave an empty token). */
CQ_EXPORT int mparse_single_sep_mode(int flag);

CQ_END_DECLS

#endif
