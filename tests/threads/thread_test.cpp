// Threads: join, recycling, interrupts of sleeps, priorities, foreign
// threads, GC suspension and the thread dump.
#include <gtest/gtest.h>
#include <zota.h>

#include <atomic>
#include <thread>

#include "threads/thread_internal.h"

namespace {

// Starts a thread at normal priority. A failed creation is recorded but the null is still
// returned, so the calling test carries on with it.
ZTThread *spawn(void (*fn)(void *), void *arg, ZTThreadState state = ZT_JOINABLE_THREAD,
                ZTThreadType type = ZT_USER_THREAD)
{
    ZTThread *t = ZT_CreateThread(type, fn, arg, ZT_PRIORITY_NORMAL, ZT_LOCAL_THREAD, state, 0);
    EXPECT_NE(t, nullptr);
    return t;
}

// Polls pred with a 1 ms runtime sleep between tries. The limit counts rounds rather than elapsed
// time, and the last check catches a change made during the final sleep.
template <typename P>
bool eventually(P pred, int ms = 5000)
{
    for (int i = 0; i < ms; i++) {
        if (pred())
            return true;
        ZT_Sleep(ZT_MillisecondsToInterval(1));
    }
    return pred();
}

std::atomic<int> destructed;
void countDestructor(void *) { destructed++; }

ZTUintn tpdIndex;
void setPrivate(void *arg) { ZT_SetThreadPrivate(tpdIndex, arg); }

}  // namespace

// The count is read straight after the joins, without polling, so a join that returned before its
// thread's destructor had run could leave it below 4.
TEST(Thread, JoinReturnsAfterThreadPrivateDestructorsRan)
{
    ASSERT_EQ(ZT_NewThreadPrivateIndex(&tpdIndex, countDestructor), ZT_SUCCESS);
    destructed = 0;
    // Supplies four distinct non-null addresses to store; the values themselves are not read.
    int values[4];
    ZTThread *t[4];
    for (int i = 0; i < 4; i++)
        t[i] = spawn(setPrivate, &values[i]);
    for (auto *th : t)
        ASSERT_EQ(ZT_JoinThread(th), ZT_SUCCESS);
    EXPECT_EQ(destructed.load(), 4);
}

namespace {
void nothing(void *) {}
}  // namespace

namespace {

// Holds threads until a test sets open and broadcasts under the lock. The lock must be declared
// before cv, which is built from it, and the destructor takes them down in reverse. No thread may
// still be using the gate when it is destroyed.
struct Gate {
    ZTLock *lock = ZT_NewLock();
    ZTCondVar *cv = ZT_NewCondVar(lock);
    bool open = false;              // guarded by lock
    std::atomic<int> passed{0};     // threads done with the gate
    ~Gate()
    {
        ZT_DestroyCondVar(cv);
        ZT_DestroyLock(lock);
    }
};

void waitAtGate(void *arg)
{
    auto *g = static_cast<Gate *>(arg);
    ZT_Lock(g->lock);
    // Checking open in a loop lets a thread that arrives late pass without waiting, and sends one
    // that woke early back to sleep.
    while (!g->open)
        ZT_WaitCondVar(g->cv, ZT_INTERVAL_NO_TIMEOUT);
    ZT_Unlock(g->lock);
    // The thread's last touch of the gate. It comes after the unlock, so a test that sees the full
    // count may destroy the gate.
    g->passed++;
}

}  // namespace

TEST(Thread, JoiningAnUnjoinableThreadFails)
{
    // The unjoinable thread is held at a gate: its record is freed as soon
    // as it ends.
    Gate g;
    ZTThread *t = spawn(waitAtGate, &g, ZT_UNJOINABLE_THREAD);
    EXPECT_EQ(ZT_GetThreadState(t), ZT_UNJOINABLE_THREAD);
    EXPECT_EQ(ZT_JoinThread(t), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);
    ZT_Lock(g.lock);
    g.open = true;
    ZT_NotifyAllCondVar(g.cv);
    ZT_Unlock(g.lock);
    // This thread cannot be joined, so the count is what shows that it has finished with g, which
    // lives on this stack frame.
    ASSERT_TRUE(eventually([&] { return g.passed == 1; }));
    ZTThread *j = spawn(nothing, nullptr);
    EXPECT_EQ(ZT_GetThreadState(j), ZT_JOINABLE_THREAD);
    // spawn asks for ZT_LOCAL_THREAD, yet the scope reported is global.
    EXPECT_EQ(ZT_GetThreadScope(j), ZT_GLOBAL_THREAD);
    EXPECT_EQ(ZT_JoinThread(j), ZT_SUCCESS);
}

TEST(Thread, RecycleModeParksEndedThreadsAndReusesThem)
{
    ZT_SetThreadRecycleMode(2);
    // Three threads end together: the first two to end are parked.
    Gate g;
    ZTThread *t[3];
    ZTUint32 ids[3];
    for (int i = 0; i < 3; i++) {
        t[i] = spawn(waitAtGate, &g);
        // Ids are read while the gate still holds the threads, because the records may be gone or
        // reused after the join.
        ids[i] = ZT_GetThreadID(t[i]);
    }
    ZT_Lock(g.lock);
    g.open = true;
    ZT_NotifyAllCondVar(g.cv);
    ZT_Unlock(g.lock);
    for (auto *th : t)
        ZT_JoinThread(th);
    // Parking may finish after the join has returned, so the count is polled. The extra 20 ms then
    // gives the third thread time to show up if it were wrongly parked beyond the limit of 2.
    ASSERT_TRUE(eventually([] { return _zt_recycleQCount.load() == 2; }));
    ZT_Sleep(ZT_MillisecondsToInterval(20));
    EXPECT_EQ(_zt_recycleQCount.load(), 2u);

    // The next two creations reuse the parked records (same ids); the third
    // is new.
    ZTThread *r[3];
    for (auto &th : r)
        th = spawn(nothing, nullptr);
    for (int i = 0; i < 2; i++) {
        // Which two of the three were parked depends on the order they ended in, so a match with
        // any old id will do.
        bool reused = ZT_GetThreadID(r[i]) == ids[0] || ZT_GetThreadID(r[i]) == ids[1] ||
                      ZT_GetThreadID(r[i]) == ids[2];
        EXPECT_TRUE(reused) << "creation " << i << " got a new thread";
    }
    EXPECT_NE(ZT_GetThreadID(r[2]), ids[0]);
    EXPECT_NE(ZT_GetThreadID(r[2]), ids[1]);
    EXPECT_NE(ZT_GetThreadID(r[2]), ids[2]);
    for (auto *th : r)
        ZT_JoinThread(th);
    // Turns recycling off again, since the setting would outlast this test.
    ZT_SetThreadRecycleMode(0);
}

namespace {

std::atomic<int> recycledRuns;
void countRun(void *) { recycledRuns++; }

}  // namespace

// With up to eight threads parked, a wave of eight can be served from the one before. Each body
// must still run once per creation: 50 waves of 8 make 400.
TEST(Thread, RecycledCreateAndJoinInWavesRunsEveryBody)
{
    ZT_SetThreadRecycleMode(8);
    recycledRuns = 0;
    for (int wave = 0; wave < 50; wave++) {
        ZTThread *t[8];
        for (auto &th : t)
            th = spawn(countRun, nullptr);
        for (auto *th : t)
            ASSERT_EQ(ZT_JoinThread(th), ZT_SUCCESS);
    }
    EXPECT_EQ(recycledRuns.load(), 400);
    ZT_SetThreadRecycleMode(0);
}

namespace {

// phase is atomic because the test polls it while the thread runs. The other fields are plain and
// are read after the join.
struct Sleeper {
    std::atomic<int> phase{0};
    ZTStatus first = ZT_SUCCESS;
    ZTErrorCode firstError = 0;
    ZTUint32 secondMs = 0;
};

// The first sleep has no time limit, so it takes the interrupt to end it. The error is fetched
// before any other runtime call can replace it, and the second sleep is timed to show that the
// interrupt was used up.
void sleepForever(void *arg)
{
    auto *s = static_cast<Sleeper *>(arg);
    s->phase = 1;
    s->first = ZT_Sleep(ZT_INTERVAL_NO_TIMEOUT);
    s->firstError = ZT_GetError();
    ZTIntervalTime start = ZT_IntervalNow();
    ZT_Sleep(ZT_MillisecondsToInterval(50));
    s->secondMs = ZT_IntervalToMilliseconds(ZT_IntervalNow() - start);
}

}  // namespace

TEST(Thread, InterruptEndsASleepOnceAndTheNextSleepRunsItsTime)
{
    Sleeper s;
    ZTThread *t = spawn(sleepForever, &s);
    ASSERT_TRUE(eventually([&] { return s.phase == 1; }));
    // phase is set just before the sleep starts, so this pause gives the thread time to get into
    // it.
    ZT_Sleep(ZT_MillisecondsToInterval(20));
    ZT_Interrupt(t);
    ZT_JoinThread(t);
    EXPECT_EQ(s.first, ZT_FAILURE);
    EXPECT_EQ(s.firstError, ZT_PENDING_INTERRUPT_ERROR);
    // An interrupt still pending would cut the second sleep to about 0 ms; 45 rather than 50
    // leaves room for clock rounding.
    EXPECT_GE(s.secondMs, 45u);
}

TEST(Thread, SleepMeasuresItsTime)
{
    ZTIntervalTime start = ZT_IntervalNow();
    EXPECT_EQ(ZT_Sleep(ZT_MillisecondsToInterval(30)), ZT_SUCCESS);
    ZTUint32 ms = ZT_IntervalToMilliseconds(ZT_IntervalNow() - start);
    // One millisecond below the 30 asked for, to allow for rounding in the conversions; the upper
    // bound is loose for loaded machines.
    EXPECT_GE(ms, 29u);
    EXPECT_LT(ms, 3000u);
    EXPECT_EQ(ZT_Sleep(ZT_INTERVAL_NO_WAIT), ZT_SUCCESS);
}

TEST(Thread, PrioritiesAreClampedAndRefusalsAreNotFatal)
{
    ZTThread *me = ZT_GetCurrentThread();
    // 7 lies above the highest priority and is brought down to ZT_PRIORITY_URGENT; creation with 9
    // below must do the same.
    ZT_SetThreadPriority(me, static_cast<ZTThreadPriority>(7));
    EXPECT_EQ(ZT_GetThreadPriority(me), ZT_PRIORITY_URGENT);
    ZT_SetThreadPriority(me, ZT_PRIORITY_LOW);
    EXPECT_EQ(ZT_GetThreadPriority(me), ZT_PRIORITY_LOW);
    // Going back up may need privilege; either way the call returns.
    ZT_SetThreadPriority(me, ZT_PRIORITY_NORMAL);
    // The priority reported is the one asked for, even if the system did not grant the raise.
    EXPECT_EQ(ZT_GetThreadPriority(me), ZT_PRIORITY_NORMAL);

    ZTThread *t = ZT_CreateThread(ZT_USER_THREAD, nothing, nullptr,
                                  static_cast<ZTThreadPriority>(9), ZT_GLOBAL_THREAD,
                                  ZT_JOINABLE_THREAD, 0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ZT_GetThreadPriority(t), ZT_PRIORITY_URGENT);
    ZT_JoinThread(t);
}

// A std::thread starts without a runtime record, gains one by attaching, and must give it up
// itself before it ends. The lock and the condition variable are used in between to show that the
// record works like that of a created thread.
TEST(Thread, ForeignThreadAttachesUsesLocksAndDetaches)
{
    ZTLock *lock = ZT_NewLock();
    ZTCondVar *cv = ZT_NewCondVar(lock);
    bool ok = false;
    std::thread foreign([&] {
        EXPECT_EQ(ZT_GetCurrentThread(), nullptr);
        // An unknown thread still has a usable error state.
        ZT_SetError(ZT_IO_ERROR, 5);
        EXPECT_EQ(ZT_GetError(), ZT_IO_ERROR);
        ZTThread *me = _ZTI_AttachThread(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, nullptr, 0);
        ASSERT_NE(me, nullptr);
        EXPECT_EQ(ZT_GetCurrentThread(), me);
        // Attaching again returns the existing record instead of making a second one.
        EXPECT_EQ(_ZTI_AttachThread(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, nullptr, 0), me);
        ZT_Lock(lock);
        // Nobody notifies cv, so the wait ends by its 5 ms limit and returns with the lock held
        // again.
        ZT_WaitCondVar(cv, ZT_MillisecondsToInterval(5));
        ok = true;
        ZT_Unlock(lock);
        _ZTI_DetachThread();
        EXPECT_EQ(ZT_GetCurrentThread(), nullptr);
    });
    foreign.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(ZT_AttachThreadGCAble(), nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_NOT_IMPLEMENTED_ERROR);
    ZT_DestroyCondVar(cv);
    ZT_DestroyLock(lock);
}

namespace {

struct Spinner {
    std::atomic<long> count{0};
    std::atomic<bool> stop{false};
};

// Relaxed order is enough, as the counter only shows progress and guards no other data.
void spin(void *arg)
{
    auto *s = static_cast<Spinner *>(arg);
    while (!s->stop.load(std::memory_order_relaxed))
        s->count.fetch_add(1, std::memory_order_relaxed);
}

// Called for each enumerated thread while others are suspended, so push_back must stay within the
// capacity reserved beforehand. Returning ZT_SUCCESS lets the enumeration go on.
ZTStatus collect(ZTThread *t, int index, void *arg)
{
    auto *seen = static_cast<std::vector<std::pair<ZTThread *, int>> *>(arg);
    seen->push_back({t, index});
    return ZT_SUCCESS;
}

}  // namespace

// Runs one GC-able and one ordinary spinner. Between suspend and resume the first counter must
// stand still while the second moves on. All checks wait until after the resume, because a failing
// one could need a lock or memory that a stopped thread holds.
TEST(Thread, SuspendAllStopsGCAbleThreadsAndEnumeratesThem)
{
    Spinner gc, plain;
    ZTThread *g = ZT_CreateThreadGCAble(ZT_USER_THREAD, spin, &gc, ZT_PRIORITY_NORMAL,
                                        ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
    ZTThread *p = spawn(spin, &plain);
    // Both spinners must be well under way first, or a counter that stands still would prove
    // nothing.
    ASSERT_TRUE(eventually([&] { return gc.count > 1000 && plain.count > 1000; }));
    // Makes the calling thread GC-able too, which is why two threads are enumerated below: this
    // one and g, but not p.
    ZT_SetThreadGCAble();

    std::vector<std::pair<ZTThread *, int>> seen;
    seen.reserve(8);  // no allocation while the others are stopped
    ZT_SuspendAll();
    long frozen = gc.count.load();
    long plainBefore = plain.count.load();
    ZT_EnumerateThreads(collect, &seen);
    // Busy-wait rather than sleep (the caller may not lock anything now)
    // until the thread that is not GC-able has visibly run on, and at least
    // 50 ms have passed.
    ZTIntervalTime start = ZT_IntervalNow();
    ZTIntervalTime limit = ZT_MillisecondsToInterval(5000);
    // The 5 second cap turns a stalled ordinary thread into a failed check instead of an endless
    // loop.
    while ((plain.count.load() < plainBefore + 1000 ||
            ZT_IntervalNow() - start < ZT_MillisecondsToInterval(50)) &&
           ZT_IntervalNow() - start < limit) {
    }
    long afterWait = gc.count.load();
    long plainAfter = plain.count.load();
    ZT_ResumeAll();

    EXPECT_EQ(frozen, afterWait);
    EXPECT_GT(plainAfter, plainBefore);
    ASSERT_EQ(seen.size(), 2u);
    bool sawMe = false, sawG = false;
    for (auto &[t, index] : seen) {
        sawMe |= t == ZT_GetCurrentThread();
        sawG |= t == g;
    }
    EXPECT_TRUE(sawMe && sawG);
    EXPECT_EQ(seen[0].second, 0);
    EXPECT_EQ(seen[1].second, 1);
    EXPECT_NE(ZT_GetSP(g), 0);
    // Any count above the frozen one shows that the resume set g running again.
    ASSERT_TRUE(eventually([&] { return gc.count > afterWait; }));

    // Both flags must be set before the joins, since the spinners have no other way to end.
    gc.stop = plain.stop = true;
    ZT_JoinThread(g);
    ZT_JoinThread(p);
    ZT_ClearThreadGCAble();
}

namespace {
void dumpMe(ZTFileDesc *fd, ZTThread *, void *arg)
{
    ZT_fprintf(fd, "dump of %s\n", static_cast<const char *>(arg));
}
}  // namespace

TEST(Thread, ShowStatusWritesHeadingsAndTheCurrentThreadsDump)
{
    // Eight bytes hold the seven letters and the terminator exactly. The block comes from the
    // runtime's allocator because the runtime will free it.
    char *arg = static_cast<char *>(ZT_Malloc(8));
    strcpy(arg, "primary");
    ZT_SetThreadDumpProc(ZT_GetCurrentThread(), dumpMe, arg);
    testing::internal::CaptureStderr();
    ZT_ShowStatus();
    std::string out = testing::internal::GetCapturedStderr();
    // The whole text is compared, so the dump must appear once, under the first heading, with
    // nothing listed under the others.
    EXPECT_EQ(out,
              "Current Thread:\ndump of primary\nRunnable Threads:\nCondVar timed wait Threads:\n"
              "CondVar wait Threads:\nSuspended Threads:\n");
    // The runtime owns the dump argument and frees it when the thread ends.
    EXPECT_EQ(ZT_Cleanup(), ZT_SUCCESS);
}

TEST(Thread, YieldWarnsOnceThatItIsObsolete)
{
    testing::internal::CaptureStderr();
    ZT_Yield();
    ZT_Yield();
    std::string out = testing::internal::GetCapturedStderr();
    // Two calls but one line: a repeated warning would make the captured text differ.
    EXPECT_EQ(out, "'ZT_Yield()' is obsolete. Use 'ZT_Sleep(ZT_INTERVAL_NO_WAIT)' instead.\n");
}

// Creates 10 waves of 50 threads with recycling off, so 500 bodies must run. The counter is shared
// with the recycling test and is therefore reset first.
TEST(Thread, ManyThreadsCreatedAndJoinedInWaves)
{
    recycledRuns = 0;
    for (int wave = 0; wave < 10; wave++) {
        ZTThread *t[50];
        for (auto &th : t)
            th = spawn(countRun, nullptr);
        for (auto *th : t)
            ASSERT_EQ(ZT_JoinThread(th), ZT_SUCCESS);
    }
    EXPECT_EQ(recycledRuns.load(), 500);
}
