// Re-entrant monitors: a lock, one condition variable on it and the owner's
// entry count. The owner is the lock's owner, so a thread asks "am I inside?"
// without taking anything. That needs a thread record: a thread the runtime
// does not know cannot enter (an assertion) and fails every other call.
#include "threads/monitor.h"

#include "core/runtime.h"

namespace {

inline bool ownedByCaller(ZTMonitor *mon, ZTThread *me)
{
    return me && mon->lock->owner.load(std::memory_order_relaxed) == me;
}

}  // namespace

ZTMonitor *ZT_NewNamedMonitor(const char *name)
{
    ZT_ENSURE_INIT();
    ZTMonitor *mon = static_cast<ZTMonitor *>(ZT_Calloc(1, sizeof(ZTMonitor)));
    if (!mon) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    mon->lock = ZT_NewLock();
    if (!mon->lock) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        ZT_Free(mon);
        return nullptr;
    }
    mon->cvar = ZT_NewCondVar(mon->lock);  // sets the error when it fails
    if (!mon->cvar) {
        ZT_DestroyLock(mon->lock);
        ZT_Free(mon);
        return nullptr;
    }
    mon->name = name;
    return mon;
}

ZTMonitor *ZT_NewMonitor(void) { return ZT_NewNamedMonitor(nullptr); }

void ZT_DestroyMonitor(ZTMonitor *mon)
{
    ZT_DestroyLock(mon->lock);
    ZT_DestroyCondVar(mon->cvar);
    ZT_Free(mon);
}

void ZT_EnterMonitor(ZTMonitor *mon)
{
    ZTThread *me = _ZT_MD_CURRENT_THREAD();
    ZT_ASSERT(me != NULL);
    if (ownedByCaller(mon, me)) {
        mon->entryCount++;
        return;
    }
    ZT_Lock(mon->lock);
    mon->entryCount = 1;
}

ZTBool ZT_TestAndEnterMonitor(ZTMonitor *mon)
{
    ZTThread *me = _ZT_MD_CURRENT_THREAD();
    ZT_ASSERT(me != NULL);
    if (ownedByCaller(mon, me)) {
        mon->entryCount++;
        return ZT_TRUE;
    }
    ZT_TestAndLock(mon->lock);
    mon->entryCount = 1;
    return ZT_TRUE;
}

ZTStatus ZT_ExitMonitor(ZTMonitor *mon)
{
    ZTThread *me = _ZT_MD_CURRENT_THREAD();
    if (!ownedByCaller(mon, me))
        return ZT_FAILURE;
    ZT_ASSERT(mon->entryCount > 0);
    if (--mon->entryCount == 0)
        return ZT_Unlock(mon->lock);
    return ZT_SUCCESS;
}

ZTIntn ZT_GetMonitorEntryCount(ZTMonitor *mon)
{
    ZTThread *me = _ZT_MD_CURRENT_THREAD();
    return ownedByCaller(mon, me) ? mon->entryCount : 0;
}

ZTStatus ZT_Wait(ZTMonitor *mon, ZTIntervalTime ticks)
{
    ZTThread *me = _ZT_MD_CURRENT_THREAD();
    if (!ownedByCaller(mon, me))
        return ZT_FAILURE;
    // The wait releases the lock however deep the nesting; whoever enters
    // meanwhile starts its own count, so ours is kept aside.
    ZTInt32 saved = mon->entryCount;
    mon->entryCount = 0;
    ZTStatus rv = _ZT_WaitCondVar(me, mon->cvar, mon->lock, ticks);
    mon->entryCount = saved;
    return rv;
}

ZTStatus ZT_Notify(ZTMonitor *mon)
{
    if (!ownedByCaller(mon, _ZT_MD_CURRENT_THREAD()))
        return ZT_FAILURE;
    return ZT_NotifyCondVar(mon->cvar);
}

ZTStatus ZT_NotifyAll(ZTMonitor *mon)
{
    if (!ownedByCaller(mon, _ZT_MD_CURRENT_THREAD()))
        return ZT_FAILURE;
    return ZT_NotifyAllCondVar(mon->cvar);
}

void _ZT_MonitorToString(ZTMonitor *mon, char *buf, ZTUint32 buflen)
{
    ZTThread *owner = mon->lock->owner.load(std::memory_order_relaxed);
    if (owner) {
        ZT_snprintf(buf, buflen, "[%p] owner=%d[%p] count=%ld", (void *)mon, (int)owner->id,
                    (void *)owner, (long)mon->entryCount);
    } else {
        ZT_snprintf(buf, buflen, "[%p]", (void *)mon);
    }
}
