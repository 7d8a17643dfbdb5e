// Thread priorities: a high and a low priority thread count how often they
// can read the clock; the high one should manage more.
#include <stdio.h>
#include <stdlib.h>
#include <zutl.h>

#include "../check.h"

// Checks that thread priorities can be set and are held within their range, and then lets a low
// and a high priority thread count clock readings side by side. The counting threads publish a
// running mean that the main thread prints after every five seconds in debug mode. Only the
// priority checks decide the exit status; the two counts are for a reader to compare. The counters
// never return, so the main thread ends the whole process.
static int debugMode;
static int duration = 5;
static int failed;
static ZTUint32 highCount, lowCount;  // each written by its counting thread only

static void usage(void)
{
    ZTFileDesc *err = ZT_GetSpecialFD(ZT_StandardError);
    ZT_fprintf(err, "Usage: hemvark [-d] [-c n]\n");
    ZT_fprintf(err, "-c n\tduration of test in seconds (default: %d)\n", 5);
    ZT_fprintf(err, "-d\tturn on debugging output (default: FALSE)\n");
}

// How many times the clock can be read within one second of interval time.
static ZTUint32 cyclesInOneSecond(void)
{
    ZTIntervalTime second = ZT_SecondsToInterval(1);
    ZTIntervalTime start = ZT_IntervalNow();
    ZTUint32 count = 0;
    // The test itself does the work being counted: each pass reads the clock once.
    while ((ZTIntervalTime)(ZT_IntervalNow() - start) < second)
        count++;
    return count;
}

static void counter(void *arg)
{
    ZTUint32 *result = (ZTUint32 *)arg;
    // The empty history makes the mean climb at first. A steady 800 readings a second gives 100,
    // 400, 700 and then 800.
    ZTUint32 last[4] = {0, 0, 0, 0};
    for (;;) {
        last[3] = last[2];
        last[2] = last[1];
        last[1] = last[0];
        last[0] = cyclesInOneSecond();
        // A weighted mean of the last four seconds: the middle ones count
        // three times.
        ZTUint32 mean = (last[0] + 3 * last[1] + 3 * last[2] + last[3]) >> 3;
        // The main thread reads this while the counter runs, so the store is atomic. Relaxed order
        // is enough because no other data depends on it.
        __atomic_store_n(result, mean, __ATOMIC_RELAXED);
    }
    CHECK(!"You can't get here -- but you did!");
}

int main(int argc, char **argv)
{
    ZLOptState *opt = ZL_CreateOptState(argc, argv, "hdc:");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        if (st == ZL_OPT_BAD)
            continue;
        switch (opt->option) {
        case 'd':
            debugMode = 1;
            break;
        case 'c':
            duration = opt->value ? atoi(opt->value) : duration;
            break;
        case 0:
        case 'h':
        default:
            usage();
            ZL_DestroyOptState(opt);
            return 2;
        }
    }
    ZL_DestroyOptState(opt);

    ZTThread *me = ZT_GetCurrentThread();
    ZT_SetThreadPriority(me, ZT_PRIORITY_URGENT);
    if (ZT_GetThreadPriority(me) != ZT_PRIORITY_URGENT) {
        failed = 1;
        if (debugMode)
            printf("ZT_[S/G]etThreadPriority() failed\n");
    }
    // A value below the range is expected to be raised to ZT_PRIORITY_LOW, not refused.
    ZT_SetThreadPriority(me, (ZTThreadPriority)(ZT_PRIORITY_FIRST - 1));
    if (ZT_GetThreadPriority(me) != ZT_PRIORITY_LOW) {
        failed = 1;
        if (debugMode)
            printf("ZT_SetThreadPriority(-1) failed\n");
    }
    // Likewise, a value above the range must end up as ZT_PRIORITY_URGENT.
    ZT_SetThreadPriority(me, (ZTThreadPriority)(ZT_PRIORITY_LAST + 1));
    if (ZT_GetThreadPriority(me) != ZT_PRIORITY_URGENT) {
        failed = 1;
        if (debugMode)
            printf("ZT_SetThreadPriority(+1) failed\n");
    }

    printf("Priority test: running for %d seconds\n\n", duration);
    fflush(stdout);

    // Calibrate: let a second pass, then count a second's worth of reads.
    ZTIntervalTime start = ZT_IntervalNow();
    while ((ZTIntervalTime)(ZT_IntervalNow() - start) < ZT_SecondsToInterval(1)) {
    }
    ZTUint32 available = cyclesInOneSecond();
    // Keeps the main thread above both counters.
    ZT_SetThreadPriority(me, ZT_PRIORITY_URGENT);
    if (debugMode) {
        ZTFileDesc *out = ZT_GetSpecialFD(ZT_StandardOutput);
        ZT_fprintf(out, "The high priority thread should get approximately three\n");
        ZT_fprintf(out, "times what the low priority thread manages. A maximum of \n");
        ZT_fprintf(out, "%d cycles are available.\n\n", (int)available);
    }

    ZTThread *low = ZT_CreateThread(ZT_USER_THREAD, counter, &lowCount, ZT_PRIORITY_LOW,
                                    ZT_LOCAL_THREAD, ZT_JOINABLE_THREAD, 0);
    ZTThread *high = ZT_CreateThread(ZT_USER_THREAD, counter, &highCount, ZT_PRIORITY_HIGH,
                                     ZT_LOCAL_THREAD, ZT_JOINABLE_THREAD, 0);
    CHECK(NULL != low && NULL != high);

    // Rounds up to whole periods of five seconds: 5 gives one period, 6 gives (6 + 4) / 5 = 2 and
    // so runs for ten seconds.
    int periods = (duration + 4) / 5;
    for (int period = 0; period < periods; period++) {
        for (int second = 0; second < 5; second++)
            ZT_Sleep(ZT_SecondsToInterval(1));
        if (debugMode) {
            printf("high : low :: %d : %d\n", (int)__atomic_load_n(&highCount, __ATOMIC_RELAXED),
                   (int)__atomic_load_n(&lowCount, __ATOMIC_RELAXED));
            fflush(stdout);
        }
    }
    fflush(stdout);
    // Joining the counters would never end, so the process exits with them still running.
    ZT_ProcessExit(failed ? 1 : 0);
}
