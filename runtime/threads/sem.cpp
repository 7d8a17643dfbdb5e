// Counting semaphores on a lock and a condition variable. Each post while
// threads wait notifies one of them; a woken thread re-tests the count, so a
// thread arriving in between may take the unit first and the woken one waits
// again.
#include "core/runtime.h"
#include "threads/monitor.h"

ZTSemaphore *ZT_NewSem(ZTUintn value)
{
    ZT_ENSURE_INIT();
    ZTSemaphore *sem = static_cast<ZTSemaphore *>(ZT_Calloc(1, sizeof(ZTSemaphore)));
    if (!sem) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    ZTLock *lock = ZT_NewLock();
    if (!lock) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        ZT_Free(sem);
        return nullptr;
    }
    sem->cvar = ZT_NewCondVar(lock);  // sets the error when it fails
    if (!sem->cvar) {
        ZT_DestroyLock(lock);
        ZT_Free(sem);
        return nullptr;
    }
    sem->count = value;
    return sem;
}

void ZT_DestroySem(ZTSemaphore *sem)
{
    ZT_ASSERT(sem->waiters == 0);
    ZTLock *lock = sem->cvar->lock;
    ZT_DestroyLock(lock);
    ZT_DestroyCondVar(sem->cvar);
    ZT_Free(sem);
}

ZTStatus ZT_WaitSem(ZTSemaphore *sem)
{
    ZTStatus rv = ZT_SUCCESS;
    ZTLockGuard hold(sem->cvar->lock);
    while (sem->count == 0) {
        sem->waiters++;
        rv = ZT_WaitCondVar(sem->cvar, ZT_INTERVAL_NO_TIMEOUT);
        sem->waiters--;
        if (rv != ZT_SUCCESS) {
            // An interrupted waiter may have been the one a post notified;
            // hand that wake-up on, or the unit would sit unclaimed while
            // another thread waits.
            if (sem->count > 0 && sem->waiters > 0)
                ZT_NotifyCondVar(sem->cvar);
            return rv;
        }
    }
    sem->count--;
    return rv;
}

void ZT_PostSem(ZTSemaphore *sem)
{
    ZTLockGuard hold(sem->cvar->lock);
    if (sem->waiters != 0)
        ZT_NotifyCondVar(sem->cvar);
    sem->count++;
}

ZTUintn ZT_GetValueSem(ZTSemaphore *sem)
{
    ZTLockGuard hold(sem->cvar->lock);
    return sem->count;
}
