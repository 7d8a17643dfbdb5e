// A waiter that a single notify picks and that is interrupted in the same
// moment returns the interrupt; the notify must then reach another waiter,
// or a unit of work sits unclaimed while a thread sleeps beside it.
#include <gtest/gtest.h>
#include <zota.h>

#include <atomic>

#include "core/runtime.h"
#include "threads/thread_internal.h"
#include "sync_helpers.h"

namespace {

using zt_test::Eventually;
using zt_test::Start;

struct Queue {
    bool naked;
    ZTLock *lock = ZT_NewLock();
    ZTCondVar *cv;
    int items = 0;  // guarded by lock
    std::atomic<int> interrupted{0};
    std::atomic<int> consumed{0};

    explicit Queue(bool isNaked) : naked(isNaked)
    {
        cv = naked ? ZTP_NewNakedCondVar() : ZT_NewCondVar(lock);
    }
    ~Queue()
    {
        if (naked)
            ZTP_DestroyNakedCondVar(cv);
        else
            ZT_DestroyCondVar(cv);
        ZT_DestroyLock(lock);
    }
    ZTStatus wait() { return naked ? ZTP_NakedWait(cv, lock, ZT_INTERVAL_NO_TIMEOUT)
                                   : ZT_WaitCondVar(cv, ZT_INTERVAL_NO_TIMEOUT); }
    void notify() { naked ? ZTP_NakedNotify(cv) : ZT_NotifyCondVar(cv); }
    void notifyAll() { naked ? ZTP_NakedBroadcast(cv) : ZT_NotifyAllCondVar(cv); }
    int listed()
    {
        ZTLockGuard hold(lock);  // a naked wait lists the thread before it lets go
        return cv->md.nwait;
    }

    // Takes one item, waiting without limit; an interrupt gives up.
    void consume()
    {
        ZTLockGuard hold(lock);
        while (items == 0) {
            if (wait() != ZT_SUCCESS) {
                interrupted++;
                return;
            }
        }
        items--;
        consumed++;
    }
};

}  // namespace

class InterruptedNotifyTest : public ::testing::TestWithParam<bool> {};

TEST_P(InterruptedNotifyTest, NotifyPickingAnInterruptedWaiterReachesTheNextOne)
{
    Queue q(GetParam());
    // The first waiter is the one a single notify picks.
    ZTThread *first = Start([&] { q.consume(); });
    ASSERT_TRUE(Eventually([&] { return q.listed() == 1; }));
    ZTThread *second = Start([&] { q.consume(); });
    ASSERT_TRUE(Eventually([&] { return q.listed() == 2; }));

    ZT_Lock(q.lock);
    q.items = 1;
    q.notify();
    ZT_Interrupt(first);
    ZT_Unlock(q.lock);

    // The interrupted waiter gives up, and the item goes to the other one.
    bool delivered = Eventually([&] { return q.consumed == 1; }, 3000);
    EXPECT_TRUE(delivered) << "the notify was spent on the interrupted waiter";
    if (!delivered) {
        ZTLockGuard hold(q.lock);  // release the second waiter so the test ends
        q.notifyAll();
    }
    ZT_JoinThread(first);
    ZT_JoinThread(second);
    EXPECT_EQ(q.interrupted.load(), 1);
    EXPECT_EQ(q.consumed.load(), 1);
    EXPECT_EQ(q.cv->md.nwait, 0);
}

INSTANTIATE_TEST_SUITE_P(BoundAndNaked, InterruptedNotifyTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "Naked" : "Bound"; });
