/* Thread-private data: each thread keeps its own value under a process-wide
 * index; when a thread ends, the destructors of its non-null values run. */
#ifndef ZOTA_ZT_TPD_H
#define ZOTA_ZT_TPD_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

typedef void (*ZTThreadPrivateDTOR)(void *priv);

/* Hands out the next index (the first is 1), with an optional destructor.
 * Fails with ZT_TPD_RANGE_ERROR once 127 indexes have been given out. */
ZT_EXTERN(ZTStatus) ZT_NewThreadPrivateIndex(ZTUintn *newIndex, ZTThreadPrivateDTOR destructor);

/* Stores the calling thread's value; an old non-null value is first passed
 * to the index's destructor. ZT_TPD_RANGE_ERROR for an index not handed out. */
ZT_EXTERN(ZTStatus) ZT_SetThreadPrivate(ZTUintn index, void *priv);

/* The calling thread's value, or null. */
ZT_EXTERN(void *) ZT_GetThreadPrivate(ZTUintn index);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_TPD_H */
