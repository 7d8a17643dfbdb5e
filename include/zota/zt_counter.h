/* Named counters.
 *
 * A counter is a 32-bit unsigned event count named by a group name and a
 * counter name, with a description. Any thread may bump it; a monitoring tool
 * finds counters by name or walks all of them. Every call logs what it did on
 * the log module "counters" at debug level. */
#ifndef ZOTA_ZT_COUNTER_H
#define ZOTA_ZT_COUNTER_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

/* Longest group or counter name and longest description, in characters. */
#define ZTCOUNTER_NAME_MAX 31
#define ZTCOUNTER_DESC_MAX 255

/* A counter (or, for the walking calls, a group); opaque. */
typedef void *ZTCounterHandle;

/* Creates a counter with the count 0 in group qName, creating the group when
 * it is new. Returns null with ZT_INVALID_ARGUMENT_ERROR when a name or the
 * description is too long or the group already has a counter rName, and with
 * ZT_OUT_OF_MEMORY_ERROR when memory runs out. */
ZT_EXTERN(ZTCounterHandle) ZT_CreateCounter(const char *qName, const char *rName,
                                            const char *description);

/* Destroys a counter; its group goes with its last counter. */
ZT_EXTERN(void) ZT_DestroyCounter(ZTCounterHandle handle);

/* The counter rName of group qName, or null. */
ZT_EXTERN(ZTCounterHandle) ZT_GetCounterHandleFromName(const char *qName, const char *rName);

/* Points the three out arguments at the counter's group name, name and
 * description, which live as long as the counter. */
ZT_EXTERN(void) ZT_GetCounterNameFromHandle(ZTCounterHandle handle, const char **qName,
                                            const char **rName, const char **description);

/* Change the count by 1, -1, +value or -value, wrapping modulo 2^32; each
 * change is atomic with respect to the others. */
ZT_EXTERN(void) ZT_IncrementCounter(ZTCounterHandle handle);
ZT_EXTERN(void) ZT_DecrementCounter(ZTCounterHandle handle);
ZT_EXTERN(void) ZT_AddToCounter(ZTCounterHandle handle, ZTUint32 value);
ZT_EXTERN(void) ZT_SubtractFromCounter(ZTCounterHandle handle, ZTUint32 value);

/* Read and overwrite the count. A set that races with a change may lose
 * either. */
ZT_EXTERN(ZTUint32) ZT_GetCounter(ZTCounterHandle handle);
ZT_EXTERN(void) ZT_SetCounter(ZTCounterHandle handle, ZTUint32 value);

/* Walk the groups (null gives the first), and the counters of one group (a
 * null counter gives the first). Both return null after the last. They take
 * no lock: a caller that walks while other threads create or destroy
 * counters must keep them apart itself. */
ZT_EXTERN(ZTCounterHandle) ZT_FindNextCounterQname(ZTCounterHandle handle);
ZT_EXTERN(ZTCounterHandle) ZT_FindNextCounterRname(ZTCounterHandle rhandle,
                                                   ZTCounterHandle qhandle);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_COUNTER_H */
