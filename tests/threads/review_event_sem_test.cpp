// Event semaphores may have several waiters at once; a waiter whose time
// runs out must not leave another one asleep through the next post.
#include <gtest/gtest.h>
#include <zota.h>

#include <atomic>
#include <thread>

#include "platform/md.h"
#include "sync_helpers.h"

using zt_test::Eventually;
using zt_test::Ms;

TEST(EventSemaphore, TimedOutWaiterDoesNotStrandAnotherWaiter)
{
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    ZTMDSemaphore sem;
    _ZT_MD_NEW_SEM(&sem, 0);
    std::atomic<bool> woken{false};
    std::thread sleeper([&] {
        EXPECT_EQ(_ZT_MD_WAIT_SEM(&sem), ZT_SUCCESS);
        woken = true;
    });
    // The first waiter is asleep in the kernel...
    ASSERT_TRUE(Eventually([&] { return (sem.ev.bits.load() & ZT_MD_EV_SLEEPING) != 0; }));
    // ...when a second one gives up waiting...
    EXPECT_EQ(_ZT_MD_TIMED_WAIT_SEM(&sem, Ms(20)), ZT_FAILURE);
    // ...and then the semaphore is posted.
    _ZT_MD_POST_SEM(&sem);
    bool ok = Eventually([&] { return woken.load(); }, 3000);
    EXPECT_TRUE(ok) << "the post did not wake the waiter that was asleep";
    if (ok)
        sleeper.join();
    else
        sleeper.detach();  // asleep for good; the process ends with the test
    EXPECT_EQ(_ZT_MD_TIMED_WAIT_SEM(&sem, Ms(1)), ZT_SUCCESS);  // the post stays
    _ZT_MD_DESTROY_SEM(&sem);
}
