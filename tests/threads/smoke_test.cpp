/*
 * Eight runtime threads each add 1000 to one counter under a lock while the main thread waits on a
 * condition variable for 8000. It then joins them, destroys both objects and shuts the runtime
 * down.
 */
#include <gtest/gtest.h>
#include <zota.h>

#include <atomic>

namespace {

ZTLock *g_lock;
ZTCondVar *g_cv;
int g_count;

void bump(void *)
{
    for (int i = 0; i < 1000; i++) {
        ZT_Lock(g_lock);
        g_count++;
        ZT_NotifyCondVar(g_cv);
        ZT_Unlock(g_lock);
    }
}

}  // namespace

TEST(Smoke, ThreadsCountUnderLock)
{
    g_lock = ZT_NewLock();
    ASSERT_NE(g_lock, nullptr);
    g_cv = ZT_NewCondVar(g_lock);
    ZTThread *t[8];
    for (auto &th : t) {
        th = ZT_CreateThread(ZT_USER_THREAD, bump, nullptr, ZT_PRIORITY_NORMAL, ZT_GLOBAL_THREAD,
                             ZT_JOINABLE_THREAD, 0);
        ASSERT_NE(th, nullptr);
    }
    ZT_Lock(g_lock);
    // Each wait is capped at 100 ms, so the total is checked again even without a notify.
    while (g_count < 8000)
        ZT_WaitCondVar(g_cv, ZT_MillisecondsToInterval(100));
    ZT_Unlock(g_lock);
    for (auto &th : t)
        EXPECT_EQ(ZT_JoinThread(th), ZT_SUCCESS);
    EXPECT_EQ(g_count, 8000);
    ZT_DestroyCondVar(g_cv);
    ZT_DestroyLock(g_lock);
    EXPECT_EQ(ZT_Cleanup(), ZT_SUCCESS);
    EXPECT_FALSE(ZT_Initialized());
}
