// Condition variables bound to a lock, the interrupt protocol of waits, and
// naked condition variables.
//
// Interrupts: ZT_Interrupt sets the target's _ZT_INTERRUPT flag and, when
// the target is in a condition wait (wait.cvar set, read under the target's
// threadLock), posts a kick to the target's wake-up event. The interrupter
// never touches the condition variable itself, which the target may destroy
// as soon as its wait ends; the kick is a separate bit of the event, so it can
// neither stand in for a notifier's post nor outlive the wait it was meant
// for.
#include <new>

#include "core/runtime.h"
#include "threads/thread_internal.h"

namespace {

bool isNaked(const ZTCondVar *cvar) { return cvar->lock == _ZT_NAKED_CV_LOCK; }

ZTCondVar *allocCondVar(ZTLock *lock)
{
    ZTCondVar *cvar = static_cast<ZTCondVar *>(ZT_Calloc(1, sizeof(ZTCondVar)));
    if (!cvar)
        return nullptr;
    ZT_INIT_CLIST(&cvar->condQ);
    _ZT_MD_NEW_LOCK(&cvar->ilock);
    cvar->lock = lock;
    return cvar;
}

bool takeInterrupt(ZTThread *thread)
{
    return thread->flags.fetch_and(~_ZT_INTERRUPT, std::memory_order_acq_rel) & _ZT_INTERRUPT;
}

// A naked wait: the wait list is guarded by the condition variable's own
// lock, so that a notifier holding no lock can reach the waiters. The
// caller's lock is released while waiting, as for a bound wait. Returns
// whether a notify took the thread off the list.
bool nakedWait(ZTThread *me, ZTCondVar *cvar, ZTLock *lock, ZTIntervalTime timeout)
{
    _ZT_MD_LOCK(&cvar->ilock);
    _ZT_MD_AppendWaiter(&cvar->md, me);
    _ZT_MD_UNLOCK(&cvar->ilock);
    _ZT_MD_UNLOCK(&lock->md);

    unsigned got = _ZT_MD_EventWait(&me->md.waitSem, ZT_MD_EV_POST | ZT_MD_EV_KICK, timeout);

    _ZT_MD_LOCK(&cvar->ilock);
    bool notified = !me->md.inCVWaitQueue;
    if (!notified)
        _ZT_MD_RemoveWaiter(&cvar->md, me);
    else if (!(got & ZT_MD_EV_POST))
        _ZT_MD_EventWait(&me->md.waitSem, ZT_MD_EV_POST, ZT_INTERVAL_NO_TIMEOUT);
    _ZT_MD_UNLOCK(&cvar->ilock);

    _ZT_MD_LOCK(&lock->md);
    return notified;
}

}  // namespace

bool _ZT_TakePendingInterrupt(ZTThread *me)
{
    if (!me || !(me->flags.load(std::memory_order_acquire) & _ZT_INTERRUPT))
        return false;
    if (!takeInterrupt(me))
        return false;
    ZT_SetError(ZT_PENDING_INTERRUPT_ERROR, 0);
    return true;
}

ZTCondVar *ZT_NewCondVar(ZTLock *lock)
{
    ZT_ASSERT(lock != NULL);
    ZTCondVar *cvar = allocCondVar(lock);
    if (!cvar) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    if (_ZT_MD_NEW_CV(&cvar->md) != ZT_SUCCESS) {
        _ZT_MD_FREE_LOCK(&cvar->ilock);
        ZT_Free(cvar);
        ZT_SetError(ZT_INSUFFICIENT_RESOURCES_ERROR, 0);
        return nullptr;
    }
    return cvar;
}

void ZT_DestroyCondVar(ZTCondVar *cvar)
{
    ZT_ASSERT(cvar->condQ.next == &cvar->condQ);
    _ZT_MD_FREE_CV(&cvar->md);
    _ZT_MD_FREE_LOCK(&cvar->ilock);
    ZT_Free(cvar);
}

ZTStatus _ZT_WaitCondVar(ZTThread *thread, ZTCondVar *cvar, ZTLock *lock, ZTIntervalTime timeout)
{
    ZT_ASSERT(thread == _ZT_MD_CURRENT_THREAD());
    ZT_ASSERT(!(thread->flags & _ZT_IDLE_THREAD));

    // Publish the wait under threadLock and test the flag there, so that an
    // interrupt either is seen here or finds wait.cvar set and kicks.
    _ZT_MD_LOCK(&thread->threadLock);
    if (thread->flags.load(std::memory_order_acquire) & _ZT_INTERRUPT) {
        _ZT_MD_UNLOCK(&thread->threadLock);
        takeInterrupt(thread);
        ZT_SetError(ZT_PENDING_INTERRUPT_ERROR, 0);
        return ZT_FAILURE;
    }
    thread->wait.cvar = cvar;
    thread->wait.kicked = ZT_FALSE;
    _ZT_MD_UNLOCK(&thread->threadLock);

    lock->owner.store(nullptr, std::memory_order_relaxed);
    bool notified = isNaked(cvar) ? nakedWait(thread, cvar, lock, timeout)
                                  : _ZT_MD_WAIT_CV(&cvar->md, &lock->md, timeout);
    lock->owner.store(thread, std::memory_order_relaxed);

    _ZT_MD_LOCK(&thread->threadLock);
    thread->wait.cvar = nullptr;
    bool kicked = thread->wait.kicked;
    _ZT_MD_UNLOCK(&thread->threadLock);
    // No kick can be posted any more; drop one that the wait did not consume.
    if (kicked)
        _ZT_MD_EventTake(&thread->md.waitSem, ZT_MD_EV_KICK);

    if (takeInterrupt(thread)) {
        // A notify that picked this thread is handed to the next waiter: the
        // interrupt kicks only this thread, and its caller gives up rather
        // than re-testing, so the wake-up would otherwise be spent on nobody.
        // A spare wake-up is harmless; waiters re-test their condition. With
        // nobody left on the list nothing is recorded, so a caller may still
        // destroy the condition variable before it unlocks.
        if (notified) {
            if (isNaked(cvar))
                ZTP_NakedNotify(cvar);
            else if (cvar->md.nwait > 0)
                _ZT_MD_NOTIFY_CV(&cvar->md, &lock->md);
        }
        ZT_SetError(ZT_PENDING_INTERRUPT_ERROR, 0);
        return ZT_FAILURE;
    }
    return ZT_SUCCESS;
}

ZTStatus ZT_WaitCondVar(ZTCondVar *cvar, ZTIntervalTime timeout)
{
    ZTThread *me = _ZT_MD_CURRENT_THREAD();
    ZT_ASSERT(cvar->lock->owner == me);
    if (!me || cvar->lock->owner.load(std::memory_order_relaxed) != me)
        return ZT_FAILURE;
    ZT_ASSERT_TEXT(me != ZT_SUSPEND_ALL_THREAD(), "me != suspendAllThread");
    return _ZT_WaitCondVar(me, cvar, cvar->lock, timeout);
}

ZTStatus ZT_NotifyCondVar(ZTCondVar *cvar)
{
    ZTThread *me = _ZT_MD_CURRENT_THREAD();
    ZT_ASSERT(cvar->lock->owner == me);
    if (cvar->lock->owner.load(std::memory_order_relaxed) != me)
        return ZT_FAILURE;
    ZT_ASSERT_TEXT(!me || me != ZT_SUSPEND_ALL_THREAD(), "me != suspendAllThread");
    if (_ZT_MD_NOTIFY_CV(&cvar->md, &cvar->lock->md) != ZT_SUCCESS) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return ZT_FAILURE;
    }
    return ZT_SUCCESS;
}

ZTStatus ZT_NotifyAllCondVar(ZTCondVar *cvar)
{
    ZTThread *me = _ZT_MD_CURRENT_THREAD();
    ZT_ASSERT(cvar->lock->owner == me);
    if (cvar->lock->owner.load(std::memory_order_relaxed) != me)
        return ZT_FAILURE;
    if (_ZT_MD_NOTIFYALL_CV(&cvar->md, &cvar->lock->md) != ZT_SUCCESS) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return ZT_FAILURE;
    }
    return ZT_SUCCESS;
}

void _ZT_NotifyCondVar(ZTCondVar *cvar, ZTThread *me)
{
    (void)me;
    _ZT_MD_NOTIFY_CV(&cvar->md, &cvar->lock->md);
}

void _ZT_CondVarToString(ZTCondVar *cvar, char *buf, ZTUint32 buflen)
{
    ZTThread *owner = isNaked(cvar) ? nullptr : cvar->lock->owner.load(std::memory_order_relaxed);
    if (owner)
        ZT_snprintf(buf, buflen, "[%p] owner=%ld[%p]", (void *)cvar, (long)owner->id, (void *)owner);
    else
        ZT_snprintf(buf, buflen, "[%p]", (void *)cvar);
}

// --- naked condition variables ----------------------------------------------

ZTCondVar *ZTP_NewNakedCondVar(void)
{
    return allocCondVar(_ZT_NAKED_CV_LOCK);
}

void ZTP_DestroyNakedCondVar(ZTCondVar *cvar)
{
    ZT_ASSERT(cvar->condQ.next == &cvar->condQ);
    ZT_ASSERT(_ZT_NAKED_CV_LOCK == cvar->lock);
    _ZT_MD_FREE_LOCK(&cvar->ilock);
    ZT_Free(cvar);
}

ZTStatus ZTP_NakedWait(ZTCondVar *cvar, ZTLock *lock, ZTIntervalTime timeout)
{
    ZT_ASSERT(_ZT_NAKED_CV_LOCK == cvar->lock);
    return _ZT_WaitCondVar(_ZT_MD_CURRENT_THREAD(), cvar, lock, timeout);
}

ZTStatus ZTP_NakedNotify(ZTCondVar *cvar)
{
    _ZT_MD_LOCK(&cvar->ilock);
    ZTThread *woken = _ZT_MD_TakeWaiters(&cvar->md, 1);
    _ZT_MD_UNLOCK(&cvar->ilock);
    _ZT_MD_PostWaiters(woken);
    return ZT_SUCCESS;
}

ZTStatus ZTP_NakedBroadcast(ZTCondVar *cvar)
{
    ZT_RTLOG(_zt_cvarLog, ZT_LOG_DEBUG, ("ZT_NotifyAll: cvar=%p", (void *)cvar));
    _ZT_MD_LOCK(&cvar->ilock);
    ZTThread *woken = _ZT_MD_TakeWaiters(&cvar->md, -1);
    _ZT_MD_UNLOCK(&cvar->ilock);
    _ZT_MD_PostWaiters(woken);
    return ZT_SUCCESS;
}
