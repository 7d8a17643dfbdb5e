// A system thread may outlive ZT_Cleanup. When it ends it takes itself off
// the active list, so that list must no longer hold the primordial record
// that the shutdown freed; and while it runs, the descriptors it opens and
// closes go through a cache that the shutdown and a restart must leave
// usable.
#include <gtest/gtest.h>
#include <zota.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/runtime.h"
#include "threads/thread_internal.h"

namespace {

std::atomic<bool> release{false};

void systemThreadUntilReleased(void *)
{
    while (!release)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Whether link is on the active list; walks only up to it, so a freed
// record is compared but never read.
bool onActiveList(const ZTCList *link)
{
    ZTLockGuard hold(_zt_threadCountLock);
    for (ZTCList *l = _zt_active_global_threadQ.next; l != &_zt_active_global_threadQ; l = l->next) {
        if (l == link)
            return true;
    }
    return false;
}

// A system thread that runs until release is set, started and on the
// active list (running its body) when this returns; null on failure.
ZTThread *startListedSystemThread(ZTThreadState state)
{
    ZTThread *t = ZT_CreateThread(ZT_SYSTEM_THREAD, systemThreadUntilReleased, nullptr,
                                  ZT_PRIORITY_NORMAL, ZT_GLOBAL_THREAD, state, 0);
    for (int i = 0; t && i < 5000; i++) {
        if (onActiveList(&t->activeLink))
            return t;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return nullptr;
}

}  // namespace

TEST(Shutdown, SystemThreadEndingAfterCleanupFindsAConsistentActiveList)
{
    ASSERT_NE(startListedSystemThread(ZT_UNJOINABLE_THREAD), nullptr);
    const ZTCList *primordialLink = &ZT_GetCurrentThread()->activeLink;
    ASSERT_EQ(ZT_Cleanup(), ZT_SUCCESS);
    EXPECT_FALSE(onActiveList(primordialLink)) << "the freed primordial record is still listed";

    // The system thread now ends and unlinks itself beside the freed record.
    release = true;
    for (int i = 0; i < 5000 && __atomic_load_n(&_zt_systemThreadCount, __ATOMIC_ACQUIRE) != 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(__atomic_load_n(&_zt_systemThreadCount, __ATOMIC_ACQUIRE), 0);
    EXPECT_FALSE(onActiveList(primordialLink));
    ZTLockGuard hold(_zt_threadCountLock);
    EXPECT_EQ(_zt_active_global_threadQ.next, &_zt_active_global_threadQ);
    EXPECT_EQ(_zt_globalThreadCount, 0);
}

TEST(Shutdown, SystemThreadOutlivingARestartLeavesTheNewPrimordialListed)
{
    ZTThread *sys = startListedSystemThread(ZT_JOINABLE_THREAD);
    ASSERT_NE(sys, nullptr);
    ASSERT_EQ(ZT_Cleanup(), ZT_SUCCESS);
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    ZTThread *primordial = ZT_GetCurrentThread();
    ASSERT_NE(primordial, nullptr);

    // The system thread of the first start ends under the second; it has
    // left the active list by the time it is joined.
    release = true;
    ASSERT_EQ(ZT_JoinThread(sys), ZT_SUCCESS);
    EXPECT_TRUE(onActiveList(&primordial->activeLink)) << "the restarted primordial was unlinked";
    {
        ZTLockGuard hold(_zt_threadCountLock);
        EXPECT_EQ(_zt_active_global_threadQ.next, &primordial->activeLink);
        EXPECT_EQ(_zt_active_global_threadQ.prev, &primordial->activeLink);
        EXPECT_EQ(_zt_globalThreadCount, 1);
    }
    ASSERT_EQ(ZT_Cleanup(), ZT_SUCCESS);
    ZTLockGuard hold(_zt_threadCountLock);
    EXPECT_EQ(_zt_active_global_threadQ.next, &_zt_active_global_threadQ);
}

namespace {

std::atomic<bool> stopChurn{false};
std::atomic<long> churned{0};
std::atomic<int> churnFailures{0};

// Opens and closes socket pairs (four records from and back to the
// descriptor cache each round) until released.
void churnDescriptors(void *)
{
    while (!stopChurn) {
        ZTFileDesc *fds[2];
        if (ZT_NewTCPSocketPair(fds) != ZT_SUCCESS) {
            churnFailures++;
            continue;
        }
        if (ZT_Close(fds[0]) != ZT_SUCCESS || ZT_Close(fds[1]) != ZT_SUCCESS)
            churnFailures++;
        churned++;
    }
}

}  // namespace

TEST(Shutdown, SystemThreadKeepsUsingDescriptorsAcrossCleanupAndRestarts)
{
    ZTThread *sys = ZT_CreateThread(ZT_SYSTEM_THREAD, churnDescriptors, nullptr,
                                    ZT_PRIORITY_NORMAL, ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
    ASSERT_NE(sys, nullptr);
    for (int round = 0; round < 20; round++) {
        long before = churned.load();
        for (int i = 0; i < 25000 && churned.load() < before + 20; i++)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ASSERT_GE(churned.load(), before + 20) << "the system thread stopped in round " << round;
        ASSERT_EQ(ZT_Cleanup(), ZT_SUCCESS);
        ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    }
    stopChurn = true;
    ASSERT_EQ(ZT_JoinThread(sys), ZT_SUCCESS);
    EXPECT_EQ(churnFailures.load(), 0);
    EXPECT_EQ(ZT_Cleanup(), ZT_SUCCESS);
}
