// Allocation-failure sweeps over threads: creating (fresh and recycled),
// attaching foreign threads and their private data. A thread that cannot be
// made is reported by null and leaves the counts as they were, so that
// ZT_Cleanup does not wait for it.
#include <gtest/gtest.h>
#include <zota.h>

#include <atomic>
#include <thread>

#include "core/runtime.h"
#include "reliability/fault_sweep.h"
#include "threads/thread_internal.h"

using zt_faults::Attempt;
using zt_faults::Sweep;

namespace {

std::atomic<int> ran{0};

void countRun(void *) { ran++; }

struct Creation {
    const char *what;
    ZTThreadState state;
    ZTUint32 recycle;  // ZT_SetThreadRecycleMode
};

}  // namespace

TEST(ThreadFaults, CreationFailsCleanly)
{
    REQUIRE_FAULT_INJECTION();
    const Creation cases[] = {
        {"ZT_CreateThread joinable", ZT_JOINABLE_THREAD, 0},
        {"ZT_CreateThread unjoinable", ZT_UNJOINABLE_THREAD, 0},
        {"ZT_CreateThread recycled joinable", ZT_JOINABLE_THREAD, 4},
    };
    for (const Creation &c : cases) {
        ZT_SetThreadRecycleMode(c.recycle);
        if (c.recycle) {
            // Park an unjoinable thread, so that the next creation reuses it
            // and has to make the join condition variable it lacks.
            ran = 0;
            ASSERT_NE(ZT_CreateThread(ZT_USER_THREAD, countRun, nullptr, ZT_PRIORITY_NORMAL,
                                      ZT_GLOBAL_THREAD, ZT_UNJOINABLE_THREAD, 0),
                      nullptr);
            while (ran == 0)
                ZT_Sleep(ZT_MillisecondsToInterval(1));
        }
        int points = Sweep(c.what, [&](Attempt &run) {
            ran = 0;
            run.Start();
            ZTThread *t = ZT_CreateThread(ZT_USER_THREAD, countRun, nullptr, ZT_PRIORITY_NORMAL,
                                          ZT_GLOBAL_THREAD, c.state, 0);
            bool failed = run.Stop();
            if (!t) {
                EXPECT_TRUE(failed) << c.what;
                EXPECT_EQ(ran, 0);
                return;
            }
            if (c.state == ZT_JOINABLE_THREAD) {
                EXPECT_EQ(ZT_JoinThread(t), ZT_SUCCESS);
            }
            while (ran == 0)
                ZT_Sleep(ZT_MillisecondsToInterval(1));
        });
        // A recycled thread needs nothing but its join condition variable.
        EXPECT_GT(points, 0) << c.what;
    }
    ZT_SetThreadRecycleMode(0);
    // Every thread that was made is counted out again: cleanup returns.
    EXPECT_EQ(ZT_Cleanup(), ZT_SUCCESS);
}

TEST(ThreadFaults, AttachingAForeignThreadFailsCleanly)
{
    REQUIRE_FAULT_INJECTION();
    ZT_GetCurrentThread();  // the runtime is up before the sweep counts
    int points = Sweep("_ZTI_AttachThread", [&](Attempt &run) {
        std::thread foreign([&] {
            run.Start();
            ZTThread *me = _ZTI_AttachThread(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, nullptr, 0);
            bool failed = run.Stop();
            if (!me) {
                EXPECT_TRUE(failed);
                EXPECT_EQ(ZT_GetCurrentThread(), nullptr);
                return;
            }
            EXPECT_EQ(ZT_GetCurrentThread(), me);
            _ZTI_DetachThread();
        });
        foreign.join();
    });
    EXPECT_GT(points, 0);
    EXPECT_EQ(ZT_Cleanup(), ZT_SUCCESS);
}

TEST(ThreadFaults, PrivateDataArrayThatCannotBeMadeIsReported)
{
    REQUIRE_FAULT_INJECTION();
    ZTUintn index;
    ASSERT_EQ(ZT_NewThreadPrivateIndex(&index, nullptr), ZT_SUCCESS);
    static int value;
    int points = Sweep("ZT_SetThreadPrivate", [&](Attempt &run) {
        // A fresh thread has no array yet.
        std::thread worker([&] {
            ZTThread *me = _ZTI_AttachThread(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, nullptr, 0);
            ASSERT_NE(me, nullptr);
            ZT_SetError(ZT_UNKNOWN_ERROR, 0);
            run.Start();
            ZTStatus rv = ZT_SetThreadPrivate(index, &value);
            bool failed = run.Stop();
            if (rv == ZT_SUCCESS) {
                EXPECT_EQ(ZT_GetThreadPrivate(index), &value);
            } else {
                EXPECT_TRUE(failed);
                EXPECT_EQ(ZT_GetError(), ZT_OUT_OF_MEMORY_ERROR);
                EXPECT_EQ(ZT_GetThreadPrivate(index), nullptr);
            }
            _ZTI_DetachThread();
        });
        worker.join();
    });
    EXPECT_EQ(points, 1);
}
