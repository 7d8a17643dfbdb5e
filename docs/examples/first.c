/*
 * Four threads each add one to a shared count under a lock, while the main thread waits on a
 * condition variable for the total.
 */
#include <stdio.h>
#include <zota.h>

static ZTLock *lock;
static ZTCondVar *ready;
static int done;

static void worker(void *arg)
{
    ZT_Lock(lock);
    done += *(int *)arg;
    ZT_NotifyCondVar(ready);       /* delivered when the lock is released */
    ZT_Unlock(lock);
}

int main(void)
{
    int one = 1;
    ZTThread *t[4];

    lock = ZT_NewLock();           /* the first call initialises the runtime */
    ready = ZT_NewCondVar(lock);
    for (int i = 0; i < 4; i++)
        t[i] = ZT_CreateThread(ZT_USER_THREAD, worker, &one, ZT_PRIORITY_NORMAL,
                               ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);

    ZT_Lock(lock);
    /* A wait can end by notify or time-out with done at only 2, so the count is tested again. */
    while (done < 4)
        ZT_WaitCondVar(ready, ZT_MillisecondsToInterval(100));
    ZT_Unlock(lock);

    /* A worker may still be releasing the lock here, so all are joined before it is destroyed. */
    for (int i = 0; i < 4; i++)
        ZT_JoinThread(t[i]);
    printf("done: %d\n", done);
    ZT_DestroyCondVar(ready);
    ZT_DestroyLock(lock);
    return ZT_Cleanup() == ZT_SUCCESS ? 0 : 1;
}
