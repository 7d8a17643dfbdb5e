// Notify before wait: a notify with nobody waiting must be harmless, and a
// thread waiting without time-out must wake on a later notify. Shown for
// locks with condition variables, monitors and cached monitors, each with
// two objects o1 and o2 and a timed trace on standard error.
#include <stdio.h>
#include <zutl.h>

#include "../check.h"

// Plays one fixed scenario through a table of functions, so that each kind of lock goes through
// the same steps. runVariant acts as T1: it waits on o1 until its time runs out, starts T2 and T3,
// and then waits on o2 without a limit. T2 later notifies o1, where nobody waits, while T3
// notifies o2 and so releases T1. The threads find their functions through the shared variant
// pointer, which must be set before they start and stay unchanged until they are joined.
static ZTFileDesc *err;
static ZTLock *printLock;  // keeps trace lines whole; taken alone
static ZTIntervalTime variantStart;

static void usage(void)
{
    ZT_fprintf(err, "Usage: [-[d][l][m][c]] [-h]\n");
    ZT_fprintf(err, "\t-d   debug mode                  (default: FALSE)\n");
    ZT_fprintf(err, "\t-l   test with locks             (default: FALSE)\n");
    ZT_fprintf(err, "\t-m   tests with monitors         (default: FALSE)\n");
    ZT_fprintf(err, "\t-c   tests with cmonitors        (default: FALSE)\n");
    ZT_fprintf(err, "\t-h   help\n");
}

// One trace line with the ticks since the variant started; a failed call
// ends the line with the calling thread's error instead.
static void trace(const char *text, int failed)
{
    // Callers usually hold o1 or o2 here, so the order is object first, printLock second. Entering
    // an object while holding printLock could deadlock.
    ZT_Lock(printLock);
    ZT_fprintf(err, "%6ld: %s", (long)(ZTIntervalTime)(ZT_IntervalNow() - variantStart), text);
    if (failed) {
        ZT_fprintf(err, " ");
        // The error belongs to the calling thread, so the thread whose call failed has to do the
        // tracing itself.
        ZL_FPrintError(err, NULL);
    } else {
        ZT_fprintf(err, "\n");
    }
    ZT_Unlock(printLock);
}

// The two objects o1 (0) and o2 (1) of each kind.
static ZTLock *locks[2];
// Each entry is bound to the lock with the same index, which is why lockWait and lockNotify need
// not name the lock.
static ZTCondVar *cvars[2];
static ZTMonitor *monitors[2];
static int cachedObjects[2];  // only their addresses are used

// The operations of one kind of lock, where o is 0 or 1. wait and notify may only be called
// between enter and leave on the same object, and setUp must come before all of them.
struct Variant {
    const char *title;
    void (*setUp)(void);
    void (*tearDown)(void);
    void (*enter)(int o);
    void (*leave)(int o);
    // Callers test for ZT_FAILURE only, so a wait that ran out of time is traced as resuming, just
    // like one that was notified.
    ZTStatus (*wait)(int o, ZTIntervalTime ticks);
    ZTStatus (*notify)(int o);
};

static void lockSetUp(void)
{
    for (int o = 0; o < 2; o++) {
        locks[o] = ZT_NewLock();
        CHECK(NULL != locks[o]);
        // The lock must exist first, since the condition variable is created on it.
        cvars[o] = ZT_NewCondVar(locks[o]);
        CHECK(NULL != cvars[o]);
    }
}
static void lockTearDown(void)
{
    for (int o = 0; o < 2; o++) {
        ZT_DestroyCondVar(cvars[o]);
        ZT_DestroyLock(locks[o]);
    }
}
static void lockEnter(int o) { ZT_Lock(locks[o]); }
static void lockLeave(int o) { ZT_Unlock(locks[o]); }
static ZTStatus lockWait(int o, ZTIntervalTime ticks) { return ZT_WaitCondVar(cvars[o], ticks); }
static ZTStatus lockNotify(int o) { return ZT_NotifyCondVar(cvars[o]); }

static void monitorSetUp(void)
{
    for (int o = 0; o < 2; o++) {
        monitors[o] = ZT_NewMonitor();
        CHECK(NULL != monitors[o]);
    }
}
static void monitorTearDown(void)
{
    for (int o = 0; o < 2; o++)
        ZT_DestroyMonitor(monitors[o]);
}
static void monitorEnter(int o) { ZT_EnterMonitor(monitors[o]); }
static void monitorLeave(int o) { ZT_ExitMonitor(monitors[o]); }
static ZTStatus monitorWait(int o, ZTIntervalTime ticks) { return ZT_Wait(monitors[o], ticks); }
static ZTStatus monitorNotify(int o) { return ZT_Notify(monitors[o]); }

// A cached monitor is found by address and needs no object of its own. The empty functions let
// runVariant call setUp and tearDown without testing for null.
static void cachedSetUp(void) {}
static void cachedTearDown(void) {}
static void cachedEnter(int o) { ZT_CEnterMonitor(&cachedObjects[o]); }
static void cachedLeave(int o) { ZT_CExitMonitor(&cachedObjects[o]); }
static ZTStatus cachedWait(int o, ZTIntervalTime ticks) { return ZT_CWait(&cachedObjects[o], ticks); }
static ZTStatus cachedNotify(int o) { return ZT_CNotify(&cachedObjects[o]); }

// The initializers follow the field order of Variant. enter and leave have the same type, as do
// setUp and tearDown, so the compiler would accept them swapped.
static const Variant kLocks = {"             LOCKS\n", lockSetUp, lockTearDown, lockEnter,
                               lockLeave, lockWait, lockNotify};
static const Variant kMonitors = {"            MONITORS\n", monitorSetUp, monitorTearDown,
                                  monitorEnter, monitorLeave, monitorWait, monitorNotify};
static const Variant kCached = {"         CACHED MONITORS\n", cachedSetUp, cachedTearDown,
                                cachedEnter, cachedLeave, cachedWait, cachedNotify};

static const Variant *variant;

// Waits on o1 and then notifies it, long after T1 stopped waiting there.
static void T2(void *)
{
    variant->enter(0);
    trace("T2 waiting 5 seconds on o1", 0);
    // Nobody else notifies o1 from here on, so this wait lasts its full five seconds.
    if (variant->wait(0, ZT_SecondsToInterval(5)) == ZT_FAILURE)
        trace("T2 wait failed on o1", 1);
    else
        trace("T2 resuming on o1", 0);
    // T1 is on o2 by now, so this notify finds no waiter on o1.
    if (variant->notify(0) == ZT_FAILURE)
        trace("T2 notify on o1 failed", 1);
    else
        trace("T2 notified o1", 0);
    variant->leave(0);
}

// Waits on o2 and then notifies it, which wakes T1.
static void T3(void *)
{
    variant->enter(1);
    trace("T3 waiting 5 seconds on o2", 0);
    // Waiting gives up o2, so T1 can enter it even when T3 got there first. The five seconds also
    // give T1 time to begin its wait; a notify sent before that would be lost and leave T1 waiting
    // for good.
    if (variant->wait(1, ZT_SecondsToInterval(5)) == ZT_FAILURE)
        trace("T3 wait failed on o2", 1);
    else
        trace("T3 resuming on o2", 0);
    // The notify is sent before the line is printed. T1 still cannot print its own line first,
    // because it needs o2 back and T3 holds it until leave.
    trace("T3 notify on o2", variant->notify(1) == ZT_FAILURE);
    variant->leave(1);
}

static ZTThread *createThread(void (*start)(void *), const char *text)
{
    // Traced before the creation so that this line precedes anything the new thread prints.
    trace(text, 0);
    ZTThread *thread = ZT_CreateThread(ZT_USER_THREAD, start, NULL, ZT_PRIORITY_NORMAL,
                                       ZT_LOCAL_THREAD, ZT_JOINABLE_THREAD, 0);
    CHECK(NULL != thread);
    return thread;
}

static void runVariant(const Variant *v)
{
    variant = v;
    ZT_fprintf(err, "\n**********************************\n");
    ZT_fprintf(err, "%s", v->title);
    ZT_fprintf(err, "**********************************\n");
    v->setUp();
    // Taken after setUp, so the trace times leave out the creation of the objects.
    variantStart = ZT_IntervalNow();

    v->enter(0);
    trace("T1 waiting 3 seconds on o1", 0);
    // No other thread of this variant exists yet, so only the time-out ends this wait, at about 3
    // seconds.
    if (v->wait(0, ZT_SecondsToInterval(3)) == ZT_FAILURE)
        trace("T1 wait on o1 failed", 1);
    else
        trace("T1 resuming on o1", 0);
    v->leave(0);

    ZTThread *t2 = createThread(T2, "T1 creating T2");
    ZTThread *t3 = createThread(T3, "T1 creating T3");

    v->enter(1);
    trace("T1 waiting forever on o2", 0);
    // Ends when T3 notifies, at about 3 + 5 = 8 seconds after the start.
    if (v->wait(1, ZT_INTERVAL_NO_TIMEOUT) == ZT_FAILURE)
        trace("T1 wait on o2 failed", 1);
    else
        trace("T1 resuming on o2", 0);
    v->leave(1);

    // Both threads may still be inside an object, so they must end before tearDown destroys it.
    ZT_JoinThread(t2);
    ZT_JoinThread(t3);
    v->tearDown();
}

static ZTIntn gasvintMain(ZTIntn argc, char **argv)
{
    int useLocks = 0, useMonitors = 0, useCached = 0;
    err = ZT_GetSpecialFD(ZT_StandardError);
    ZLOptState *opt = ZL_CreateOptState(argc, argv, "dhlmc");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        if (st == ZL_OPT_BAD)
            continue;
        switch (opt->option) {
        case 'd':
            break;
        case 'l':
            useLocks = 1;
            break;
        case 'm':
            useMonitors = 1;
            break;
        case 'c':
            useCached = 1;
            break;
        // An option of 0, a help request and anything unexpected end the run with the usage text
        // and status 2.
        case 0:
        case 'h':
        default:
            usage();
            ZL_DestroyOptState(opt);
            return 2;
        }
    }
    ZL_DestroyOptState(opt);

    // trace takes this lock, so it must exist before the first variant runs.
    printLock = ZT_NewLock();
    CHECK(NULL != printLock);
    // The order of the variants is fixed, whatever the order of the options. Without any of the
    // three options no variant runs.
    if (useLocks)
        runVariant(&kLocks);
    if (useMonitors)
        runVariant(&kMonitors);
    if (useCached)
        runVariant(&kCached);
    ZT_DestroyLock(printLock);
    printf("Done!\n");
    return 0;
}

int main(int argc, char **argv)
{
    return ZT_Initialize(gasvintMain, argc, argv, 0);
}
