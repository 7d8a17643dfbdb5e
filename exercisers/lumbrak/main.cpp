// Random file writes from many threads: each thread repeatedly creates its
// own file, writes one byte at the start of each 1024-byte block, rewrites
// them after reopening, and deletes the file, until it is asked to stop.
// Threads are started one every ten seconds (sooner when one ends), at
// rising concurrency levels, and their write rates are reported.
#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zutl.h>

#include "../check.h"

static const char kTitle[] = "Random File";
static const char kDirectory[] = "./";
static const ZTInt32 kBlockSpacing = 1024;

// Failed-step codes and their names, indexed by the code.
enum Step { kOkay = 0, kOpen = 1, kClose = 2, kDelete = 3, kWrite = 4, kSeek = 5 };
static const char *const kStepNames[] = {"okay", "open", "close", "delete", "write", "seek"};

// A thread's state: running, asked to stop, ended.
enum { kRunning = 0, kStopRequested = 1, kEnded = 2 };

struct WorkerRecord {
    ZTLock *ml;     // shared by all workers; guards the state changes below
    ZTCondVar *cv;  // notified by each worker as it ends
    long id;
    ZTUint32 limit;  // the worker's own bound on passes and blocks
    unsigned long writes;
    // Set to kStopRequested and kEnded under ml; the worker polls it
    // between writes without the lock.
    std::atomic<int> state;
    int failedStep;
    ZTIntervalTime start;
    ZTThread *thread;
};

static int debugMode;

// A generator shared by all threads without a lock: concurrent draws may
// see the same seed, which only repeats a value. The seed's bits are kept in
// an atomic word so that those draws are not a data race.
static std::atomic<ZTUint64> seedBits;

static void seedRandom(void)
{
    double seed = 92967810.0;
    ZTUint64 bits;
    memcpy(&bits, &seed, sizeof bits);
    seedBits.store(bits, std::memory_order_relaxed);
}

// The seed times the current tick count; bits 16 to 47 of the product are
// the value, which becomes the next seed.
static ZTUint32 randomValue(void)
{
    ZTUint64 bits = seedBits.load(std::memory_order_relaxed);
    double seed;
    memcpy(&seed, &bits, sizeof seed);
    double product = seed * (double)ZT_IntervalNow();
    memcpy(&bits, &product, sizeof bits);
    ZTUint32 value = (ZTUint32)(bits >> 16);
    double next = (double)value;
    memcpy(&bits, &next, sizeof bits);
    seedBits.store(bits, std::memory_order_relaxed);
    return value;
}

static ZTBool stopRequested(WorkerRecord *rec)
{
    return rec->state.load(std::memory_order_relaxed) != kRunning;
}

// Writes one zero byte at the start of each of the first `blocks` blocks.
// Returns kOkay, the failed step, or -1 when a stop request came first.
static int writeBlocks(WorkerRecord *rec, ZTFileDesc *fd, ZTUint32 blocks)
{
    static const char zero = 0;
    for (ZTUint32 i = 0; i < blocks; i++) {
        if (stopRequested(rec))
            return -1;
        // Computed unsigned: an offset past the 32-bit range wraps negative
        // and fails the seek instead of overflowing.
        ZTInt32 offset = (ZTInt32)(i * (ZTUint32)kBlockSpacing);
        if (ZT_Seek(fd, offset, ZT_SEEK_SET) != offset)
            return kSeek;
        if (ZT_Write(fd, &zero, 1) != 1)
            return kWrite;
        rec->writes++;
    }
    return kOkay;
}

// One pass over the file: create and write, close, reopen and write again,
// close, delete. Returns kOkay, a failed step, or -1 after a stop request;
// the file is gone afterwards except when an open failed.
static int onePass(WorkerRecord *rec, const char *name, ZTUint32 blocks)
{
    for (int round = 0; round < 2; round++) {
        int flags = round == 0 ? (ZT_CREATE_FILE | ZT_RDWR) : ZT_RDWR;
        ZTFileDesc *fd = ZT_Open(name, flags, 0666);
        if (fd == NULL)
            return kOpen;
        int rv = writeBlocks(rec, fd, blocks);
        if (rv != kOkay) {
            ZT_Close(fd);
            ZT_Delete(name);
            return rv;
        }
        if (ZT_Close(fd) != ZT_SUCCESS) {
            ZT_Delete(name);
            return kClose;
        }
        if (round == 0 && stopRequested(rec)) {
            ZT_Delete(name);
            return -1;
        }
    }
    return ZT_Delete(name) == ZT_SUCCESS ? kOkay : kDelete;
}

static void worker(void *arg)
{
    WorkerRecord *rec = (WorkerRecord *)arg;
    char name[64];
    ZT_snprintf(name, sizeof name, "%ssg%04ld.dat", kDirectory, rec->id);
    if (debugMode)
        printf("Starting work on %s\n", name);

    int step = kOkay;
    while (step == kOkay && !stopRequested(rec)) {
        ZTUint32 r1 = randomValue();
        (void)randomValue();  // only moves the generator on
        ZTUint32 r3 = randomValue();
        ZTUint32 passes = r1 % rec->limit + 1;
        ZTUint32 blocks = r3 % rec->limit + 10;
        for (ZTUint32 pass = 0; pass < passes && step == kOkay; pass++) {
            if (stopRequested(rec))
                break;
            step = onePass(rec, name, blocks);
        }
        if (step < 0)
            step = kOkay;  // stopped
    }
    rec->failedStep = step;

    if (debugMode)
        printf("Ending work on %s\n", name);
    ZT_Lock(rec->ml);
    rec->state.store(kEnded, std::memory_order_relaxed);
    ZT_NotifyCondVar(rec->cv);
    ZT_Unlock(rec->ml);
}

// A count of 0 (or a negative one, which would leave no threads or a limit
// that divides by zero) takes the default.
static int parseCount(const char *value, int fallback)
{
    int n = value != NULL ? atoi(value) : 0;
    return n > 0 ? n : fallback;
}

int main(int argc, char **argv)
{
    int loops = 2;
    int threads = 10;
    int limit = 57;
    ZTThreadScope scope = ZT_LOCAL_THREAD;

    ZLOptState *opt = ZL_CreateOptState(argc, argv, "Gdl:t:i:");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        if (st == ZL_OPT_BAD)
            continue;
        switch (opt->option) {
        case 'G':
            scope = ZT_GLOBAL_THREAD;
            break;
        case 'd':
            debugMode = 1;
            break;
        case 'l':
            limit = parseCount(opt->value, limit);
            break;
        case 't':
            threads = parseCount(opt->value, threads);
            break;
        case 'i':
            loops = parseCount(opt->value, loops);
            break;
        default:
            break;
        }
    }
    ZL_DestroyOptState(opt);

    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    seedRandom();
    ZTLock *ml = ZT_NewLock();
    CHECK(NULL != ml);
    ZTCondVar *cv = ZT_NewCondVar(ml);
    CHECK(NULL != cv);
    if (debugMode) {
        printf("%s: Using loops = %d, threads = %d, limit = %d and %s threads\n", kTitle, loops,
               threads, limit, scope == ZT_GLOBAL_THREAD ? "GLOBAL" : "LOCAL");
    }

    WorkerRecord *records = new WorkerRecord[threads];
    ZTThreadPriority priority = ZT_GetThreadPriority(ZT_GetCurrentThread());
    long nextId = 0;
    int failed = 0;
    unsigned long lowest = 0;
    unsigned long highest = 0;
    int measured = 0;
    unsigned long long totalWrites = 0;
    unsigned long long totalMillis = 0;

    for (int level = 1; level <= loops; level++) {
        if (debugMode)
            printf("%s: Setting concurrency level to %d\n", kTitle, level);
        ZT_SetConcurrency((ZTUintn)level);

        for (int i = 0; i < threads; i++) {
            WorkerRecord *rec = &records[i];
            rec->ml = ml;
            rec->cv = cv;
            rec->id = nextId++;
            rec->limit = randomValue() % (ZTUint32)limit + 1;
            rec->writes = 0;
            rec->state.store(kRunning, std::memory_order_relaxed);
            rec->failedStep = kOkay;
            rec->start = ZT_IntervalNow();
            rec->thread = ZT_CreateThread(ZT_USER_THREAD, worker, rec, priority, scope,
                                          ZT_JOINABLE_THREAD, 0);
            CHECK(NULL != rec->thread);
            // Let the threads made so far work for a while (or until one
            // ends) before adding the next.
            ZT_Lock(ml);
            ZT_WaitCondVar(cv, ZT_SecondsToInterval(10));
            ZT_Unlock(ml);
        }

        ZT_Lock(ml);
        for (int i = 0; i < threads; i++) {
            int expected = kRunning;
            records[i].state.compare_exchange_strong(expected, kStopRequested,
                                                     std::memory_order_relaxed);
        }
        ZT_Unlock(ml);

        for (int i = 0; i < threads; i++) {
            WorkerRecord *rec = &records[i];
            ZT_Lock(ml);
            while (rec->state.load(std::memory_order_relaxed) <= kStopRequested)
                ZT_WaitCondVar(cv, ZT_INTERVAL_NO_TIMEOUT);
            ZT_Unlock(ml);
            ZTStatus joined = ZT_JoinThread(rec->thread);
            CHECK(ZT_SUCCESS == joined);

            ZTUint32 millis = ZT_IntervalToMilliseconds(ZT_IntervalNow() - rec->start);
            if (rec->failedStep != kOkay) {
                failed = 1;
                if (debugMode) {
                    printf("%s: test failed %s after %ld seconds\n", kTitle,
                           kStepNames[rec->failedStep], (long)(millis / 1000));
                }
                continue;
            }
            // A thread that ran for less than a millisecond counts as one.
            unsigned long rate = (unsigned long)(rec->writes * 1000ULL / (millis ? millis : 1));
            if (!measured || rate < lowest)
                lowest = rate;
            if (!measured || rate > highest)
                highest = rate;
            measured = 1;
            totalWrites += rec->writes;
            totalMillis += millis;
        }
    }

    if (debugMode) {
        unsigned long average = totalMillis ? (unsigned long)(totalWrites * 1000ULL / totalMillis) : 0;
        printf("%s: [%ld [%ld] %ld] writes/sec average\n", kTitle, (long)lowest, (long)average,
               (long)highest);
    }
    delete[] records;
    ZT_DestroyCondVar(cv);
    ZT_DestroyLock(ml);
    if (failed) {
        printf("FAIL\n");
        return 1;
    }
    printf("PASS\n");
    return 0;
}
