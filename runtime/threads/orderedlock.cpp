// Ordered locks are declared for callers but not provided: each call says so
// through ZT_NOT_IMPLEMENTED_ERROR.
#include "core/runtime.h"

ZTOrderedLock *ZT_CreateOrderedLock(ZTInt32 order, const char *name)
{
    (void)order;
    (void)name;
    ZT_SetError(ZT_NOT_IMPLEMENTED_ERROR, 0);
    return nullptr;
}

void ZT_DestroyOrderedLock(ZTOrderedLock *lock)
{
    (void)lock;
    ZT_SetError(ZT_NOT_IMPLEMENTED_ERROR, 0);
}

void ZT_LockOrderedLock(ZTOrderedLock *lock)
{
    (void)lock;
    ZT_SetError(ZT_NOT_IMPLEMENTED_ERROR, 0);
}

ZTStatus ZT_UnlockOrderedLock(ZTOrderedLock *lock)
{
    (void)lock;
    ZT_SetError(ZT_NOT_IMPLEMENTED_ERROR, 0);
    return ZT_FAILURE;
}
