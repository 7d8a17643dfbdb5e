/* Per-thread state and one-time set-up: thread-private data with a
 * destructor, ZT_CallOnce and atomic counters. */
#include <stdio.h>
#include <stdlib.h>
#include <zota.h>

static ZTUintn scratchIndex;        /* handed out once, used by every thread */
static ZTOnceControl setupOnce;     /* must start all zero */
static ZTInt32 setups, buffersFreed;

static void free_scratch(void *buffer)
{
    free(buffer);
    ZT_AtomicIncrement(&buffersFreed);
}

static ZTStatus setup(void)
{
    ZT_AtomicIncrement(&setups);
    return ZT_NewThreadPrivateIndex(&scratchIndex, free_scratch);
}

/* Each thread gets its own buffer the first time it asks; the runtime
 * passes it to free_scratch when the thread ends. */
static char *scratch(void)
{
    char *buffer = ZT_GetThreadPrivate(scratchIndex);
    if (buffer == NULL) {
        buffer = malloc(256);
        ZT_SetThreadPrivate(scratchIndex, buffer);
    }
    return buffer;
}

static void worker(void *arg)
{
    if (ZT_CallOnce(&setupOnce, setup) != ZT_SUCCESS)
        return;
    snprintf(scratch(), 256, "worker %d", *(int *)arg);
    (void)scratch();                /* the same buffer again */
}

int main(void)
{
    enum { N = 8 };
    int ids[N];
    ZTThread *t[N];

    for (int i = 0; i < N; i++) {
        ids[i] = i;
        t[i] = ZT_CreateThread(ZT_USER_THREAD, worker, &ids[i], ZT_PRIORITY_NORMAL,
                               ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
    }
    for (int i = 0; i < N; i++)
        ZT_JoinThread(t[i]);

    printf("setups %d, buffers freed %d\n", (int)setups, (int)buffersFreed);
    return ZT_Cleanup() == ZT_SUCCESS && setups == 1 && buffersFreed == N ? 0 : 1;
}
