#include <gtest/gtest.h>
#include <zota.h>

#include <stdlib.h>

#include <atomic>
#include <string>

#include "threads/monitor.h"
#include "threads/sync_helpers.h"

namespace {

using zt_test::Ms;

struct CacheCounts {
    ZTUint32 freeEntries, buckets;
};

CacheCounts counts()
{
    CacheCounts c;
    _ZT_MonitorCacheCounts(&c.freeEntries, &c.buckets);
    return c;
}

TEST(CachedMonitor, GrowsOnDemandAndGivesEveryEntryBack)
{
    setenv("ZOTA_LOG_MODULES", "cmon:4", 1);
    testing::internal::CaptureStderr();
    ZT_GetCurrentThread();  // starts the runtime with the log module on
    CacheCounts start = counts();
    EXPECT_EQ(start.freeEntries, 8u);
    EXPECT_EQ(start.buckets, 8u);

    static char objects[20];
    ZTMonitor *mons[20];
    for (int i = 0; i < 20; i++) {
        mons[i] = ZT_CEnterMonitor(&objects[i]);
        ASSERT_NE(mons[i], nullptr);
        for (int j = 0; j < i; j++)
            ASSERT_NE(mons[i], mons[j]);
    }
    CacheCounts grown = counts();
    EXPECT_EQ(grown.buckets, 16u);
    EXPECT_EQ(grown.freeEntries, 8u + 16u - 20u);
    // The same address again is the same monitor, entered once more.
    EXPECT_EQ(ZT_CEnterMonitor(&objects[3]), mons[3]);
    EXPECT_EQ(ZT_GetMonitorEntryCount(mons[3]), 2);
    EXPECT_EQ(ZT_CExitMonitor(&objects[3]), ZT_SUCCESS);

    for (int i = 0; i < 20; i++)
        ASSERT_EQ(ZT_CExitMonitor(&objects[i]), ZT_SUCCESS);
    EXPECT_EQ(counts().freeEntries, 24u);
    EXPECT_EQ(ZT_CExitMonitor(&objects[0]), ZT_FAILURE);  // no entry any more

    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("expanded monitor cache to 20 (buckets 16)"), std::string::npos) << log;
}

TEST(CachedMonitor, CallsForAnAddressNobodyEnteredFail)
{
    int never;
    EXPECT_EQ(ZT_CExitMonitor(&never), ZT_FAILURE);
    EXPECT_EQ(ZT_CWait(&never, ZT_INTERVAL_NO_WAIT), ZT_FAILURE);
    EXPECT_EQ(ZT_CNotify(&never), ZT_FAILURE);
    EXPECT_EQ(ZT_CNotifyAll(&never), ZT_FAILURE);
}

// An exit by a thread that is not inside must not release the entry that
// keeps the owner's monitor bound to the address.
TEST(CachedMonitor, ExitByAnotherThreadChangesNothing)
{
    static int object;
    ZT_GetCurrentThread();
    ZTUint32 freeBefore = counts().freeEntries;
    ZTMonitor *mon = ZT_CEnterMonitor(&object);
    ASSERT_NE(mon, nullptr);
    ZTStatus strayExit = ZT_SUCCESS, strayNotify = ZT_SUCCESS;
    ZTThread *t = zt_test::Start([&] {
        strayExit = ZT_CExitMonitor(&object);
        strayNotify = ZT_CNotify(&object);
    });
    ZT_JoinThread(t);
    EXPECT_EQ(strayExit, ZT_FAILURE);
    EXPECT_EQ(strayNotify, ZT_FAILURE);
    EXPECT_EQ(counts().freeEntries, freeBefore - 1);
    EXPECT_EQ(ZT_GetMonitorEntryCount(mon), 1);

    // A second thread entering the same address gets the same monitor.
    std::atomic<bool> entered{false};
    ZTMonitor *seen = nullptr;
    t = zt_test::Start([&] {
        seen = ZT_CEnterMonitor(&object);
        entered = true;
        ZT_CExitMonitor(&object);
    });
    ZT_Sleep(Ms(20));
    EXPECT_FALSE(entered.load());  // it waits for us
    EXPECT_EQ(ZT_CExitMonitor(&object), ZT_SUCCESS);
    ZT_JoinThread(t);
    EXPECT_EQ(seen, mon);
    EXPECT_EQ(counts().freeEntries, freeBefore);
}

TEST(CachedMonitor, WaitAndNotifyByAddress)
{
    static int object;
    bool ready = false;
    ASSERT_NE(ZT_CEnterMonitor(&object), nullptr);
    ZTThread *t = zt_test::Start([&] {
        ZT_CEnterMonitor(&object);
        ready = true;
        ZT_CNotify(&object);
        ZT_CExitMonitor(&object);
    });
    while (!ready)
        ASSERT_EQ(ZT_CWait(&object, Ms(5000)), ZT_SUCCESS);
    EXPECT_EQ(ZT_CNotifyAll(&object), ZT_SUCCESS);
    EXPECT_EQ(ZT_CExitMonitor(&object), ZT_SUCCESS);
    ZT_JoinThread(t);
}

// Eight threads on 64 addresses, entering at varying depths: per-address
// mutual exclusion, no lost counts, and every entry back on the free list at
// the end.
TEST(CachedMonitor, StressManyThreadsManyAddresses)
{
    constexpr int kThreads = 8, kRounds = 20000, kSlots = 64;
    struct Slot {
        long count = 0;
        std::atomic<int> inside{0};
    };
    static Slot slots[kSlots];
    ZT_GetCurrentThread();
    ZTUint32 freeBefore = counts().freeEntries;
    std::atomic<int> overlaps{0}, failures{0};
    zt_test::RunThreads(kThreads, [&](int t) {
        unsigned seed = static_cast<unsigned>(t) * 7919u + 1u;
        for (int i = 0; i < kRounds; i++) {
            seed = seed * 1103515245u + 12345u;
            Slot &s = slots[(seed >> 8) % kSlots];
            int depth = 1 + static_cast<int>((seed >> 4) % 3);
            for (int d = 0; d < depth; d++) {
                if (!ZT_CEnterMonitor(&s))
                    failures++;
            }
            if (s.inside.fetch_add(1) != 0)
                overlaps++;
            s.count++;
            s.inside.fetch_sub(1);
            for (int d = 0; d < depth; d++) {
                if (ZT_CExitMonitor(&s) != ZT_SUCCESS)
                    failures++;
            }
        }
    });
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(failures.load(), 0);
    long total = 0;
    for (Slot &s : slots)
        total += s.count;
    EXPECT_EQ(total, static_cast<long>(kThreads) * kRounds);
    // Every entry is free again. Growing to n buckets adds n entries to the
    // first 8, so n buckets mean 2n - 8 entries in all.
    CacheCounts end = counts();
    EXPECT_GE(end.freeEntries, freeBefore);
    EXPECT_EQ(end.freeEntries, 2 * end.buckets - 8);
}

#ifdef ZT_FAULT_INJECTION
// When the cache must grow and cannot, entering fails with null and leaves
// the cache as it was; the next attempt grows it.
TEST(CachedMonitor, EnteringFailsWhenTheCacheCannotGrow)
{
    static char objects[5];
    ZT_GetCurrentThread();
    for (int i = 0; i < 4; i++)
        ASSERT_NE(ZT_CEnterMonitor(&objects[i]), nullptr);
    ASSERT_EQ(counts().freeEntries, 4u);
    _ZT_FaultInjectAfter(1);
    ZT_SetError(0, 0);
    EXPECT_EQ(ZT_CEnterMonitor(&objects[4]), nullptr);
    _ZT_FaultInjectAfter(0);
    EXPECT_EQ(ZT_GetError(), ZT_OUT_OF_MEMORY_ERROR);
    EXPECT_EQ(counts().freeEntries, 4u);
    EXPECT_EQ(counts().buckets, 8u);
    EXPECT_EQ(ZT_CExitMonitor(&objects[4]), ZT_FAILURE);

    // Entries made, bucket array refused: the entries are kept, the table
    // keeps its size, and entering works.
    _ZT_FaultInjectAfter(0);
    ZTMonitor *probe = ZT_NewMonitor();
    int perMonitor = static_cast<int>(_ZT_FaultInjectAfter(0));
    ZT_DestroyMonitor(probe);
    _ZT_FaultInjectAfter(1 + 16 * perMonitor + 1);  // the block, 16 monitors, the buckets
    EXPECT_NE(ZT_CEnterMonitor(&objects[4]), nullptr);
    _ZT_FaultInjectAfter(0);
    EXPECT_EQ(counts().buckets, 8u);
    EXPECT_EQ(counts().freeEntries, 19u);
    for (char &o : objects)
        EXPECT_EQ(ZT_CExitMonitor(&o), ZT_SUCCESS);
    EXPECT_EQ(counts().freeEntries, 24u);
}
#endif

}  // namespace
