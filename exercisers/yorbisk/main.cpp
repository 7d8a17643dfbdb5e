// Counters, trace points and their recording, used from several threads: four
// threads bump one counter up and down while tracing each step, a recorder
// writes the trace buffer out and a sampler copies entries from it, and the
// main thread waits on a monitor until all of them are done. The counter
// must end where it started.
#include <stdio.h>
#include <stdlib.h>
#include <zutl.h>

#include "../check.h"

static const ZTInt32 kTraceBufferSize = 61440;
static const int kCountLoops = 10240;
static const ZTInt32 kSampleEntries = 10000;

static ZTLogModule *lm;
static long threshold = 1;

static ZTMonitor *mon;  // guards liveCount
static int liveCount;   // threads started and not yet done
static ZTTraceHandle hTrace;
static ZTCounterHandle hCounter;

// Program log lines, shown when the "Test" module's level reaches the
// threshold given with -v.
#define TLOG(_args)                        \
    do {                                   \
        if ((long)lm->level >= threshold)  \
            ZT_LogPrint _args;             \
    } while (0)

static void threadDone(void)
{
    ZT_EnterMonitor(mon);
    liveCount--;
    ZT_Notify(mon);
    ZT_ExitMonitor(mon);
}

static int liveThreads(void)
{
    ZT_EnterMonitor(mon);
    int n = liveCount;
    ZT_ExitMonitor(mon);
    return n;
}

static ZTThread *startThread(void (*body)(void *), void *arg)
{
    return ZT_CreateThread(ZT_USER_THREAD, body, arg, ZT_PRIORITY_NORMAL, ZT_GLOBAL_THREAD,
                           ZT_UNJOINABLE_THREAD, 0);
}

static void recordTrace(void *)
{
    // Returns once the main thread stops recording (at once when no trace
    // file is named).
    ZT_RecordTraceEntries();
    threadDone();
}

static void sampleTrace(void *)
{
    ZTTraceEntry *foundEntries =
        (ZTTraceEntry *)ZT_Malloc((ZTUint32)(kSampleEntries * sizeof(ZTTraceEntry)));
    CHECK(foundEntries != NULL);
    for (;;) {
        ZTInt32 found = 0;
        ZTBool lost = ZT_GetTraceEntries(foundEntries, kSampleEntries, &found);
        TLOG(("SampleTrace: Lost Data: %ld found: %ld", (long)lost, (long)found));
        for (ZTInt32 i = 0; i < found; i++) {
            const ZTTraceEntry *e = &foundEntries[i];
            TLOG(("SampleTrace, detail: Thread: %p, Time: %llX, UD0: %ld, UD1: %ld, UD2: %8.8ld",
                  (void *)e->thread, (unsigned long long)e->time, (long)e->data[0],
                  (long)e->data[1], (long)e->data[2]));
        }
        ZT_Sleep(ZT_MillisecondsToInterval(50));
        if (found == 0 || liveThreads() == 0)
            break;
    }
    ZT_Free(foundEntries);
    // Logged before the main thread is told, which may end the process.
    TLOG(("SampleTrace(): exiting"));
    threadDone();
}

// Thread n changes the counter by +1 or -1 each time, by one of the four
// calls; together the four leave it unchanged.
static void countSomething(void *arg)
{
    long n = (long)(ZTWord)arg;
    TLOG(("CountSomething: begin thread %ld", n));
    for (int i = 0; i < kCountLoops; i++) {
        switch (n) {
        case 1:
            ZT_IncrementCounter(hCounter);
            break;
        case 2:
            ZT_DecrementCounter(hCounter);
            break;
        case 3:
            ZT_AddToCounter(hCounter, 1);
            break;
        case 4:
            ZT_SubtractFromCounter(hCounter, 1);
            break;
        default:
            CHECK(0);
        }
        ZT_Trace(hTrace, 1, (ZTUint32)n, (ZTUint32)i, 0, 0, 0, 0, 0);
    }
    TLOG(("CounterSomething: end thread %ld", n));
    threadDone();
}

static void traceTest(void)
{
    static const char *const kOtherNames[] = {"tt2", "tt3", "tt4", "tt5", "tt6", "tt7", "tt8"};
    static const char *const kSpacedNames[] = {"tt0", "tt1", "tt2", "tt3", "tt4", "tt5",
                                               "tt6", "tt7", "tt8", "tt9", "tt10"};
    TLOG(("Begin TraceTest"));
    ZTInt32 size = kTraceBufferSize;
    ZT_SetTraceOption(ZTTraceBufSize, &size);
    ZT_GetTraceOption(ZTTraceBufSize, &size);

    for (const char *name : kOtherNames)
        ZT_CreateTrace("TraceTest", name, "A description for the trace test");
    for (const char *name : kSpacedNames)
        ZT_CreateTrace("Trace Test", name, "QName is Trace Test, not TraceTest");

    liveCount += 2;
    ZTThread *t1 = startThread(recordTrace, NULL);
    CHECK(t1);
    ZTThread *t2 = startThread(sampleTrace, NULL);
    CHECK(t2);

    for (ZTTraceHandle q = ZT_FindNextTraceQname(NULL); q != NULL; q = ZT_FindNextTraceQname(q)) {
        for (ZTTraceHandle r = ZT_FindNextTraceRname(NULL, q); r != NULL;
             r = ZT_FindNextTraceRname(r, q)) {
            const char *qName;
            const char *rName;
            const char *desc;
            ZT_GetTraceNameFromHandle(r, &qName, &rName, &desc);
            TLOG(("QName: %s  RName: %s  Desc: %s", qName, rName, desc));
        }
    }
    ZTTraceHandle th = ZT_GetTraceHandleFromName("TraceTest", "tt1");
    CHECK(th == hTrace);
    TLOG(("End TraceTest"));
}

static void counterTest(void)
{
    TLOG(("Begin CounterTest"));
    liveCount += 4;
    hCounter = ZT_CreateCounter("Atomic", "SMP Tests", "test atomic nature of counter");
    ZTCounterHandle tc = ZT_GetCounterHandleFromName("Atomic", "SMP Tests");
    CHECK(tc == hCounter);

    ZTThread *t1 = startThread(countSomething, (void *)1);
    CHECK(t1);
    ZTThread *t2 = startThread(countSomething, (void *)2);
    CHECK(t2);
    ZTThread *t3 = startThread(countSomething, (void *)3);
    CHECK(t3);
    ZTThread *t4 = startThread(countSomething, (void *)4);
    CHECK(t4);
    TLOG(("Counter Threads started"));

    for (ZTCounterHandle q = ZT_FindNextCounterQname(NULL); q != NULL;
         q = ZT_FindNextCounterQname(q)) {
        for (ZTCounterHandle r = ZT_FindNextCounterRname(NULL, q); r != NULL;
             r = ZT_FindNextCounterRname(r, q)) {
            const char *qName;
            const char *rName;
            const char *desc;
            ZT_GetCounterNameFromHandle(r, &qName, &rName, &desc);
            TLOG(("QName: %s  RName: %s  Desc: %s  Value: %ld\n", qName, rName, desc,
                  (long)ZT_GetCounter(r)));
        }
    }
}

// Waits, holding the monitor, until every other thread is done. The recorder
// runs until recording is stopped, so it is stopped once it may be the last.
static ZTBool orderedLockTest(void)
{
    TLOG(("Begin OrderedLockTest"));
    ZTUint32 value = ZT_GetCounter(hCounter);
    while (liveCount > 0) {
        if (liveCount == 1)
            ZT_SetTraceOption(ZTTraceStopRecording, NULL);
        ZT_Wait(mon, ZT_INTERVAL_NO_TIMEOUT);
        value = ZT_GetCounter(hCounter);
    }
    ZT_ExitMonitor(mon);
    if (value != 0) {
        TLOG(("Expected counter == 0, found: %ld", (long)value));
        printf("FAIL\n");
        return ZT_FALSE;
    }
    printf("PASS\n");
    return ZT_TRUE;
}

int main(int argc, char **argv)
{
    lm = ZT_NewLogModule("Test");

    ZLOptState *opt = ZL_CreateOptState(argc, argv, "hdv:");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        if (st == ZL_OPT_BAD)
            continue;
        switch (opt->option) {
        case 'h':
            printf("Help? ... Ha!\n");
            break;
        case 'v':
            threshold = opt->value != NULL ? atol(opt->value) : threshold;
            break;
        case 'd':
        default:
            break;
        }
    }
    ZL_DestroyOptState(opt);

    hTrace = ZT_CreateTrace("TraceTest", "tt1", "A description for the trace test");
    mon = ZT_NewMonitor();
    CHECK(mon != NULL);
    ZT_EnterMonitor(mon);

    traceTest();
    counterTest();
    ZTBool passed = orderedLockTest();

    ZT_DestroyMonitor(mon);
    ZT_Trace(hTrace, 3, 4095, 0, 0, 0, 0, 0, 0);
    ZT_DestroyTrace(hTrace);
    // A counter that did not end at zero is a failed run.
    return passed ? 0 : 1;
}
