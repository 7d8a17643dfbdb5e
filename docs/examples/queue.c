/* A bounded queue shared by producer and consumer threads: one lock, two
 * condition variables bound to it, and waits that re-test their condition. */
#include <stdio.h>
#include <zota.h>

enum { SLOTS = 8, PRODUCERS = 3, CONSUMERS = 2, ITEMS = 10000 };

static struct {
    ZTLock *lock;          /* guards every field below */
    ZTCondVar *notFull;    /* signalled when a slot frees up */
    ZTCondVar *notEmpty;   /* signalled when an item arrives */
    int items[SLOTS];
    int head, count, producersLeft;
} q;

static long consumed[CONSUMERS];

static void produce(void *arg)
{
    int base = *(int *)arg;
    for (int i = 1; i <= ITEMS; i++) {
        ZT_Lock(q.lock);
        while (q.count == SLOTS)
            ZT_WaitCondVar(q.notFull, ZT_INTERVAL_NO_TIMEOUT);
        q.items[(q.head + q.count++) % SLOTS] = base + i;
        ZT_NotifyCondVar(q.notEmpty);   /* delivered at the unlock below */
        ZT_Unlock(q.lock);
    }
    ZT_Lock(q.lock);
    if (--q.producersLeft == 0)
        ZT_NotifyAllCondVar(q.notEmpty);   /* let idle consumers see the end */
    ZT_Unlock(q.lock);
}

static void consume(void *arg)
{
    long *sum = arg;
    for (;;) {
        ZT_Lock(q.lock);
        while (q.count == 0 && q.producersLeft > 0)
            ZT_WaitCondVar(q.notEmpty, ZT_INTERVAL_NO_TIMEOUT);
        if (q.count == 0) {            /* empty and nobody left to fill it */
            ZT_Unlock(q.lock);
            return;
        }
        *sum += q.items[q.head];
        q.head = (q.head + 1) % SLOTS;
        q.count--;
        ZT_NotifyCondVar(q.notFull);
        ZT_Unlock(q.lock);
    }
}

int main(void)
{
    static int bases[PRODUCERS];
    ZTThread *threads[PRODUCERS + CONSUMERS];
    long total = 0, expected = 0;

    q.lock = ZT_NewLock();
    q.notFull = ZT_NewCondVar(q.lock);
    q.notEmpty = ZT_NewCondVar(q.lock);
    q.producersLeft = PRODUCERS;
    for (int p = 0; p < PRODUCERS; p++) {
        bases[p] = p * ITEMS;
        threads[p] = ZT_CreateThread(ZT_USER_THREAD, produce, &bases[p], ZT_PRIORITY_NORMAL,
                                     ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
        expected += (long)ITEMS * bases[p] + (long)ITEMS * (ITEMS + 1) / 2;
    }
    for (int c = 0; c < CONSUMERS; c++)
        threads[PRODUCERS + c] = ZT_CreateThread(ZT_USER_THREAD, consume, &consumed[c],
                                                 ZT_PRIORITY_NORMAL, ZT_GLOBAL_THREAD,
                                                 ZT_JOINABLE_THREAD, 0);
    for (int t = 0; t < PRODUCERS + CONSUMERS; t++)
        ZT_JoinThread(threads[t]);
    for (int c = 0; c < CONSUMERS; c++)
        total += consumed[c];

    printf("%s: consumed %ld, expected %ld\n", total == expected ? "ok" : "WRONG", total, expected);
    ZT_DestroyCondVar(q.notEmpty);
    ZT_DestroyCondVar(q.notFull);
    ZT_DestroyLock(q.lock);
    return ZT_Cleanup() == ZT_SUCCESS && total == expected ? 0 : 1;
}
