/* Atomic operations, the atomic stack, ordered locks and alarms. */
#ifndef ZOTA_ZT_ATOMIC_H
#define ZOTA_ZT_ATOMIC_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

/* Atomic arithmetic on 32-bit words, safe from any thread. */
/* Adds 1 and returns the new value. */
ZT_EXTERN(ZTInt32) ZT_AtomicIncrement(ZTInt32 *val);
/* Subtracts 1 and returns the new value. */
ZT_EXTERN(ZTInt32) ZT_AtomicDecrement(ZTInt32 *val);
/* Adds delta and returns the new value. */
ZT_EXTERN(ZTInt32) ZT_AtomicAdd(ZTInt32 *ptr, ZTInt32 delta);
/* Stores newval and returns the previous value. */
ZT_EXTERN(ZTInt32) ZT_AtomicSet(ZTInt32 *val, ZTInt32 newval);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_ATOMIC_H */
