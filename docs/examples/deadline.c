/* Time-outs: a wait for a condition that gives up after an overall deadline.
 * Ticks wrap around at 2^32, so elapsed time is always an unsigned
 * difference from a start value, never a comparison of two tick values. */
#include <stdio.h>
#include <zota.h>

static ZTLock *lock;
static ZTCondVar *changed;
static int ready;

/* Waits until ready is set or timeout ticks have passed, however many
 * notifies (for other reasons) arrive in between. The lock is held. */
static ZTBool wait_ready(ZTIntervalTime timeout)
{
    ZTIntervalTime start = ZT_IntervalNow();
    while (!ready) {
        ZTIntervalTime elapsed = (ZTIntervalTime)(ZT_IntervalNow() - start);
        if (elapsed >= timeout)
            return ZT_FALSE;
        if (ZT_WaitCondVar(changed, timeout - elapsed) != ZT_SUCCESS)
            return ZT_FALSE;       /* interrupted */
    }
    return ZT_TRUE;
}

static void setter(void *arg)
{
    ZT_Sleep(ZT_MillisecondsToInterval(20));
    ZT_Lock(lock);
    ready = *(int *)arg;
    ZT_NotifyCondVar(changed);
    ZT_Unlock(lock);
}

int main(void)
{
    int one = 1;
    ZTBool first, second;
    ZTIntervalTime start;
    ZTUint32 waited;
    ZTThread *t;

    lock = ZT_NewLock();
    changed = ZT_NewCondVar(lock);

    /* Nobody sets ready: the wait ends after 50 milliseconds. */
    start = ZT_IntervalNow();
    ZT_Lock(lock);
    first = wait_ready(ZT_MillisecondsToInterval(50));
    ZT_Unlock(lock);
    waited = ZT_IntervalToMilliseconds((ZTIntervalTime)(ZT_IntervalNow() - start));

    /* A thread sets it after 20 milliseconds, well within 10 seconds. */
    t = ZT_CreateThread(ZT_USER_THREAD, setter, &one, ZT_PRIORITY_NORMAL,
                        ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
    ZT_Lock(lock);
    second = wait_ready(ZT_SecondsToInterval(10));
    ZT_Unlock(lock);
    ZT_JoinThread(t);

    printf("first wait: %s after at least 50 ms (%s)\n", first ? "ready" : "timed out",
           waited >= 50 ? "yes" : "NO");
    printf("second wait: %s\n", second ? "ready" : "timed out");
    ZT_DestroyCondVar(changed);
    ZT_DestroyLock(lock);
    return ZT_Cleanup() == ZT_SUCCESS && !first && second && waited >= 50 ? 0 : 1;
}
