// Atomic arithmetic on 32-bit words, on the processor's atomic instructions.
#include "core/runtime.h"

void _ZT_InitAtomic(void) {}

ZTInt32 ZT_AtomicIncrement(ZTInt32 *val)
{
    ZT_ENSURE_INIT();
    // Yields the value after the addition: 4 becomes 5, and 5 is returned.
    return __atomic_add_fetch(val, 1, __ATOMIC_SEQ_CST);
}

ZTInt32 ZT_AtomicDecrement(ZTInt32 *val)
{
    ZT_ENSURE_INIT();
    return __atomic_sub_fetch(val, 1, __ATOMIC_SEQ_CST);
}

ZTInt32 ZT_AtomicAdd(ZTInt32 *ptr, ZTInt32 delta)
{
    ZT_ENSURE_INIT();
    return __atomic_add_fetch(ptr, delta, __ATOMIC_SEQ_CST);
}

ZTInt32 ZT_AtomicSet(ZTInt32 *val, ZTInt32 newval)
{
    ZT_ENSURE_INIT();
    // Unlike the arithmetic calls, this returns the value it replaced: setting 7 over 3 returns 3.
    return __atomic_exchange_n(val, newval, __ATOMIC_SEQ_CST);
}
