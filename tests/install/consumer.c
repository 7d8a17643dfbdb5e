/* A program built against the installed tree: threads, a lock and a
 * condition variable from the runtime, strings and base64 from the utility
 * library, an arena pool from the data-structure library. It exits 0 and
 * prints "consumer ok" when everything agrees. */
#include <stdio.h>
#include <string.h>

#include <zota.h>
#include <zutl.h>
#include <zdat.h>

enum { WORKERS = 4, ROUNDS = 1000 };

static ZTLock *lock;
static ZTCondVar *changed;
static int total, finished;

static void worker(void *arg)
{
    (void)arg;
    for (int i = 0; i < ROUNDS; i++) {
        ZT_Lock(lock);
        total++;
        ZT_Unlock(lock);
    }
    ZT_Lock(lock);
    finished++;
    ZT_NotifyCondVar(changed);
    ZT_Unlock(lock);
}

int main(void)
{
    ZTThread *threads[WORKERS];
    char encoded[16];
    char *copy;
    ZLArenaPool pool;

    if (!ZT_VersionCheck(ZOTA_VERSION)) {
        printf("version mismatch\n");
        return 1;
    }
    lock = ZT_NewLock();
    changed = ZT_NewCondVar(lock);
    for (int i = 0; i < WORKERS; i++)
        threads[i] = ZT_CreateThread(ZT_USER_THREAD, worker, NULL, ZT_PRIORITY_NORMAL,
                                     ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
    ZT_Lock(lock);
    while (finished < WORKERS)
        ZT_WaitCondVar(changed, ZT_INTERVAL_NO_TIMEOUT);
    ZT_Unlock(lock);
    for (int i = 0; i < WORKERS; i++)
        ZT_JoinThread(threads[i]);
    ZT_DestroyCondVar(changed);
    ZT_DestroyLock(lock);

    memset(encoded, 0, sizeof encoded);
    ZL_Base64Encode("zota", 4, encoded);
    ZL_InitArenaPool(&pool, "consumer", 1024, 0);
    copy = ZL_ArenaAllocate(&pool, sizeof encoded);
    if (copy)
        memcpy(copy, encoded, sizeof encoded);
    if (total != WORKERS * ROUNDS || !copy || ZL_strcmp(copy, "em90YQ==") != 0) {
        printf("wrong results: total %d, base64 \"%s\"\n", total, encoded);
        return 1;
    }
    ZL_FinishArenaPool(&pool);
    if (ZT_Cleanup() != ZT_SUCCESS) {
        printf("cleanup failed\n");
        return 1;
    }
    printf("consumer ok\n");
    return 0;
}
