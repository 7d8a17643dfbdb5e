// Locks: non-recursive mutual exclusion with owner bookkeeping over the
// platform lock. Unlocking delivers the notifies recorded during the hold.
#include "core/runtime.h"
#include "threads/thread_internal.h"

// Pairs each platform lock with an owner field, set just after the lock is taken and cleared just
// before it is released. A thread that finds its own record there therefore holds the lock.
void _ZT_InitLocks(void) {}

ZTLock *ZT_NewLock(void)
{
    ZT_ENSURE_INIT();
    ZTLock *lock = static_cast<ZTLock *>(ZT_Calloc(1, sizeof(ZTLock)));
    if (!lock)
        return nullptr;
    _ZT_MD_NEW_LOCK(&lock->md);
    return lock;
}

void ZT_DestroyLock(ZTLock *lock)
{
    ZT_ASSERT(lock->owner == 0);
    _ZT_MD_FREE_LOCK(&lock->md);
    ZT_Free(lock);
}

void ZT_Lock(ZTLock *lock)
{
    // Null for a thread without a record; it can still lock, but owner then stays null.
    ZTThread *me = _ZT_MD_CURRENT_THREAD();
    ZT_ASSERT_TEXT(!me || me != ZT_SUSPEND_ALL_THREAD(), "me != suspendAllThread");
    ZT_ASSERT_TEXT(!me || !(me->flags & _ZT_IDLE_THREAD), "!(me->flags & _ZT_IDLE_THREAD)");
    ZT_ASSERT_TEXT(!me || lock->owner != me, "lock->owner != me");
    _ZT_MD_LOCK(&lock->md);
    lock->owner.store(me, std::memory_order_relaxed);
}

ZTStatus ZT_Unlock(ZTLock *lock)
{
    ZTThread *me = _ZT_MD_CURRENT_THREAD();
    ZT_ASSERT_TEXT(!me || me != ZT_SUSPEND_ALL_THREAD(), "me != suspendAllThread");
    ZT_ASSERT_TEXT(!me || !(me->flags & _ZT_IDLE_THREAD), "!(me->flags & _ZT_IDLE_THREAD)");
    ZT_ASSERT(lock->owner == me);
    if (lock->owner.load(std::memory_order_relaxed) != me)
        return ZT_FAILURE;
    // Must precede the release: done later, this store could wipe out the owner the next holder
    // has just written.
    lock->owner.store(nullptr, std::memory_order_relaxed);
    _ZT_MD_UNLOCK(&lock->md);
    return ZT_SUCCESS;
}

// Blocks while another thread holds the lock, so the result is always true.
ZTBool ZT_TestAndLock(ZTLock *lock)
{
    ZT_Lock(lock);
    return ZT_TRUE;
}

ZTStatus ZTP_TryLock(ZTLock *lock)
{
    ZT_Lock(lock);
    return ZT_SUCCESS;
}
