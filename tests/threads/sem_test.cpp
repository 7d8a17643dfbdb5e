#include <gtest/gtest.h>
#include <zota.h>

#include <atomic>
#include <vector>

#include "threads/monitor.h"
#include "threads/sync_helpers.h"

namespace {

using zt_test::Ms;

ZTUintn waitersOf(ZTSemaphore *sem)
{
    ZT_Lock(sem->cvar->lock);
    ZTUintn n = static_cast<ZTUintn>(sem->waiters);
    ZT_Unlock(sem->cvar->lock);
    return n;
}

TEST(Semaphore, CountLetsThatManyThrough)
{
    ZTSemaphore *sem = ZT_NewSem(2);
    ASSERT_NE(sem, nullptr);
    EXPECT_EQ(ZT_GetValueSem(sem), 2u);
    EXPECT_EQ(ZT_WaitSem(sem), ZT_SUCCESS);
    EXPECT_EQ(ZT_WaitSem(sem), ZT_SUCCESS);
    EXPECT_EQ(ZT_GetValueSem(sem), 0u);

    std::atomic<bool> through{false};
    ZTThread *t = zt_test::Start([&] {
        EXPECT_EQ(ZT_WaitSem(sem), ZT_SUCCESS);
        through = true;
    });
    ASSERT_TRUE(zt_test::Eventually([&] { return waitersOf(sem) == 1; }));
    ZT_Sleep(Ms(20));
    EXPECT_FALSE(through.load());
    ZT_PostSem(sem);
    ZT_JoinThread(t);
    EXPECT_TRUE(through.load());
    EXPECT_EQ(ZT_GetValueSem(sem), 0u);

    ZT_PostSem(sem);
    ZT_PostSem(sem);
    EXPECT_EQ(ZT_GetValueSem(sem), 2u);
    ZT_DestroySem(sem);
}

TEST(Semaphore, InterruptedWaitLeavesTheCount)
{
    ZTSemaphore *sem = ZT_NewSem(0);
    ASSERT_NE(sem, nullptr);
    ZTStatus rv = ZT_SUCCESS;
    ZTErrorCode err = 0;
    ZTThread *t = zt_test::Start([&] {
        rv = ZT_WaitSem(sem);
        err = ZT_GetError();
    });
    ASSERT_TRUE(zt_test::Eventually([&] { return waitersOf(sem) == 1; }));
    ZT_Interrupt(t);
    ZT_JoinThread(t);
    EXPECT_EQ(rv, ZT_FAILURE);
    EXPECT_EQ(err, ZT_PENDING_INTERRUPT_ERROR);
    EXPECT_EQ(ZT_GetValueSem(sem), 0u);
    EXPECT_EQ(waitersOf(sem), 0u);
    ZT_DestroySem(sem);
}

// The waiter a post notifies is interrupted before it runs: the unit it
// would have taken must wake the other waiter instead of sitting unclaimed.
TEST(Semaphore, InterruptedWaiterPassesItsWakeUpOn)
{
    ZTSemaphore *sem = ZT_NewSem(0);
    ASSERT_NE(sem, nullptr);
    std::atomic<int> doneA{0}, doneB{0};
    ZTStatus rvA = ZT_SUCCESS, rvB = ZT_FAILURE;
    ZTThread *a = zt_test::Start([&] {
        rvA = ZT_WaitSem(sem);
        doneA = 1;
    });
    ASSERT_TRUE(zt_test::Eventually([&] { return waitersOf(sem) == 1; }));
    ZTThread *b = zt_test::Start([&] {
        rvB = ZT_WaitSem(sem);
        doneB = 1;
    });
    ASSERT_TRUE(zt_test::Eventually([&] { return waitersOf(sem) == 2; }));

    // What ZT_PostSem does, with the interrupt landing in the same hold so
    // that the notified waiter (a, the longest waiting) is also interrupted.
    ZT_Lock(sem->cvar->lock);
    ZT_NotifyCondVar(sem->cvar);
    sem->count++;
    ZT_Interrupt(a);
    ZT_Unlock(sem->cvar->lock);

    ZT_JoinThread(a);
    EXPECT_EQ(rvA, ZT_FAILURE);
    bool bWoke = zt_test::Eventually([&] { return doneB.load() == 1; });
    EXPECT_TRUE(bWoke);
    if (!bWoke)
        ZT_PostSem(sem);  // let it finish either way
    ZT_JoinThread(b);
    EXPECT_EQ(rvB, ZT_SUCCESS);
    EXPECT_EQ(ZT_GetValueSem(sem), 0u);
    ZT_DestroySem(sem);
}

// Producers post and consumers wait from many threads: every post is taken
// by exactly one wait and nothing is left or missing at the end.
TEST(Semaphore, StressCountIsConserved)
{
    constexpr int kProducers = 4, kConsumers = 4, kPerThread = 20000, kInitial = 3;
    ZTSemaphore *sem = ZT_NewSem(kInitial);
    ASSERT_NE(sem, nullptr);
    std::atomic<long> taken{0};
    zt_test::RunThreads(kProducers + kConsumers, [&](int t) {
        if (t < kProducers) {
            for (int i = 0; i < kPerThread; i++)
                ZT_PostSem(sem);
        } else {
            for (int i = 0; i < kPerThread; i++) {
                if (ZT_WaitSem(sem) == ZT_SUCCESS)
                    taken++;
            }
        }
    });
    EXPECT_EQ(taken.load(), static_cast<long>(kConsumers) * kPerThread);
    EXPECT_EQ(ZT_GetValueSem(sem), static_cast<ZTUintn>(kInitial));
    ZT_DestroySem(sem);
}

#ifdef ZT_FAULT_INJECTION
TEST(Semaphore, CreationSurvivesEveryAllocationFailure)
{
    ZT_GetCurrentThread();
    EXPECT_GT(zt_test::FailEachAllocation([] { return ZT_NewSem(1); },
                                          [](ZTSemaphore *s) { ZT_DestroySem(s); }),
              1);
}
#endif

}  // namespace
