// Interval and clock measurements: the cost of reading the wall clock and
// the tick counter, the interval conversions, and how long timed condition
// waits that nobody ends really last. The figures are for a person to read.
#include <stdlib.h>
#include <zutl.h>

#include "../check.h"

// Measures how long one reading of the wall clock and of the tick counter takes, prints sample
// interval conversions and times condition waits that only a time-out can end. dulcombMain reads
// the options and then runs the same set of measurements with concurrency 1 and, unless that would
// repeat it, with the chosen number. All steps print through output, so it has to be set before
// the first of them. The figures never affect the return value.
static int debugMode;
static ZTFileDesc *output;

static void measureNow(void)
{
    ZTTime start = ZT_Now();
    ZTTime end = start;
    for (int index = 0; index < 999999; index++)
        end = ZT_Now();
    // ZT_Now counts microseconds, so the difference is scaled to nanoseconds and then spread over
    // about a million calls. An elapsed 50000 microseconds becomes 50000000 / 1000000 = 50 nsecs a
    // call.
    ZTInt64 nsecs = (end - start) * 1000 / 1000000;
    ZT_fprintf(output, "Overhead of 'ZT_Now()' is %u nsecs\n\n", (ZTUint32)nsecs);
}

static void measureIntervalNow(void)
{
    ZTIntervalTime start = ZT_IntervalNow();
    ZTIntervalTime end = start;
    for (int index = 0; index < 999999; index++)
        end = ZT_IntervalNow();
    // Interval values are ticks of a platform-dependent length, so they must be converted before
    // the same scaling applies.
    ZTUint32 nsecs = ZT_IntervalToMicroseconds(end - start) * 1000 / 1000000;
    ZT_fprintf(output, "Overhead of 'ZT_IntervalNow()' is %u nsecs\n\n", nsecs);
}

static void showConversions(void)
{
    ZTUint32 ticks = ZT_TicksPerSecond();
    if (!debugMode)
        return;
    ZT_fprintf(output, "ZT_TicksPerSecond: %ld\n\n", (long)ticks);
    ZT_fprintf(output, "ZT_SecondsToInterval(1): %ld\n", (long)ZT_SecondsToInterval(1));
    ZT_fprintf(output, "ZT_MillisecondsToInterval(1000): %ld\n",
               (long)ZT_MillisecondsToInterval(1000));
    ZT_fprintf(output, "ZT_MicrosecondsToInterval(1000000): %ld\n\n",
               (long)ZT_MicrosecondsToInterval(1000000));
    ZT_fprintf(output, "ZT_SecondsToInterval(3): %ld\n", (long)ZT_SecondsToInterval(3));
    ZT_fprintf(output, "ZT_MillisecondsToInterval(3000): %ld\n",
               (long)ZT_MillisecondsToInterval(3000));
    ZT_fprintf(output, "ZT_MicrosecondsToInterval(3000000): %ld\n\n",
               (long)ZT_MicrosecondsToInterval(3000000));
    // Visits exactly one and three seconds' worth of ticks, the inverse of the conversions above.
    // With 1000 ticks per second it takes 1000 and 3000, and stops at 5000.
    for (ZTIntervalTime interval = ticks; interval <= 3 * ticks; interval += 2 * ticks) {
        ZT_fprintf(output, "ZT_IntervalToSeconds(%ld): %ld\n", (long)interval,
                   (long)ZT_IntervalToSeconds(interval));
        ZT_fprintf(output, "ZT_IntervalToMilliseconds(%ld): %ld\n", (long)interval,
                   (long)ZT_IntervalToMilliseconds(interval));
        ZT_fprintf(output, "ZT_IntervalToMicroseconds(%ld): %ld\n\n", (long)interval,
                   (long)ZT_IntervalToMicroseconds(interval));
    }
}

// Waits 0 to 9 seconds on a condition variable nobody notifies.
static void testIntervals(void)
{
    ZTLock *ml = ZT_NewLock();
    CHECK(NULL != ml);
    ZTCondVar *cv = ZT_NewCondVar(ml);
    CHECK(NULL != cv);
    // The time-outs add up to 0 + 1 + ... + 9 = 45 seconds per call, and they are spent even
    // without debug output.
    for (ZTInt32 seconds = 0; seconds < 10; seconds++) {
        ZTIntervalTime timeout = ZT_SecondsToInterval((ZTUint32)seconds);
        // The wait needs the lock of its condition variable held. Reading the clock after locking
        // keeps the time to get the lock out of the figure.
        ZT_Lock(ml);
        ZTTime start = ZT_Now();
        ZTStatus rv = ZT_WaitCondVar(cv, timeout);
        ZTTime end = ZT_Now();
        ZT_Unlock(ml);
        ZTInt64 msecs = (end - start) / 1000;
        if (debugMode)
            ZT_fprintf(output, "TestIntervals: %swaiting %ld seconds took %ld msecs\n",
                       rv == ZT_FAILURE ? "FAILED " : "", (long)seconds, (long)msecs);
    }
    // The condition variable goes first because it was created on this lock.
    ZT_DestroyCondVar(cv);
    ZT_DestroyLock(ml);
    if (debugMode)
        ZT_fprintf(output, "\n");
}

static void measurementSet(ZTUintn cpus)
{
    if (debugMode)
        ZT_fprintf(output, "\nDulcomb: Using %d CPU(s)\n\n", (int)cpus);
    ZT_SetConcurrency(cpus);
    measureNow();
    measureIntervalNow();
    showConversions();
    testIntervals();
}

static ZTIntn dulcombMain(ZTIntn argc, char **argv)
{
    ZTInt32 loops = 1000;
    ZTUintn cpus = 8;
    output = ZT_GetSpecialFD(ZT_StandardOutput);
    ZLOptState *opt = ZL_CreateOptState(argc, argv, "dl:c:");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        if (st == ZL_OPT_BAD)
            continue;
        switch (opt->option) {
        case 'd':
            debugMode = 1;
            break;
        case 'l':
            // A missing value or text without a number gives 0, which the checks after the loop
            // turn into the default.
            loops = opt->value ? atoi(opt->value) : 0;
            break;
        case 'c':
            cpus = opt->value ? (ZTUintn)atoi(opt->value) : 0;
            break;
        default:
            break;
        }
    }
    ZL_DestroyOptState(opt);

    ZT_fprintf(output, "dulcomb: Examine stdout to determine results.\n");
    if (loops == 0)
        loops = 1000;
    if (cpus == 0)
        cpus = 8;
    if (debugMode) {
        ZT_fprintf(output, "Dulcomb: Using %d loops\n", (int)loops);
        ZT_fprintf(output, "Dulcomb: Using 1 and %d cpu(s)\n", (int)cpus);
    }

    measurementSet(1);
    // With "-c 1" the set has already run.
    if (cpus != 1)
        measurementSet(cpus);
    return 0;
}

int main(int argc, char **argv)
{
    return ZT_Initialize(dulcombMain, argc, argv, 0);
}
