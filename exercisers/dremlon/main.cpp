// Condition-variable timing: threads of both scopes wait on a condition
// variable shared by all of them or on one of their own, and the main thread
// wakes them round after round; then the same threads wait with a time-out
// and nobody wakes them. Each test prints its cost per round.
#include <stdio.h>
#include <stdlib.h>
#include <zutl.h>

#include "../check.h"

static int verbose;

// One waiting thread. In the shared tests lock, cvar and tcount are common to
// every thread of the test; in the private tests they are the thread's own.
struct ThreadInfo {
    ZTThread *thread;
    ZTLock *lock;
    ZTCondVar *cvar;
    ZTInt32 *tcount;  // wake-ups handed out and not yet taken, under lock
    ZTInt32 loops;
    ZTIntervalTime timeout;
    ZTLock *exitlock;
    ZTCondVar *exitcvar;
    ZTInt32 *exitcount;  // rounds finished by the threads, under exitlock
    int ownsLock;        // lock, cvar and tcount were made for this thread
};

// A kind of thread: on the shared condition variable or on its own, and its
// scope (U is local, K global).
struct Kind {
    int shared;
    ZTThreadScope scope;
};

static unsigned long addr(const void *p) { return (unsigned long)(ZTUword)p; }

static void PrivateCondVarThread(void *arg)
{
    ThreadInfo *info = (ThreadInfo *)arg;
    unsigned long me = addr(ZT_GetCurrentThread());
    for (ZTInt32 index = 0; index < info->loops; index++) {
        ZT_Lock(info->lock);
        if (*info->tcount == 0) {
            if (verbose)
                printf("PrivateCondVarThread: thread 0x%lx waiting on cvar = 0x%lx\n", me,
                       addr(info->cvar));
            ZT_WaitCondVar(info->cvar, info->timeout);
            if (verbose)
                printf("PrivateCondVarThread: thread 0x%lx notified cvar = 0x%lx\n", me,
                       addr(info->cvar));
        }
        // Take a wake-up only if one is there: a wait that timed out, or
        // whose wake-up another thread of a shared test took first, leaves
        // the count alone, so every round of the time-out test really waits.
        if (*info->tcount > 0)
            (*info->tcount)--;
        ZT_Unlock(info->lock);

        ZT_Lock(info->exitlock);
        (*info->exitcount)++;
        ZT_NotifyCondVar(info->exitcvar);
        if (verbose)
            printf("PrivateCondVarThread: thread 0x%lx notified exitcvar = 0x%lx cnt = %ld\n", me,
                   addr(info->exitcvar), (long)*info->exitcount);
        ZT_Unlock(info->exitlock);
    }
}

static void createTestThread(ThreadInfo *info, ZTThreadScope scope)
{
    info->thread = ZT_CreateThread(ZT_USER_THREAD, PrivateCondVarThread, info, ZT_PRIORITY_NORMAL,
                                   scope, ZT_JOINABLE_THREAD, 0);
    if (!info->thread) {
        // The rounds could never complete without it.
        ZL_PrintError("error creating thread\n");
        printf("FAIL\n");
        fflush(stdout);
        ZT_ProcessExit(1);
    }
    if (verbose)
        printf(info->ownsLock ? "CondVarTestPUU: created thread 0x%lx\n"
                              : "CondVarTestSUU: created thread 0x%lx\n",
               addr(info->thread));
}

// Runs arg threads of each kind for loops rounds. With notify, the main
// thread hands each thread a wake-up per round; without, the threads wait
// out their time-out. Each round ends when every thread has reported.
static void runTest(const Kind *kinds, int nkinds, ZTInt32 arg, ZTInt32 loops,
                    ZTIntervalTime timeout, int notify)
{
    ZTInt32 total = arg * nkinds;
    ZTInt32 tcount = 0;
    ZTInt32 exitcount = 0;
    ZTLock *sharedlock = ZT_NewLock();
    CHECK(NULL != sharedlock);
    ZTCondVar *sharedcvar = ZT_NewCondVar(sharedlock);
    CHECK(NULL != sharedcvar);
    ZTLock *exitlock = ZT_NewLock();
    CHECK(NULL != exitlock);
    ZTCondVar *exitcvar = ZT_NewCondVar(exitlock);
    CHECK(NULL != exitcvar);
    ThreadInfo *list = (ThreadInfo *)ZT_Calloc((ZTUint32)total, sizeof(ThreadInfo));
    CHECK(NULL != list);
    ZTInt32 *ptcount = (ZTInt32 *)ZT_Calloc((ZTUint32)total, sizeof(ZTInt32));
    CHECK(NULL != ptcount);

    for (ZTInt32 index = 0; index < total; index++) {
        ThreadInfo *info = &list[index];
        const Kind &kind = kinds[index % nkinds];
        info->loops = loops;
        info->timeout = timeout;
        info->exitlock = exitlock;
        info->exitcvar = exitcvar;
        info->exitcount = &exitcount;
        if (kind.shared) {
            info->lock = sharedlock;
            info->cvar = sharedcvar;
            info->tcount = &tcount;
        } else {
            info->lock = ZT_NewLock();
            CHECK(NULL != info->lock);
            info->cvar = ZT_NewCondVar(info->lock);
            CHECK(NULL != info->cvar);
            info->tcount = &ptcount[index];
            info->ownsLock = 1;
        }
        createTestThread(info, kind.scope);
    }

    unsigned long me = addr(ZT_GetCurrentThread());
    for (ZTInt32 round = 0; round < loops; round++) {
        if (notify) {
            for (ZTInt32 index = 0; index < total; index++) {
                ZT_Lock(list[index].lock);
                (*list[index].tcount)++;
                ZT_NotifyCondVar(list[index].cvar);
                ZT_Unlock(list[index].lock);
            }
        }
        ZT_Lock(exitlock);
        while (exitcount < total) {
            if (verbose)
                printf("CondVarTestPUU: thread 0x%lx waiting on exitcvar = 0x%lx cnt = %ld\n", me,
                       addr(exitcvar), (long)exitcount);
            ZT_WaitCondVar(exitcvar, ZT_SecondsToInterval(60));
        }
        if (nkinds == 1)
            CHECK(exitcount >= arg);
        else
            CHECK(exitcount >= arg*4);
        exitcount -= total;
        ZT_Unlock(exitlock);
    }

    for (ZTInt32 index = 0; index < total; index++) {
        if (verbose)
            printf("CondVarTestPUU: joining thread 0x%lx\n", addr(list[index].thread));
        ZT_JoinThread(list[index].thread);
        if (list[index].ownsLock) {
            ZT_DestroyCondVar(list[index].cvar);
            ZT_DestroyLock(list[index].lock);
        }
    }
    ZT_Free(ptcount);
    ZT_Free(list);
    ZT_DestroyCondVar(exitcvar);
    ZT_DestroyLock(exitlock);
    ZT_DestroyCondVar(sharedcvar);
    ZT_DestroyLock(sharedlock);
}

static const Kind kSharedLocal[] = {{1, ZT_LOCAL_THREAD}};
static const Kind kSharedGlobal[] = {{1, ZT_GLOBAL_THREAD}};
static const Kind kPrivateLocal[] = {{0, ZT_LOCAL_THREAD}};
static const Kind kPrivateGlobal[] = {{0, ZT_GLOBAL_THREAD}};
static const Kind kAllKinds[] = {
    {1, ZT_LOCAL_THREAD}, {1, ZT_GLOBAL_THREAD}, {0, ZT_LOCAL_THREAD}, {0, ZT_GLOBAL_THREAD}};

struct TimedTest {
    const char *label;
    const Kind *kinds;
    int nkinds;
    int timed;  // waits time out after 50 ms and nobody notifies
};

static const TimedTest kTests[] = {
    {"Condvar simple test shared UU", kSharedLocal, 1, 0},
    {"Condvar simple test shared UK", kSharedGlobal, 1, 0},
    {"Condvar simple test priv UU", kPrivateLocal, 1, 0},
    {"Condvar simple test priv UK", kPrivateGlobal, 1, 0},
    {"Condvar simple test All", kAllKinds, 4, 0},
    {"Condvar timeout test", kAllKinds, 4, 1},
};

static ZTIntn dremlonMain(ZTIntn argc, char **argv)
{
    ZTInt32 loops = 100;
    ZTInt32 threads = 5;
    ZLOptState *opt = ZL_CreateOptState(argc, argv, "vc:t:");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        if (st == ZL_OPT_BAD)
            continue;
        switch (opt->option) {
        case 'v':
            verbose = 1;
            break;
        case 'c':
            loops = opt->value ? atoi(opt->value) : 0;
            break;
        case 't':
            threads = opt->value ? atoi(opt->value) : 0;
            break;
        default:
            break;
        }
    }
    ZL_DestroyOptState(opt);
    if (loops <= 0)
        loops = 100;
    if (threads <= 0)
        threads = 5;

    ZT_SetConcurrency(2);
    printf("\n"
           "CondVar Test:                                                           \n"
           "                                                                        \n"
           "Simple test creates several local and global threads; half use a single,\n"
           "shared condvar, and the other half have their own condvar.  The main    \n"
           "thread then loops notifying them to wakeup.                             \n"
           "                                                                        \n"
           "The timeout test is very similar except that the threads are not        \n"
           "notified.  They will all wakeup on a 1 second timeout.                  \n"
           "                                                                        \n"
           "The mixed test combines the simple test and the timeout test; every     \n"
           "third thread is notified, the other threads are expected to timeout     \n"
           "correctly.                                                              \n"
           "                                                                        \n"
           "Lastly, the combined test creates a thread for each of the above three  \n"
           "cases and they all run simultaneously.                                  \n"
           "                                                                        \n"
           "This test is run with %d, %d, %d, and %d threads of each type.\n"
           "\n",
           threads, threads * 2, threads * 3, threads * 4);

    for (ZTInt32 n = threads; n <= threads * 4; n += threads) {
        printf("\n%ld Thread tests\n", (long)n);
        for (const TimedTest &test : kTests) {
            ZTIntervalTime start = ZT_IntervalNow();
            runTest(test.kinds, test.nkinds, n, loops,
                    test.timed ? ZT_MillisecondsToInterval(50) : ZT_INTERVAL_NO_TIMEOUT,
                    !test.timed);
            ZTIntervalTime elapsed = ZT_IntervalNow() - start;
            printf("%40s: %6.2f usec\n", test.label,
                   (double)ZT_IntervalToMicroseconds(elapsed) / loops);
            fflush(stdout);
        }
    }
    printf("PASS\n");
    return 0;
}

int main(int argc, char **argv)
{
    return ZT_Initialize(dremlonMain, argc, argv, 0);
}
