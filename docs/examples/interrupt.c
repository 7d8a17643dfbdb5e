/* Interrupts: ending another thread's wait early. The interrupted call fails
 * with ZT_PENDING_INTERRUPT_ERROR and the flag is cleared, so the thread
 * decides what to do next. An interrupt that arrives before the thread
 * waits is kept and ends its next wait at once. */
#include <stdio.h>
#include <zota.h>

static ZTLock *lock;
static ZTCondVar *never;           /* nobody ever notifies it */
static int waitEnded, sleepEnded;

static void waiter(void *arg)
{
    (void)arg;
    ZT_Lock(lock);
    if (ZT_WaitCondVar(never, ZT_INTERVAL_NO_TIMEOUT) == ZT_FAILURE &&
        ZT_GetError() == ZT_PENDING_INTERRUPT_ERROR)
        waitEnded = 1;
    ZT_Unlock(lock);                /* the lock is held again after the wait */
}

static void sleeper(void *arg)
{
    (void)arg;
    if (ZT_Sleep(ZT_SecondsToInterval(3600)) == ZT_FAILURE &&
        ZT_GetError() == ZT_PENDING_INTERRUPT_ERROR)
        sleepEnded = 1;
}

int main(void)
{
    ZTThread *w, *s;
    ZTIntervalTime start;

    lock = ZT_NewLock();
    never = ZT_NewCondVar(lock);
    start = ZT_IntervalNow();
    w = ZT_CreateThread(ZT_USER_THREAD, waiter, NULL, ZT_PRIORITY_NORMAL,
                        ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
    s = ZT_CreateThread(ZT_USER_THREAD, sleeper, NULL, ZT_PRIORITY_NORMAL,
                        ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);

    /* Whether or not the threads have started waiting yet, the interrupt
     * ends their wait. */
    ZT_Interrupt(w);
    ZT_Interrupt(s);
    ZT_JoinThread(w);
    ZT_JoinThread(s);

    printf("wait interrupted: %d, sleep of an hour interrupted: %d, after %u ms\n", waitEnded,
           sleepEnded, (unsigned)ZT_IntervalToMilliseconds((ZTIntervalTime)(ZT_IntervalNow() - start)));
    ZT_DestroyCondVar(never);
    ZT_DestroyLock(lock);
    return ZT_Cleanup() == ZT_SUCCESS && waitEnded && sleepEnded ? 0 : 1;
}
