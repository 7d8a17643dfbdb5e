// Allocation-failure sweeps over the synchronisation objects: every failed
// allocation gives null (with the error code the call promises), leaves
// nothing behind, and the objects that were made work.
#include <gtest/gtest.h>
#include <zota.h>

#include <functional>
#include <vector>

#include "core/runtime.h"
#include "reliability/fault_sweep.h"

using zt_faults::Attempt;
using zt_faults::Sweep;

namespace {

constexpr ZTErrorCode kNoCode = 0;
constexpr ZTErrorCode kOutOfMemoryOrNone = 1;

// A constructor and its destructor, and the error code a failure leaves
// (kNoCode: the call sets none, so the error state must be untouched;
// kOutOfMemoryOrNone: the call promises only null, and may set
// ZT_OUT_OF_MEMORY_ERROR).
struct Maker {
    const char *what;
    std::function<void *()> make;
    std::function<void(void *)> destroy;
    ZTErrorCode code;
};

ZTLock *sharedLock;

std::vector<Maker> makers()
{
    return {
        {"ZT_NewLock", [] { return static_cast<void *>(ZT_NewLock()); },
         [](void *p) { ZT_DestroyLock(static_cast<ZTLock *>(p)); }, kNoCode},
        {"ZT_NewCondVar", [] { return static_cast<void *>(ZT_NewCondVar(sharedLock)); },
         [](void *p) { ZT_DestroyCondVar(static_cast<ZTCondVar *>(p)); },
         ZT_OUT_OF_MEMORY_ERROR},
        {"ZTP_NewNakedCondVar", [] { return static_cast<void *>(ZTP_NewNakedCondVar()); },
         [](void *p) { ZTP_DestroyNakedCondVar(static_cast<ZTCondVar *>(p)); }, kNoCode},
        {"ZT_NewMonitor", [] { return static_cast<void *>(ZT_NewNamedMonitor("swept")); },
         [](void *p) { ZT_DestroyMonitor(static_cast<ZTMonitor *>(p)); },
         ZT_OUT_OF_MEMORY_ERROR},
        {"ZT_NewSem", [] { return static_cast<void *>(ZT_NewSem(2)); },
         [](void *p) { ZT_DestroySem(static_cast<ZTSemaphore *>(p)); },
         ZT_OUT_OF_MEMORY_ERROR},
        {"ZT_CreateStack", [] { return static_cast<void *>(ZT_CreateStack("swept")); },
         [](void *p) { ZT_DestroyStack(static_cast<ZTStack *>(p)); }, kNoCode},
        {"ZT_CreateAlarm", [] { return static_cast<void *>(ZT_CreateAlarm()); },
         [](void *p) { ZT_DestroyAlarm(static_cast<ZTAlarm *>(p)); }, kOutOfMemoryOrNone},
    };
}

// A code no call sets, to see whether a failure touched the error state.
constexpr ZTErrorCode kUntouched = ZT_UNKNOWN_ERROR;

}  // namespace

TEST(SyncFaults, ConstructorsFailCleanly)
{
    REQUIRE_FAULT_INJECTION();
    sharedLock = ZT_NewLock();
    ASSERT_NE(sharedLock, nullptr);
    for (const Maker &m : makers()) {
        int points = Sweep(m.what, [&](Attempt &run) {
            ZT_SetError(kUntouched, 0);
            run.Start();
            void *made = m.make();
            bool failed = run.Stop();
            if (made) {
                // A failure inside is acceptable only if the object came out whole.
                m.destroy(made);
                return;
            }
            EXPECT_TRUE(failed) << m.what << " failed without an allocation failure";
            ZTErrorCode want = m.code == kNoCode ? kUntouched
                               : m.code == kOutOfMemoryOrNone && ZT_GetError() == kUntouched
                                   ? kUntouched
                               : m.code == kOutOfMemoryOrNone ? ZT_OUT_OF_MEMORY_ERROR
                                                              : m.code;
            EXPECT_EQ(ZT_GetError(), want) << m.what << ", allocation " << run.n();
        });
        EXPECT_GT(points, 0) << m.what;
    }
    ZT_DestroyLock(sharedLock);
}

// Notifications made under one hold of a lock are recorded in blocks; when a
// further block cannot be had the notify fails with ZT_OUT_OF_MEMORY_ERROR,
// and every notify that succeeded is still delivered when the lock is
// released.
TEST(SyncFaults, NotifiesThatCannotBeRecordedAreReported)
{
    REQUIRE_FAULT_INJECTION();
    constexpr int kVars = 20;
    ZTLock *lock = ZT_NewLock();
    std::vector<ZTCondVar *> cvs;
    for (int i = 0; i < kVars; i++)
        cvs.push_back(ZT_NewCondVar(lock));

    struct Waiter {
        ZTLock *lock;
        ZTCondVar *cv;
        int *waiting;
        bool released = false;  // guarded by lock
        bool lost = false;      // no wake-up within a generous bound
    };
    int points = Sweep("ZT_NotifyCondVar", [&](Attempt &run) {
        int waiting = 0;  // guarded by lock
        std::vector<Waiter> waiters(kVars);
        std::vector<ZTThread *> threads;
        for (int i = 0; i < kVars; i++) {
            waiters[i].lock = lock;
            waiters[i].cv = cvs[i];
            waiters[i].waiting = &waiting;
            threads.push_back(ZT_CreateThread(
                ZT_USER_THREAD,
                [](void *arg) {
                    auto *w = static_cast<Waiter *>(arg);
                    ZTIntervalTime start = ZT_IntervalNow();
                    ZT_Lock(w->lock);
                    ++*w->waiting;
                    // Only a lost notify lets this wait run into its bound.
                    while (!w->released && !w->lost) {
                        ZT_WaitCondVar(w->cv, ZT_SecondsToInterval(30));
                        w->lost = static_cast<ZTIntervalTime>(ZT_IntervalNow() - start) >=
                                  ZT_SecondsToInterval(30);
                    }
                    ZT_Unlock(w->lock);
                },
                &waiters[i], ZT_PRIORITY_NORMAL, ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0));
            ASSERT_NE(threads.back(), nullptr);
        }
        for (;;) {
            ZTLockGuard hold(lock);
            if (waiting == kVars)
                break;
            ZT_WaitCondVar(cvs[0], ZT_MillisecondsToInterval(1));
        }

        // Each waiter is released only when its notify succeeded; one whose
        // notify failed is released by a second round.
        std::vector<bool> notified(kVars);
        ZT_Lock(lock);
        run.Start();
        for (int i = 0; i < kVars; i++) {
            ZT_SetError(ZT_UNKNOWN_ERROR, 0);
            notified[i] = ZT_NotifyCondVar(cvs[i]) == ZT_SUCCESS;
            if (!notified[i]) {
                EXPECT_EQ(ZT_GetError(), ZT_OUT_OF_MEMORY_ERROR) << "notify " << i;
            }
            waiters[i].released = notified[i];
        }
        if (!run.Stop()) {
            for (bool n : notified)
                EXPECT_TRUE(n);
        }
        ZT_Unlock(lock);
        ZT_Lock(lock);
        for (int i = 0; i < kVars; i++) {
            if (!notified[i]) {
                waiters[i].released = true;
                EXPECT_EQ(ZT_NotifyCondVar(cvs[i]), ZT_SUCCESS);
            }
        }
        ZT_Unlock(lock);
        for (int i = 0; i < kVars; i++) {
            EXPECT_EQ(ZT_JoinThread(threads[i]), ZT_SUCCESS);
            EXPECT_FALSE(waiters[i].lost) << "waiter " << i << " was never woken";
        }
    });
    EXPECT_GT(points, 0);
    for (ZTCondVar *cv : cvs)
        ZT_DestroyCondVar(cv);
    ZT_DestroyLock(lock);
}

// Entering cached monitors for many addresses grows the cache several times.
// An enter that cannot grow it fails with null and ZT_OUT_OF_MEMORY_ERROR,
// leaving that address without an entry; every other address works. The
// cache never shrinks, so once grown the sweep's later runs allocate
// nothing: it covers the first growth step.
TEST(SyncFaults, CachedMonitorsGrowingUnderFailure)
{
    REQUIRE_FAULT_INJECTION();
    constexpr int kAddresses = 40;
    static char objects[kAddresses];
    ZT_GetCurrentThread();
    int points = Sweep("ZT_CEnterMonitor", [&](Attempt &run) {
        bool entered[kAddresses];
        run.Start();
        for (int i = 0; i < kAddresses; i++) {
            ZT_SetError(ZT_UNKNOWN_ERROR, 0);
            entered[i] = ZT_CEnterMonitor(&objects[i]) != nullptr;
            if (!entered[i]) {
                EXPECT_TRUE(run.Stop()) << "enter " << i << " failed on its own";
                EXPECT_EQ(ZT_GetError(), ZT_OUT_OF_MEMORY_ERROR);
            }
        }
        run.Stop();
        for (int i = 0; i < kAddresses; i++) {
            EXPECT_EQ(ZT_CNotify(&objects[i]), entered[i] ? ZT_SUCCESS : ZT_FAILURE) << i;
            EXPECT_EQ(ZT_CExitMonitor(&objects[i]), entered[i] ? ZT_SUCCESS : ZT_FAILURE) << i;
        }
    });
    EXPECT_GT(points, 0);
}
