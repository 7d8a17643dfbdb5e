// Start-up, shutdown, call-once and the version check.
#include <gtest/gtest.h>
#include <zota.h>

#include <atomic>
#include <thread>
#include <vector>

#include "threads/thread_internal.h"

TEST(Init, FirstCallInitialisesOnceAndCleanupResets)
{
    // Asking must not itself start the runtime, and nothing earlier in this process may have
    // started it.
    EXPECT_FALSE(ZT_Initialized());
    ZTLock *lock = ZT_NewLock();  // any entry point may come first
    EXPECT_TRUE(ZT_Initialized());
    ZTThread *primordial = ZT_GetCurrentThread();
    ASSERT_NE(primordial, nullptr);
    EXPECT_TRUE(primordial->flags & _ZT_PRIMORDIAL);
    // The arguments differ from what the implicit start chose, so the type staying ZT_USER_THREAD
    // shows that they were ignored.
    ZT_Init(ZT_SYSTEM_THREAD, ZT_PRIORITY_HIGH, 5);  // a second start changes nothing
    EXPECT_EQ(ZT_GetCurrentThread(), primordial);
    EXPECT_EQ(ZT_GetThreadType(primordial), ZT_USER_THREAD);
    ZT_DestroyLock(lock);

    EXPECT_EQ(ZT_Cleanup(), ZT_SUCCESS);
    EXPECT_FALSE(ZT_Initialized());
    // A later call starts the runtime again with a new primordial thread.
    EXPECT_EQ(ZT_IntervalToSeconds(ZT_SecondsToInterval(3)), 3u);
    EXPECT_TRUE(ZT_Initialized());
    EXPECT_NE(ZT_GetCurrentThread(), nullptr);
    EXPECT_EQ(ZT_Cleanup(), ZT_SUCCESS);
}

namespace {
ZTIntn seenArgc;
// Returns 42 only if the runtime is up while it runs, so the caller's check covers both the
// start-up and the passing on of the result.
ZTIntn primary(ZTIntn argc, char **) {
    seenArgc = argc;
    return ZT_Initialized() ? 42 : -1;
}
}  // namespace

TEST(Init, InitializeRunsMainAndCleansUp)
{
    char arg0[] = "prog";
    char *argv[] = {arg0, arg0, nullptr};
    EXPECT_EQ(ZT_Initialize(primary, 2, argv, 0), 42);
    EXPECT_EQ(seenArgc, 2);
    EXPECT_FALSE(ZT_Initialized());
}

namespace {

// Shared by the test and its two user threads. ended is atomic because it is counted after the
// lock has been released.
struct Workers {
    ZTLock *lock;
    ZTCondVar *cv;
    bool release = false;       // guarded by lock
    std::atomic<int> ended{0};
};

void holdUntilReleased(void *arg)
{
    auto *w = static_cast<Workers *>(arg);
    ZT_Lock(w->lock);
    // The flag is tested before waiting, so a thread that gets here after the notification does
    // not sleep forever.
    while (!w->release)
        ZT_WaitCondVar(w->cv, ZT_INTERVAL_NO_TIMEOUT);
    ZT_Unlock(w->lock);
    // Keeps the threads alive past their release. Without the delay they could end before
    // ZT_Cleanup is reached, and the test would pass even if it did not wait.
    ZT_Sleep(ZT_MillisecondsToInterval(50));
    w->ended++;
}

void systemThreadForever(void *) { ZT_Sleep(ZT_INTERVAL_NO_TIMEOUT); }

}  // namespace

TEST(Init, CleanupWaitsForUserThreadsButNotSystemThreads)
{
    // Static, because a failed ASSERT returns from the test while threads already made may still
    // use it.
    static Workers w;
    w.lock = ZT_NewLock();
    w.cv = ZT_NewCondVar(w.lock);
    for (int i = 0; i < 2; i++)
        ASSERT_NE(ZT_CreateThread(ZT_USER_THREAD, holdUntilReleased, &w, ZT_PRIORITY_NORMAL,
                                  ZT_GLOBAL_THREAD, ZT_UNJOINABLE_THREAD, 0),
                  nullptr);
    // A shutdown that waited for this thread would never return, since its sleep has no timeout.
    ASSERT_NE(ZT_CreateThread(ZT_SYSTEM_THREAD, systemThreadForever, nullptr, ZT_PRIORITY_NORMAL,
                              ZT_GLOBAL_THREAD, ZT_UNJOINABLE_THREAD, 0),
              nullptr);
    ZT_Lock(w.lock);
    w.release = true;
    // Both threads may be waiting, so waking just one could leave the other asleep and ZT_Cleanup
    // stuck.
    ZT_NotifyAllCondVar(w.cv);
    ZT_Unlock(w.lock);
    EXPECT_EQ(ZT_Cleanup(), ZT_SUCCESS);
    // Both user threads finished before the shutdown returned; the system
    // thread still sleeps.
    EXPECT_EQ(w.ended.load(), 2);
}

namespace {
// Starts as success so that the failure expected below must come from the call.
std::atomic<ZTStatus> fromOther{ZT_SUCCESS};
void tryCleanup(void *) { fromOther = ZT_Cleanup(); }
}  // namespace

TEST(InitDeathTest, CleanupFromAnotherThreadIsRefused)
{
#ifdef ZT_DEBUG
    // With ZT_DEBUG the refusal is an assertion that ends the process, so the call runs in a death
    // test's child. The pattern is a regular expression, hence the escaped parentheses and bars.
    EXPECT_DEATH(
        {
            ZTThread *t = ZT_CreateThread(ZT_USER_THREAD, tryCleanup, nullptr, ZT_PRIORITY_NORMAL,
                                          ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
            ZT_JoinThread(t);
        },
        "Assertion failure: \\(NULL != me\\) && \\(me->flags & _ZT_PRIMORDIAL\\)");
#else
    // Without ZT_DEBUG the call just returns failure and the runtime stays up.
    ZTThread *t = ZT_CreateThread(ZT_USER_THREAD, tryCleanup, nullptr, ZT_PRIORITY_NORMAL,
                                  ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
    ZT_JoinThread(t);
    EXPECT_EQ(fromOther.load(), ZT_FAILURE);
    EXPECT_TRUE(ZT_Initialized());
#endif
}

namespace {

std::atomic<int> onceRuns;
ZTOnceControl once;

// Fails on purpose: the callers must all get this status, and a failed run must not be tried
// again.
ZTStatus runOnce()
{
    onceRuns++;
    ZT_Sleep(ZT_MillisecondsToInterval(20));  // let the others pile up
    return ZT_FAILURE;
}

std::atomic<int> onceFailures;
void callOnce(void *)
{
    if (ZT_CallOnce(&once, runOnce) == ZT_FAILURE)
        onceFailures++;
}

}  // namespace

TEST(Init, CallOnceRunsTheFunctionOnceForTenThreads)
{
    ZTThread *t[10];
    for (auto &th : t)
        th = ZT_CreateThread(ZT_USER_THREAD, callOnce, nullptr, ZT_PRIORITY_NORMAL,
                             ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
    for (auto *th : t)
        ZT_JoinThread(th);
    EXPECT_EQ(onceRuns.load(), 1);
    EXPECT_EQ(onceFailures.load(), 10);
    // A call long after the first still reports the stored failure without running the function.
    EXPECT_EQ(ZT_CallOnce(&once, runOnce), ZT_FAILURE);
    EXPECT_EQ(onceRuns.load(), 1);
}

TEST(Init, VersionCheckAcceptsOnlyTheExactVersion)
{
    // The second text is a prefix of the accepted one and the third extends it, so comparing only
    // the shorter length would let one of them through.
    struct {
        const char *text;
        bool ok;
    } cases[] = {
        {"3.0 19981002", true},  {"3.0 1998100", false}, {"3.0 199810021", false},
        {"4.0 19981002", false}, {"3.1 19981002", false}, {"", false},
    };
    for (auto &c : cases)
        EXPECT_EQ(ZT_VersionCheck(c.text), c.ok ? ZT_TRUE : ZT_FALSE) << c.text;
}

TEST(Init, VersionRecordDescribesThisLibrary)
{
    const ZTVersionDescription *v = libVersionPoint();
    EXPECT_EQ(v->recordVersion, 2);
    // Agrees with the "3.0" that the version check accepts, so a new version number has to change
    // both tests.
    EXPECT_EQ(v->major, 3);
    EXPECT_EQ(v->minor, 0);
    EXPECT_STREQ(v->fileName, "libzota21.so");
    EXPECT_STREQ(v->security, "N/A");
    EXPECT_STREQ(v->specialText, "");
}

TEST(Init, RacingFirstCallsStartTheRuntimeOnceAndWaitForIt)
{
    // Eight foreign threads make their first runtime call together: one of
    // them starts the runtime (and becomes its primordial thread); the others
    // wait until start-up has finished instead of running into it half-made.
    std::atomic<int> ready{0}, primordial{0}, sawFinished{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; i++) {
        threads.emplace_back([&] {
            ready++;
            // Spins rather than sleeps, so that the eight threads leave together and their first
            // calls really overlap.
            while (ready < 8) {
            }
            ZTLock *lock = ZT_NewLock();
            if (lock && ZT_TicksPerSecond() == 61035u && ZT_GetSpecialFD(ZT_StandardError))
                sawFinished++;
            // A foreign thread gets null here, so only the one that started the runtime is
            // counted.
            if (ZT_GetCurrentThread() != nullptr)
                primordial++;
            ZT_DestroyLock(lock);
        });
    }
    // The threads hold references to the local counters, so they must end before the counters are
    // read or go out of scope.
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(sawFinished.load(), 8);
    EXPECT_EQ(primordial.load(), 1);
}
