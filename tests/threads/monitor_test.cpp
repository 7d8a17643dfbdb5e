/*
 * Exercises re-entrant monitors: nested entry counts, refusal of calls from threads that are not
 * inside, waiting and notifying, and mutual exclusion under load. Several tests set the main
 * thread against a second one started through the zt_test helpers, and read the plain variables it
 * wrote only after joining it or while inside the monitor. ZT_Wait gives up all levels of entry at
 * once and restores them before it returns, so many checks compare the depth before and after.
 */
#include <gtest/gtest.h>
#include <zota.h>

#include <stdio.h>

#include <atomic>

#include "threads/monitor.h"
#include "threads/sync_helpers.h"

namespace {

using zt_test::Ms;

// True when another thread can enter and leave the monitor now (within a
// generous bound).
bool freeForOthers(ZTMonitor *mon)
{
    std::atomic<bool> entered{false};
    // The probe needs a thread of its own, because the caller may be the owner and would simply
    // enter one level deeper.
    ZTThread *t = zt_test::Start([&] {
        ZT_EnterMonitor(mon);
        entered = true;
        ZT_ExitMonitor(mon);
    });
    bool ok = zt_test::Eventually([&] { return entered.load(); }, 2000);
    if (!ok)
        return false;
    ZT_JoinThread(t);
    return true;
}

TEST(Monitor, NestedEntriesAndExits)
{
    ZTMonitor *mon = ZT_NewMonitor();
    ASSERT_NE(mon, nullptr);
    EXPECT_EQ(ZT_GetMonitorEntryCount(mon), 0);
    ZT_EnterMonitor(mon);
    // For the owner this adds a level just like ZT_EnterMonitor, so three exits are due.
    EXPECT_EQ(ZT_TestAndEnterMonitor(mon), ZT_TRUE);
    ZT_EnterMonitor(mon);
    EXPECT_EQ(ZT_GetMonitorEntryCount(mon), 3);

    ZTIntn seenByOther = -1;
    ZTThread *t = zt_test::Start([&] { seenByOther = ZT_GetMonitorEntryCount(mon); });
    ZT_JoinThread(t);
    // The count is that of the calling thread: an outsider reads 0 while the owner is three levels
    // deep.
    EXPECT_EQ(seenByOther, 0);

    EXPECT_EQ(ZT_ExitMonitor(mon), ZT_SUCCESS);
    EXPECT_EQ(ZT_ExitMonitor(mon), ZT_SUCCESS);
    EXPECT_EQ(ZT_GetMonitorEntryCount(mon), 1);
    EXPECT_EQ(ZT_ExitMonitor(mon), ZT_SUCCESS);
    EXPECT_EQ(ZT_GetMonitorEntryCount(mon), 0);
    EXPECT_EQ(ZT_ExitMonitor(mon), ZT_FAILURE);  // a fourth exit
    EXPECT_TRUE(freeForOthers(mon));
    ZT_DestroyMonitor(mon);
}

TEST(Monitor, CallsByANonOwnerFailWithoutAnErrorCode)
{
    ZTMonitor *mon = ZT_NewNamedMonitor("held");
    ASSERT_NE(mon, nullptr);
    ZT_EnterMonitor(mon);
    ZTStatus got[4] = {};
    // Starts at -1, so the 0 checked later can only have come from the thread's own ZT_GetError.
    ZTErrorCode err = -1;
    ZTThread *t = zt_test::Start([&] {
        ZT_SetError(0, 0);
        got[0] = ZT_Notify(mon);
        got[1] = ZT_NotifyAll(mon);
        got[2] = ZT_Wait(mon, ZT_INTERVAL_NO_WAIT);
        got[3] = ZT_ExitMonitor(mon);
        err = ZT_GetError();
    });
    ZT_JoinThread(t);
    for (ZTStatus s : got)
        EXPECT_EQ(s, ZT_FAILURE);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ZT_GetMonitorEntryCount(mon), 1);  // the owner still owns it
    EXPECT_EQ(ZT_ExitMonitor(mon), ZT_SUCCESS);
    // Not entered by anyone: still failures.
    EXPECT_EQ(ZT_Notify(mon), ZT_FAILURE);
    EXPECT_EQ(ZT_Wait(mon, ZT_INTERVAL_NO_WAIT), ZT_FAILURE);
    ZT_DestroyMonitor(mon);
}

TEST(Monitor, WaitReleasesEveryLevelAndRestoresThem)
{
    ZTMonitor *mon = ZT_NewMonitor();
    ASSERT_NE(mon, nullptr);
    bool ready = false;
    ZTIntn countSeenInside = -1;
    ZT_EnterMonitor(mon);
    ZT_EnterMonitor(mon);
    ZTThread *t = zt_test::Start([&] {
        ZT_EnterMonitor(mon);
        countSeenInside = ZT_GetMonitorEntryCount(mon);
        ready = true;
        ZT_Notify(mon);
        ZT_ExitMonitor(mon);
    });
    // The other thread can set ready only if ZT_Wait gives up both levels; releasing one would
    // leave it blocked on entry. The loop is needed because a time-out returns ZT_SUCCESS too.
    while (!ready)
        ASSERT_EQ(ZT_Wait(mon, Ms(5000)), ZT_SUCCESS);
    // The other thread counts only its own single entry, not the two levels the waiting owner will
    // get back.
    EXPECT_EQ(countSeenInside, 1);
    EXPECT_EQ(ZT_GetMonitorEntryCount(mon), 2);
    ZT_ExitMonitor(mon);
    ZT_ExitMonitor(mon);
    ZT_JoinThread(t);
    ZT_DestroyMonitor(mon);
}

TEST(Monitor, WaitTimesOutAndIsInterrupted)
{
    ZTMonitor *mon = ZT_NewMonitor();
    ASSERT_NE(mon, nullptr);
    ZT_EnterMonitor(mon);
    auto start = zt_test::Clock::now();
    EXPECT_EQ(ZT_Wait(mon, Ms(100)), ZT_SUCCESS);
    // A time-out is reported as success, so the elapsed time is what shows that the wait lasted.
    long waited = zt_test::ElapsedMs(start);
    EXPECT_GE(waited, 90);
    EXPECT_LT(waited, 5000);
    EXPECT_EQ(ZT_Wait(mon, ZT_INTERVAL_NO_WAIT), ZT_SUCCESS);
    ZT_ExitMonitor(mon);

    std::atomic<bool> waiting{false};
    ZTStatus rv = ZT_SUCCESS;
    ZTErrorCode err = 0;
    ZTIntn countAfter = 0;
    ZTThread *t = zt_test::Start([&] {
        ZT_EnterMonitor(mon);
        ZT_EnterMonitor(mon);
        // Set while both levels are held, so the main thread's entry below can succeed only after
        // ZT_Wait has let go of the monitor.
        waiting = true;
        rv = ZT_Wait(mon, ZT_INTERVAL_NO_TIMEOUT);
        err = ZT_GetError();
        countAfter = ZT_GetMonitorEntryCount(mon);
        ZT_ExitMonitor(mon);
        ZT_ExitMonitor(mon);
    });
    ASSERT_TRUE(zt_test::Eventually([&] { return waiting.load(); }));
    // Once the waiter is inside ZT_Wait it has left the monitor.
    ZT_EnterMonitor(mon);
    ZT_ExitMonitor(mon);
    ZT_Interrupt(t);
    ZT_JoinThread(t);
    EXPECT_EQ(rv, ZT_FAILURE);
    EXPECT_EQ(err, ZT_PENDING_INTERRUPT_ERROR);
    // An interrupted wait has to restore the depth as well, or the two exits would not balance.
    EXPECT_EQ(countAfter, 2);
    EXPECT_TRUE(freeForOthers(mon));
    ZT_DestroyMonitor(mon);
}

TEST(Monitor, NotifyAllWakesEveryWaiter)
{
    constexpr int kWaiters = 5;
    ZTMonitor *mon = ZT_NewMonitor();
    ASSERT_NE(mon, nullptr);
    // These counters and go are plain variables, touched by the threads only inside the monitor;
    // released is read after the joins.
    int waiting = 0, released = 0;
    bool go = false;
    std::vector<ZTThread *> threads;
    for (int i = 0; i < kWaiters; i++) {
        threads.push_back(zt_test::Start([&] {
            ZT_EnterMonitor(mon);
            waiting++;
            // Meant for the main thread, but it also wakes waiters already listed. They find go
            // still false and wait again, which is why the wait sits in a loop.
            ZT_NotifyAll(mon);
            while (!go)
                ZT_Wait(mon, ZT_INTERVAL_NO_TIMEOUT);
            released++;
            ZT_ExitMonitor(mon);
        }));
    }
    ZT_EnterMonitor(mon);
    while (waiting < kWaiters)
        ZT_Wait(mon, Ms(1000));
    // Changed inside the monitor and before the notify, so no waiter can check go, miss the change
    // and then sleep through the wake-up.
    go = true;
    ZT_NotifyAll(mon);
    ZT_ExitMonitor(mon);
    for (ZTThread *t : threads)
        ZT_JoinThread(t);
    EXPECT_EQ(released, kWaiters);
    ZT_DestroyMonitor(mon);
}

// Many threads entering at varying depths: one thread inside at a time, and
// no increment lost.
TEST(Monitor, StressMutualExclusion)
{
    constexpr int kThreads = 8, kRounds = 20000;
    ZTMonitor *mon = ZT_NewMonitor();
    ASSERT_NE(mon, nullptr);
    long counter = 0;
    std::atomic<int> inside{0}, overlaps{0};
    zt_test::RunThreads(kThreads, [&](int t) {
        for (int i = 0; i < kRounds; i++) {
            // Depths cycle through 1, 2 and 3, shifted by thread: thread 0 starts 1, 2, 3 and
            // thread 1 starts 2, 3, 1.
            int depth = 1 + (i + t) % 3;
            for (int d = 0; d < depth; d++)
                ZT_EnterMonitor(mon);
            if (inside.fetch_add(1) != 0)
                overlaps++;
            counter++;
            // A wrong depth is counted in overlaps too, so one check at the end covers both kinds
            // of error.
            if (ZT_GetMonitorEntryCount(mon) != depth)
                overlaps++;
            // Must come before the exits: once the last level is released another thread may enter
            // at once and would find inside still raised.
            inside.fetch_sub(1);
            for (int d = 0; d < depth; d++)
                ZT_ExitMonitor(mon);
        }
    });
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
    ZT_DestroyMonitor(mon);
}

TEST(Monitor, ToStringShowsTheOwnerWhileHeld)
{
    ZTMonitor *mon = ZT_NewMonitor();
    ASSERT_NE(mon, nullptr);
    char buf[128], expected[128];
    _ZT_MonitorToString(mon, buf, sizeof(buf));
    // The expected text goes through ZT_snprintf, so the check does not depend on how a platform
    // prints pointers.
    ZT_snprintf(expected, sizeof(expected), "[%p]", (void *)mon);
    EXPECT_STREQ(buf, expected);

    ZT_EnterMonitor(mon);
    ZT_EnterMonitor(mon);
    ZTThread *me = ZT_GetCurrentThread();
    _ZT_MonitorToString(mon, buf, sizeof(buf));
    ZT_snprintf(expected, sizeof(expected), "[%p] owner=%d[%p] count=2", (void *)mon,
             (int)ZT_GetThreadID(me), (void *)me);
    EXPECT_STREQ(buf, expected);
    ZT_ExitMonitor(mon);
    ZT_ExitMonitor(mon);
    ZT_DestroyMonitor(mon);
}

#ifdef ZT_FAULT_INJECTION
TEST(Monitor, CreationSurvivesEveryAllocationFailure)
{
    // Starts the runtime beforehand, so that its own set-up is not part of the creation being made
    // to fail.
    ZT_GetCurrentThread();
    int needed = zt_test::FailEachAllocation([] { return ZT_NewNamedMonitor("m"); },
                                             [](ZTMonitor *m) { ZT_DestroyMonitor(m); });
    EXPECT_GT(needed, 1);
}
#endif

}  // namespace
