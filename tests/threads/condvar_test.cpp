// Locks and condition variables: delivery order, coalescing, time-outs, the
// time-out/notify race, interrupts and naked condition variables.
#include <gtest/gtest.h>
#include <zota.h>

#include <atomic>
#include <vector>

#include "core/runtime.h"
#include "threads/thread_internal.h"

namespace {

// Threads are joinable by default, so a test can wait for them before its shared state is
// destroyed. A failed creation is recorded as a test failure, but null is still returned to the
// caller.
ZTThread *spawn(void (*fn)(void *), void *arg, ZTThreadState state = ZT_JOINABLE_THREAD)
{
    ZTThread *t = ZT_CreateThread(ZT_USER_THREAD, fn, arg, ZT_PRIORITY_NORMAL, ZT_GLOBAL_THREAD,
                                  state, 0);
    EXPECT_NE(t, nullptr);
    return t;
}

// Waits (polling, with a generous limit) until pred holds.
template <typename P>
bool eventually(P pred, int ms = 5000)
{
    // The limit counts sleeps of 1 ms, not elapsed time, so the real wait is longer when pred is
    // slow or the machine is busy.
    for (int i = 0; i < ms; i++) {
        if (pred())
            return true;
        ZT_Sleep(ZT_MillisecondsToInterval(1));
    }
    // One last look, for a condition that came true during the final sleep.
    return pred();
}

// The lock is declared before the condition variable because cv is created from it and members are
// initialised in declaration order. The destructor goes the other way round. Every thread using
// the object must be joined before it goes out of scope.
struct Shared {
    ZTLock *lock = ZT_NewLock();
    ZTCondVar *cv = ZT_NewCondVar(lock);
    std::vector<int> wokenOrder;  // guarded by lock
    int waiting = 0;              // guarded by lock
    ~Shared()
    {
        ZT_DestroyCondVar(cv);
        ZT_DestroyLock(lock);
    }
};

struct Waiter {
    Shared *s;
    int index;
    bool done = false;  // guarded by s->lock
};

// Waits exactly once, with no loop around a condition, so each wake-up shows as one entry in
// wokenOrder. The wait returns with the lock held again, which is what guards the writes after it.
// The recorded order is therefore the order in which threads got the lock back, not strictly the
// order of waking.
void waitOnce(void *arg)
{
    auto *w = static_cast<Waiter *>(arg);
    ZT_Lock(w->s->lock);
    w->s->waiting++;
    ZT_WaitCondVar(w->s->cv, ZT_INTERVAL_NO_TIMEOUT);
    w->s->wokenOrder.push_back(w->index);
    w->done = true;
    ZT_Unlock(w->s->lock);
}

// Starts waiters one after another, each on the wait list before the next.
std::vector<ZTThread *> startWaiters(Shared &s, std::vector<Waiter> &ws)
{
    std::vector<ZTThread *> threads;
    // Each thread keeps a pointer to its element of ws, so the vector must not grow or move until
    // the threads are joined.
    for (auto &w : ws) {
        threads.push_back(spawn(waitOnce, &w));
        int expected = static_cast<int>(threads.size());
        EXPECT_TRUE(eventually([&] {
            // The list length is the proof that the thread is really waiting; having been started
            // says nothing. The next thread is spawned only after this one is counted, which fixes
            // their order on the list.
            ZTLockGuard hold(s.lock);
            return s.cv->md.nwait == expected;
        }));
    }
    return threads;
}

}  // namespace

TEST(CondVar, NotifiesWakeLongestWaitersFirstAtUnlock)
{
    Shared s;
    std::vector<Waiter> ws{{&s, 0}, {&s, 1}, {&s, 2}};
    auto threads = startWaiters(s, ws);

    ZT_Lock(s.lock);
    ZT_NotifyCondVar(s.cv);
    ZT_NotifyCondVar(s.cv);
    // Recorded, not delivered: nobody leaves the list while the lock is held.
    EXPECT_EQ(s.cv->md.nwait, 3);
    // Both notifies name the same condition variable, so they share one entry whose count goes to
    // 2 instead of taking two entries.
    EXPECT_EQ(s.lock->md.notified.length, 1);
    EXPECT_EQ(s.lock->md.notified.entries[0].times, 2);
    ZT_Unlock(s.lock);

    // The two longest waiters wake (in either order of re-taking the lock);
    // the third stays listed.
    ASSERT_TRUE(eventually([&] {
        ZTLockGuard hold(s.lock);
        return s.wokenOrder.size() == 2;
    }));
    ZT_Lock(s.lock);
    EXPECT_TRUE(ws[0].done && ws[1].done && !ws[2].done);
    EXPECT_EQ(s.cv->md.nwait, 1);
    // With a single waiter left, head and tail must be the same thread, the one that was listed
    // last.
    EXPECT_EQ(s.cv->md.waitHead, threads[2]);
    EXPECT_EQ(s.cv->md.waitTail, threads[2]);
    // Frees the third waiter, which has no time-out; without this the joins below would never
    // finish.
    ZT_NotifyCondVar(s.cv);
    ZT_Unlock(s.lock);
    for (ZTThread *t : threads)
        ZT_JoinThread(t);
    EXPECT_TRUE(ws[2].done);
}

TEST(CondVar, SingleNotifiesWakeInTheOrderThreadsBeganToWait)
{
    Shared s;
    std::vector<Waiter> ws{{&s, 0}, {&s, 1}, {&s, 2}, {&s, 3}};
    auto threads = startWaiters(s, ws);
    // One notify per hold of the lock, and its wake-up is awaited before the next. Two threads
    // woken together could race for the lock and blur the order that wokenOrder is meant to show.
    for (size_t i = 0; i < ws.size(); i++) {
        ZT_Lock(s.lock);
        ZT_NotifyCondVar(s.cv);
        ZT_Unlock(s.lock);
        ASSERT_TRUE(eventually([&] {
            ZTLockGuard hold(s.lock);
            return s.wokenOrder.size() == i + 1;
        }));
    }
    for (ZTThread *t : threads)
        ZT_JoinThread(t);
    EXPECT_EQ(s.wokenOrder, (std::vector<int>{0, 1, 2, 3}));
}

TEST(CondVar, NotifyAndNotifyAllCoalesceToNotifyAll)
{
    Shared s;
    // Nobody is waiting in this part; it looks only at what the lock records between notify and
    // unlock.
    ZT_Lock(s.lock);
    ZT_NotifyCondVar(s.cv);
    ZT_NotifyAllCondVar(s.cv);
    EXPECT_EQ(s.lock->md.notified.length, 1);
    // A count of -1 marks notify-all. It replaces the 1 left by the single notify, and the further
    // notify below does not turn it back into a number.
    EXPECT_EQ(s.lock->md.notified.entries[0].times, -1);
    ZT_NotifyCondVar(s.cv);
    EXPECT_EQ(s.lock->md.notified.entries[0].times, -1);
    ZT_Unlock(s.lock);

    std::vector<Waiter> ws{{&s, 0}, {&s, 1}, {&s, 2}, {&s, 3}};
    auto threads = startWaiters(s, ws);
    // The same mix with four real waiters. If the single notify won, one thread would wake and the
    // joins would hang on the other three.
    ZT_Lock(s.lock);
    ZT_NotifyCondVar(s.cv);
    ZT_NotifyAllCondVar(s.cv);
    ZT_Unlock(s.lock);
    for (ZTThread *t : threads)
        ZT_JoinThread(t);
    EXPECT_EQ(s.wokenOrder.size(), 4u);
    EXPECT_EQ(s.cv->md.nwait, 0);
}

namespace {

// Seven condition variables share one lock, so notifies made in a single hold all pile up in that
// lock's record.
struct Many {
    ZTLock *lock;
    ZTCondVar *cv[7];
    std::atomic<int> woken{0};
    std::atomic<int> waiting{0};
};

struct ManyArg {
    Many *m;
    int which;
};

void waitOnOne(void *arg)
{
    auto *a = static_cast<ManyArg *>(arg);
    ZT_Lock(a->m->lock);
    a->m->waiting++;
    ZT_WaitCondVar(a->m->cv[a->which], ZT_INTERVAL_NO_TIMEOUT);
    a->m->woken++;
    ZT_Unlock(a->m->lock);
}

}  // namespace

TEST(CondVar, SevenCondVarsNotifiedInOneHoldAreAllDelivered)
{
    Many m;
    m.lock = ZT_NewLock();
    for (auto &cv : m.cv)
        cv = ZT_NewCondVar(m.lock);
    ManyArg args[7];
    ZTThread *threads[7];
    for (int i = 0; i < 7; i++) {
        args[i] = {&m, i};
        threads[i] = spawn(waitOnOne, &args[i]);
    }
    ASSERT_TRUE(eventually([&] {
        ZTLockGuard hold(m.lock);
        // Each thread waits on its own condition variable, so the sum reaches 7 only when all of
        // them are listed.
        int on = 0;
        for (auto *cv : m.cv)
            on += cv->md.nwait;
        return on == 7;
    }));
    ZT_Lock(m.lock);
    for (auto *cv : m.cv)
        ZT_NotifyCondVar(cv);
    // Six entries fit in the lock; the seventh needed a chained block.
    EXPECT_EQ(m.lock->md.notified.length, 6);
    ASSERT_NE(m.lock->md.notified.link, nullptr);
    EXPECT_EQ(m.lock->md.notified.link->length, 1);
    ZT_Unlock(m.lock);
    for (ZTThread *t : threads)
        ZT_JoinThread(t);
    EXPECT_EQ(m.woken.load(), 7);
    for (auto *cv : m.cv)
        ZT_DestroyCondVar(cv);
    ZT_DestroyLock(m.lock);
}

TEST(CondVar, NotifyBeforeWaitIsLostAndWaitTimesOut)
{
    Shared s;
    // No thread is waiting when this unlock delivers the notify, so it is dropped and must not
    // shorten the wait that follows.
    ZT_Lock(s.lock);
    ZT_NotifyCondVar(s.cv);
    ZT_Unlock(s.lock);

    ZT_Lock(s.lock);
    ZTIntervalTime start = ZT_IntervalNow();
    // A time-out also returns ZT_SUCCESS, so only the measured time shows that the wait ran its
    // course and was not ended by the earlier notify.
    EXPECT_EQ(ZT_WaitCondVar(s.cv, ZT_MillisecondsToInterval(100)), ZT_SUCCESS);
    ZTUint32 ms = ZT_IntervalToMilliseconds(ZT_IntervalNow() - start);
    // The lock has to be owned again after a time-out just as after a notify.
    EXPECT_EQ(s.lock->owner.load(), ZT_GetCurrentThread());
    ZT_Unlock(s.lock);
    EXPECT_GE(ms, 95u);
    EXPECT_LT(ms, 3000u);

    ZT_Lock(s.lock);
    start = ZT_IntervalNow();
    EXPECT_EQ(ZT_WaitCondVar(s.cv, ZT_INTERVAL_NO_WAIT), ZT_SUCCESS);
    EXPECT_LT(ZT_IntervalToMilliseconds(ZT_IntervalNow() - start), 1000u);
    ZT_Unlock(s.lock);
}

namespace {

struct Race {
    ZTLock *lock = ZT_NewLock();
    ZTCondVar *cv = ZT_NewCondVar(lock);
    ~Race()
    {
        ZT_DestroyCondVar(cv);
        ZT_DestroyLock(lock);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> staleWakes{0};
    std::atomic<int> rounds{0};
};

void raceWaiter(void *arg)
{
    auto *r = static_cast<Race *>(arg);
    ZTThread *me = ZT_GetCurrentThread();
    // The round count is fixed, and the test compares rounds with the same 4000. Time-outs cycle
    // through 1, 2, 3 and 4 ticks.
    for (int i = 0; i < 4000; i++) {
        ZT_Lock(r->lock);
        // A few ticks: long enough to be notified sometimes, short enough to
        // time out just as the notify arrives.
        ZT_WaitCondVar(r->cv, 1 + (i % 4));
        ZT_Unlock(r->lock);
        // Off every wait list now: no post may be left behind to end the
        // next wait early.
        if (me->md.waitSem.bits.load() & (ZT_MD_EV_POST | ZT_MD_EV_KICK))
            r->staleWakes++;
        r->rounds++;
    }
    // The waiter alone ends the race, so the notifiers keep going for as long as there is a wait
    // to collide with.
    r->stop = true;
}

void raceNotifier(void *arg)
{
    auto *r = static_cast<Race *>(arg);
    while (!r->stop) {
        ZT_Lock(r->lock);
        ZT_NotifyCondVar(r->cv);
        ZT_Unlock(r->lock);
    }
}

}  // namespace

TEST(CondVar, TimeoutRacingNotifyLeavesNoStalePost)
{
    Race r;
    // Two notifiers against one waiter keep notifies coming at a high rate, which makes it
    // likelier that one lands just as a wait times out.
    ZTThread *w = spawn(raceWaiter, &r);
    ZTThread *n1 = spawn(raceNotifier, &r);
    ZTThread *n2 = spawn(raceNotifier, &r);
    ZT_JoinThread(w);
    ZT_JoinThread(n1);
    ZT_JoinThread(n2);
    EXPECT_EQ(r.rounds.load(), 4000);
    EXPECT_EQ(r.staleWakes.load(), 0);
    EXPECT_EQ(r.cv->md.nwait, 0);
}

namespace {

struct Positions {
    ZTLock *lock = ZT_NewLock();
    ZTCondVar *cv = ZT_NewCondVar(lock);
    ~Positions()
    {
        ZT_DestroyCondVar(cv);
        ZT_DestroyLock(lock);
    }
    // Raised after the lock is released, so it is atomic and can be polled without the lock.
    std::atomic<int> returned{0};
};

struct TimedArg {
    Positions *p;
    ZTIntervalTime timeout;
};

void timedWait(void *arg)
{
    auto *a = static_cast<TimedArg *>(arg);
    ZT_Lock(a->p->lock);
    ZT_WaitCondVar(a->p->cv, a->timeout);
    ZT_Unlock(a->p->lock);
    a->p->returned++;
}

}  // namespace

TEST(CondVar, TimedOutWaiterLeavesListConsistentAtHeadMiddleAndTail)
{
    // Five waiters; those at positions 0, 2 and 4 time out and must unlink
    // themselves from the head, the middle and the tail. All five must be
    // listed before the first time-out; on a slow machine the scenario is
    // run again with longer time-outs.
    for (ZTUint32 ms = 300; ms <= 4800; ms *= 2) {
        // Every attempt gets a fresh lock, condition variable and set of threads. The time-outs
        // tried are 300, 600, 1200, 2400 and 4800 ms.
        Positions p;
        ZTIntervalTime forever = ZT_INTERVAL_NO_TIMEOUT;
        ZTIntervalTime shortWait = ZT_MillisecondsToInterval(ms);
        TimedArg args[5] = {
            {&p, shortWait}, {&p, forever}, {&p, shortWait}, {&p, forever}, {&p, shortWait}};
        ZTThread *threads[5];
        bool listedInTime = true;
        for (int i = 0; i < 5; i++) {
            threads[i] = spawn(timedWait, &args[i]);
            // Polling also stops once any waiter has returned, because five can then no longer be
            // listed together. After a failed attempt the && skips the polling, but the remaining
            // threads are still started, so the array is full for the joins.
            listedInTime = listedInTime && eventually([&] {
                ZTLockGuard hold(p.lock);
                return p.cv->md.nwait == i + 1 || p.returned > 0;
            });
        }
        // Catches the case where the poll ended because of an early time-out and not because the
        // list was complete.
        listedInTime = listedInTime && p.returned == 0;
        // The three short waits end by themselves whether or not the attempt counts; the other two
        // stay until the notify-all below.
        ASSERT_TRUE(eventually([&] { return p.returned >= 3; }, 20000));
        ZT_Lock(p.lock);
        // Positions 1 and 3 are left, so they must now point at each other, with null at both
        // outer ends. The list is inspected under the lock, before anything wakes the two.
        if (listedInTime) {
            EXPECT_EQ(p.returned.load(), 3);
            EXPECT_EQ(p.cv->md.nwait, 2);
            EXPECT_EQ(p.cv->md.waitHead, threads[1]);
            EXPECT_EQ(p.cv->md.waitTail, threads[3]);
            EXPECT_EQ(threads[1]->md.next, threads[3]);
            EXPECT_EQ(threads[3]->md.prev, threads[1]);
            EXPECT_EQ(threads[1]->md.prev, nullptr);
            EXPECT_EQ(threads[3]->md.next, nullptr);
        }
        // Needed on every attempt, valid or not: the two waiters without a time-out can end only
        // through this, and p must outlive them.
        ZT_NotifyAllCondVar(p.cv);
        ZT_Unlock(p.lock);
        for (ZTThread *t : threads)
            ZT_JoinThread(t);
        EXPECT_EQ(p.cv->md.waitHead, nullptr);
        EXPECT_EQ(p.cv->md.waitTail, nullptr);
        // One attempt with all five listed in time settles the test; otherwise the loop goes on
        // with doubled time-outs.
        if (listedInTime)
            return;
    }
    ADD_FAILURE() << "the machine never listed five waiters before a time-out";
}

namespace {

struct InterruptCase {
    ZTLock *lock = ZT_NewLock();
    ZTCondVar *cv = ZT_NewCondVar(lock);
    ~InterruptCase()
    {
        ZT_DestroyCondVar(cv);
        ZT_DestroyLock(lock);
    }
    std::atomic<int> state{0};
    // From here on the fields are plain, written by the waiter and read by the test only after the
    // join.
    ZTStatus first = ZT_SUCCESS;
    ZTErrorCode firstError = 0;
    bool heldAfter = false;
    ZTUint32 secondMs = 0;
};

void interruptedWaiter(void *arg)
{
    auto *c = static_cast<InterruptCase *>(arg);
    ZT_Lock(c->lock);
    c->state = 1;
    c->first = ZT_WaitCondVar(c->cv, ZT_INTERVAL_NO_TIMEOUT);
    // Read straight after the wait, before another call could replace the code.
    c->firstError = ZT_GetError();
    c->heldAfter = c->lock->owner.load() == ZT_GetCurrentThread();
    // The flag was consumed: the next wait runs its whole time.
    ZTIntervalTime start = ZT_IntervalNow();
    ZT_WaitCondVar(c->cv, ZT_MillisecondsToInterval(60));
    c->secondMs = ZT_IntervalToMilliseconds(ZT_IntervalNow() - start);
    ZT_Unlock(c->lock);
}

}  // namespace

TEST(CondVar, InterruptEndsAWaitInProgress)
{
    InterruptCase c;
    ZTThread *t = spawn(interruptedWaiter, &c);
    // The interrupt must meet a thread that is already listed; sent earlier, it would test the
    // flag check at the start of a wait instead.
    ASSERT_TRUE(eventually([&] {
        ZTLockGuard hold(c.lock);
        return c.cv->md.nwait == 1;
    }));
    ZT_Interrupt(t);
    ZT_JoinThread(t);
    EXPECT_EQ(c.first, ZT_FAILURE);
    EXPECT_EQ(c.firstError, ZT_PENDING_INTERRUPT_ERROR);
    EXPECT_TRUE(c.heldAfter);
    EXPECT_GE(c.secondMs, 55u);
}

TEST(CondVar, InterruptBeforeWaitFailsAtOnceThenNextWaitBlocks)
{
    ZTLock *lock = ZT_NewLock();
    ZTCondVar *cv = ZT_NewCondVar(lock);
    // The thread interrupts itself, so the flag is already set when it starts to wait. With no
    // time-out on that wait, a missed flag would hang the test.
    ZT_Interrupt(ZT_GetCurrentThread());
    ZT_Lock(lock);
    EXPECT_EQ(ZT_WaitCondVar(cv, ZT_INTERVAL_NO_TIMEOUT), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_PENDING_INTERRUPT_ERROR);
    ZTIntervalTime start = ZT_IntervalNow();
    // Success after nearly the full 50 ms shows that the failed wait used up the interrupt.
    EXPECT_EQ(ZT_WaitCondVar(cv, ZT_MillisecondsToInterval(50)), ZT_SUCCESS);
    EXPECT_GE(ZT_IntervalToMilliseconds(ZT_IntervalNow() - start), 45u);
    ZT_Unlock(lock);
    ZT_DestroyCondVar(cv);
    ZT_DestroyLock(lock);
}

namespace {

struct Storm {
    ZTLock *lock = ZT_NewLock();
    ZTCondVar *cv = ZT_NewCondVar(lock);
    ~Storm()
    {
        ZT_DestroyCondVar(cv);
        ZT_DestroyLock(lock);
    }
    std::atomic<bool> stop{false};
    std::atomic<int> interrupted{0};
    std::atomic<int> leftovers{0};
};

void stormWaiter(void *arg)
{
    auto *s = static_cast<Storm *>(arg);
    ZTThread *me = ZT_GetCurrentThread();
    while (!s->stop) {
        ZT_Lock(s->lock);
        // Each wait can end by notify, by the 2-tick time-out or by an interrupt, and only the
        // last gives ZT_FAILURE.
        if (ZT_WaitCondVar(s->cv, 2) == ZT_FAILURE)
            s->interrupted++;
        ZT_Unlock(s->lock);
        // The thread is on no wait list here, so a post or kick bit still set would be a leftover
        // able to end its next wait early.
        if (me->md.waitSem.bits.load() & (ZT_MD_EV_POST | ZT_MD_EV_KICK))
            s->leftovers++;
    }
    // An interrupt may arrive after the last wait, where nothing would consume it, so it is
    // cleared before the thread ends.
    ZT_ClearInterrupt();
}

}  // namespace

TEST(CondVar, InterruptAndNotifyStormKeepsWaitsConsistent)
{
    Storm s;
    ZTThread *waiters[4];
    for (auto &w : waiters)
        w = spawn(stormWaiter, &s);
    // At least 3000 rounds, and on until the waiters have been interrupted
    // often (they may start late on a loaded machine).
    ZTIntervalTime start = ZT_IntervalNow();
    // Once 3000 rounds are done, the 10 second limit ends the loop even if 200 interrupts are
    // never reached.
    for (int i = 0; i < 3000 || (s.interrupted < 200 &&
                                 ZT_IntervalNow() - start < ZT_SecondsToInterval(10));
         i++) {
        // Interrupts go round the four waiters while every third round also notifies all. Since 3
        // and 4 share no factor, the notify rounds 0, 3, 6 and 9 follow interrupts to waiters 0,
        // 3, 2 and 1, so each waiter meets both events close together.
        ZT_Interrupt(waiters[i % 4]);
        if (i % 3 == 0) {
            ZT_Lock(s.lock);
            ZT_NotifyAllCondVar(s.cv);
            ZT_Unlock(s.lock);
        }
    }
    // No final notify is needed, because every wait ends by itself after 2 ticks and the waiter
    // then sees stop.
    s.stop = true;
    for (auto *w : waiters)
        ZT_JoinThread(w);
    EXPECT_GT(s.interrupted.load(), 0);
    EXPECT_EQ(s.leftovers.load(), 0);
    EXPECT_EQ(s.cv->md.nwait, 0);
}

namespace {

// Unlike the other fixtures, cv is created without a lock; the lock is passed to each wait
// instead.
struct Naked {
    ZTLock *lock = ZT_NewLock();
    ZTCondVar *cv = ZTP_NewNakedCondVar();
    ~Naked()
    {
        ZTP_DestroyNakedCondVar(cv);
        ZT_DestroyLock(lock);
    }
    std::atomic<int> waiting{0};
    std::atomic<int> woken{0};
};

void nakedWaiter(void *arg)
{
    auto *n = static_cast<Naked *>(arg);
    ZT_Lock(n->lock);
    n->waiting++;
    EXPECT_EQ(ZTP_NakedWait(n->cv, n->lock, ZT_INTERVAL_NO_TIMEOUT), ZT_SUCCESS);
    EXPECT_EQ(n->lock->owner.load(), ZT_GetCurrentThread());
    n->woken++;
    ZT_Unlock(n->lock);
}

int nakedWaiting(Naked &n)
{
    ZTLockGuard hold(n.lock);  // the naked wait releases it once listed
    return n.cv->md.nwait;
}

}  // namespace

TEST(NakedCondVar, NotifyAndBroadcastReachNakedWaiters)
{
    Naked n;
    ZTThread *t[3];
    for (auto &th : t)
        th = spawn(nakedWaiter, &n);
    ASSERT_TRUE(eventually([&] { return nakedWaiting(n) == 3; }));
    // Called without holding the lock, so the wake-up cannot depend on the caller unlocking
    // afterwards.
    EXPECT_EQ(ZTP_NakedNotify(n.cv), ZT_SUCCESS);
    ASSERT_TRUE(eventually([&] { return n.woken == 1; }));
    // One of three waiters was taken off the list; the broadcast below has to reach both of the
    // others.
    EXPECT_EQ(nakedWaiting(n), 2);
    EXPECT_EQ(ZTP_NakedBroadcast(n.cv), ZT_SUCCESS);
    for (auto *th : t)
        ZT_JoinThread(th);
    EXPECT_EQ(n.woken.load(), 3);
}

TEST(NakedCondVar, TimedNakedWaitReturnsWithLockHeld)
{
    Naked n;
    ZT_Lock(n.lock);
    ZTIntervalTime start = ZT_IntervalNow();
    EXPECT_EQ(ZTP_NakedWait(n.cv, n.lock, ZT_MillisecondsToInterval(30)), ZT_SUCCESS);
    EXPECT_GE(ZT_IntervalToMilliseconds(ZT_IntervalNow() - start), 25u);
    EXPECT_EQ(n.lock->owner.load(), ZT_GetCurrentThread());
    // A waiter that times out must take itself off the list, which is empty again here.
    EXPECT_EQ(n.cv->md.nwait, 0);
    ZT_Unlock(n.lock);
}

namespace {

struct Holder {
    ZTLock *lock;
    // 0 until the thread runs, 1 just before it asks for the lock, 2 once it owns it.
    std::atomic<int> phase{0};
    ZTStatus unlockResult = ZT_SUCCESS;
};

void tryForeignUnlock(void *arg)
{
    auto *h = static_cast<Holder *>(arg);
    h->unlockResult = ZT_Unlock(h->lock);
}

void waitForLock(void *arg)
{
    auto *h = static_cast<Holder *>(arg);
    h->phase = 1;
    // The call blocks while another thread holds the lock and then returns ZT_TRUE; it does not
    // give up on a busy lock.
    EXPECT_EQ(ZT_TestAndLock(h->lock), ZT_TRUE);
    h->phase = 2;
    ZT_Unlock(h->lock);
}

}  // namespace

TEST(Lock, TestAndLockWaitsForTheHolder)
{
    Holder h;
    h.lock = ZT_NewLock();
    ZT_Lock(h.lock);
    ZTThread *t = spawn(waitForLock, &h);
    ASSERT_TRUE(eventually([&] { return h.phase == 1; }));
    // Phase 1 is set before the lock is requested, so the pause gives the thread time to get
    // there. A phase still at 1 afterwards means it has not got past the holder.
    ZT_Sleep(ZT_MillisecondsToInterval(20));
    EXPECT_EQ(h.phase.load(), 1);
    ZT_Unlock(h.lock);
    ZT_JoinThread(t);
    EXPECT_EQ(h.phase.load(), 2);
    ZT_DestroyLock(h.lock);
}

TEST(LockDeathTest, UnlockByAnotherThreadIsRefused)
{
#ifdef ZT_DEBUG
    // The checked build reports the caller error and stops.
    EXPECT_DEATH(
        {
            Holder h;
            h.lock = ZT_NewLock();
            ZT_Lock(h.lock);
            ZTThread *t = spawn(tryForeignUnlock, &h);
            ZT_JoinThread(t);
        },
        "Assertion failure: lock->owner == me");
#else
    // Without ZT_DEBUG the foreign unlock returns ZT_FAILURE and changes nothing: the main thread
    // is still the owner and can release the lock normally.
    Holder h;
    h.lock = ZT_NewLock();
    ZT_Lock(h.lock);
    ZTThread *t = spawn(tryForeignUnlock, &h);
    ZT_JoinThread(t);
    EXPECT_EQ(h.unlockResult, ZT_FAILURE);
    EXPECT_EQ(h.lock->owner.load(), ZT_GetCurrentThread());
    ZT_Unlock(h.lock);
    ZT_DestroyLock(h.lock);
#endif
}
