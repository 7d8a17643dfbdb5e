// Stress: a thousand threads created and joined in waves, and a storm of
// condition-variable waits, notifies and interrupts. The counts are fixed;
// the only time bounds are generous limits that catch a hang.
#include <gtest/gtest.h>
#include <zota.h>

#include <atomic>
#include <random>
#include <vector>

#include "threads/thread_internal.h"

namespace {

constexpr int kWaves = 10;
constexpr int kPerWave = 100;

std::atomic<int> runs[kWaves * kPerWave];

void runOnce(void *arg) { runs[reinterpret_cast<intptr_t>(arg)]++; }

}  // namespace

// Each wave mixes joinable and unjoinable threads; the later waves recycle
// ended threads. Every body runs exactly once, every joinable thread joins,
// and cleanup returns once the unjoinable ones have ended.
TEST(ThreadStress, AThousandThreadsInWaves)
{
    ZT_GetCurrentThread();
    for (int wave = 0; wave < kWaves; wave++) {
        ZT_SetThreadRecycleMode(wave >= kWaves / 2 ? 16 : 0);
        std::vector<ZTThread *> joinable;
        for (int i = 0; i < kPerWave; i++) {
            intptr_t slot = wave * kPerWave + i;
            ZTThreadState state = i % 4 == 3 ? ZT_UNJOINABLE_THREAD : ZT_JOINABLE_THREAD;
            ZTThread *t = ZT_CreateThread(ZT_USER_THREAD, runOnce, reinterpret_cast<void *>(slot),
                                          static_cast<ZTThreadPriority>(i % 4),
                                          ZT_GLOBAL_THREAD, state, 0);
            ASSERT_NE(t, nullptr) << "wave " << wave << ", thread " << i;
            if (state == ZT_JOINABLE_THREAD)
                joinable.push_back(t);
        }
        for (ZTThread *t : joinable)
            ASSERT_EQ(ZT_JoinThread(t), ZT_SUCCESS);
    }
    ZT_SetThreadRecycleMode(0);
    ASSERT_EQ(ZT_Cleanup(), ZT_SUCCESS);  // waits for the unjoinable threads
    for (int i = 0; i < kWaves * kPerWave; i++)
        EXPECT_EQ(runs[i].load(), 1) << "thread " << i;
}

namespace {

// A token passed around a ring of threads, each waiting on its own
// condition variable under one lock, while another thread interrupts them
// at random and a third broadcasts on every variable. An interrupted wait
// fails with ZT_PENDING_INTERRUPT_ERROR and is simply waited again; a
// notify must never be lost to an interrupt, so the token goes round the
// full number of times.
constexpr int kRing = 8;
constexpr int kPasses = 4000;

struct Ring {
    ZTLock *lock = ZT_NewLock();
    ZTCondVar *cv[kRing];
    int holder = 0;     // guarded by lock
    int passes = 0;     // guarded by lock
    bool done = false;  // guarded by lock
    std::atomic<int> interrupted{0};
    std::atomic<int> badResults{0};
    std::atomic<bool> stopNoise{false};
    ZTIntervalTime deadline = 0;

    Ring()
    {
        for (auto &c : cv)
            c = ZT_NewCondVar(lock);
    }
    ~Ring()
    {
        for (auto &c : cv)
            ZT_DestroyCondVar(c);
        ZT_DestroyLock(lock);
    }
};

struct Member {
    Ring *ring;
    int index;
};

void member(void *arg)
{
    auto *m = static_cast<Member *>(arg);
    Ring *r = m->ring;
    ZT_Lock(r->lock);
    while (!r->done) {
        if (r->holder != m->index) {
            if (ZT_WaitCondVar(r->cv[m->index], ZT_SecondsToInterval(1)) != ZT_SUCCESS) {
                if (ZT_GetError() == ZT_PENDING_INTERRUPT_ERROR)
                    r->interrupted++;
                else
                    r->badResults++;
            }
            // Past the deadline the token is taken as lost.
            if (static_cast<ZTInt32>(ZT_IntervalNow() - r->deadline) > 0)
                r->done = true;
            continue;
        }
        if (++r->passes == kPasses) {
            r->done = true;
            for (ZTCondVar *c : r->cv)
                ZT_NotifyCondVar(c);
            break;
        }
        r->holder = (m->index + 1) % kRing;
        if (ZT_NotifyCondVar(r->cv[r->holder]) != ZT_SUCCESS)
            r->badResults++;
    }
    ZT_Unlock(r->lock);
    ZT_ClearInterrupt();
}

}  // namespace

TEST(ThreadStress, ConditionVariableAndInterruptStorm)
{
    Ring ring;
    ring.deadline = ZT_IntervalNow() + ZT_SecondsToInterval(120);
    Member members[kRing];
    ZTThread *threads[kRing];
    for (int i = 0; i < kRing; i++) {
        members[i] = {&ring, i};
        threads[i] = ZT_CreateThread(ZT_USER_THREAD, member, &members[i], ZT_PRIORITY_NORMAL,
                                     ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
        ASSERT_NE(threads[i], nullptr);
    }

    struct Noise {
        Ring *ring;
        ZTThread **targets;
    } noise{&ring, threads};
    ZTThread *interrupter = ZT_CreateThread(
        ZT_USER_THREAD,
        [](void *arg) {
            auto *n = static_cast<Noise *>(arg);
            std::minstd_rand rng(7);
            while (!n->ring->stopNoise) {
                ZT_Interrupt(n->targets[rng() % kRing]);
                if (rng() % 8 == 0)
                    ZT_Sleep(ZT_INTERVAL_NO_WAIT);
            }
        },
        &noise, ZT_PRIORITY_NORMAL, ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
    ZTThread *broadcaster = ZT_CreateThread(
        ZT_USER_THREAD,
        [](void *arg) {
            auto *n = static_cast<Noise *>(arg);
            for (int i = 0; !n->ring->stopNoise; i++) {
                ZT_Lock(n->ring->lock);
                ZT_NotifyAllCondVar(n->ring->cv[i % kRing]);
                ZT_Unlock(n->ring->lock);
                ZT_Sleep(ZT_INTERVAL_NO_WAIT);
            }
        },
        &noise, ZT_PRIORITY_NORMAL, ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
    ASSERT_NE(interrupter, nullptr);
    ASSERT_NE(broadcaster, nullptr);

    // The interrupter names the members, and a joined thread's record is
    // gone: the noise stops once the ring is done, before any join.
    for (;;) {
        ZT_Lock(ring.lock);
        bool done = ring.done;
        ZT_Unlock(ring.lock);
        if (done)
            break;
        ZT_Sleep(ZT_MillisecondsToInterval(5));
    }
    ring.stopNoise = true;
    EXPECT_EQ(ZT_JoinThread(interrupter), ZT_SUCCESS);
    EXPECT_EQ(ZT_JoinThread(broadcaster), ZT_SUCCESS);
    for (ZTThread *t : threads)
        EXPECT_EQ(ZT_JoinThread(t), ZT_SUCCESS);

    EXPECT_EQ(ring.passes, kPasses) << "the token was lost";
    EXPECT_EQ(ring.badResults.load(), 0);
    EXPECT_GT(ring.interrupted.load(), 0);
    for (ZTCondVar *c : ring.cv)
        EXPECT_EQ(c->md.nwait, 0);
}
