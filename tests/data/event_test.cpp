// Event queues: order, synchronous posts, revocation, destruction with
// pending events, interrupted waits and posters, the main queue's
// descriptor, and eight threads posting at once.
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <zdat.h>

#include "threads/sync_helpers.h"

namespace {

// Tallies live outside the events because DestroyTest deletes an event before the test checks it.
// They are atomic since handling, destroying and checking may happen on different threads.
struct Counters {
    std::atomic<int> handled{0};
    std::atomic<int> destroyed{0};
};

// An event with test instrumentation. It travels through the queue as a ZLEvent pointer and both
// callbacks cast it back to TestEvent, so base has to stay at offset zero.
struct TestEvent {
    ZLEvent base;  // first: the queue hands back &base
    Counters *counters;
    void *result;
    std::function<void()> during;  // runs inside the handler when set
    // Appended to without a lock, so it fits tests in which a single thread does the handling.
    std::vector<int> *order = nullptr;
    int id = 0;
};

// Counts the event first and runs during afterwards, so a test can see the event as handled while
// its handler is still blocked. The returned pointer becomes the answer of a synchronous post.
void *HandleTest(ZLEvent *e)
{
    auto *t = reinterpret_cast<TestEvent *>(e);
    t->counters->handled++;
    if (t->order)
        t->order->push_back(t->id);
    // The result is read after during returns, so the event must stay alive while a handler blocks
    // here.
    if (t->during)
        t->during();
    return t->result;
}

// Deletes through the full TestEvent type so that the std::function member is destroyed too.
void DestroyTest(ZLEvent *e)
{
    auto *t = reinterpret_cast<TestEvent *>(e);
    t->counters->destroyed++;
    delete t;
}

// Allocates an event whose memory DestroyTest releases. A successful post hands it to the queue;
// after a failed one it still belongs to the caller. To use during, order or id, cast the result
// back to TestEvent and set them before the handler can run.
ZLEvent *NewEvent(Counters *c, void *owner, void *result = nullptr)
{
    auto *t = new TestEvent;
    ZL_InitEvent(&t->base, owner, HandleTest, DestroyTest);
    t->counters = c;
    t->result = result;
    return &t->base;
}

// Turns a small number into a pointer for use as an owner tag or handler result. These pointers
// are compared, not dereferenced.
void *R(uintptr_t n) { return reinterpret_cast<void *>(n); }

bool Readable(int fd)
{
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

// Polls pred every millisecond for up to ten seconds.
bool Eventually(const std::function<bool()> &pred)
{
    for (int i = 0; i < 10000; i++) {
        if (pred())
            return true;
        ZT_Sleep(ZT_MillisecondsToInterval(1));
    }
    return false;
}

// A thread that creates a queue it handles with ZL_EventLoop until
// interrupted.
struct LoopThread {
    std::atomic<ZLEventQueue *> queue{nullptr};
    std::atomic<bool> loopEnded{false};
    ZTThread *thread = nullptr;

    // The lambda captures this, so the object has to stay in place until Stop has joined the
    // thread. The ASSERT macros return only from Start, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void Start()
    {
        thread = zt_test::Start([this] {
            ZLEventQueue *q = ZL_CreateEventQueue("loop", ZT_GetCurrentThread());
            queue.store(q);
            ZL_EventLoop(q);
            loopEnded = true;
        });
        ASSERT_NE(thread, nullptr);
        ASSERT_TRUE(Eventually([this] { return queue.load() != nullptr; }));
    }
    // The order matters: the interrupt ends ZL_EventLoop, the join makes sure the thread has
    // stopped using the queue, and only then is the queue destroyed.
    void Stop()
    {
        ZT_Interrupt(thread);
        ZT_JoinThread(thread);
        ZL_DestroyEventQueue(queue.load());
    }
};

TEST(EventQueue, EventsAreHandledInPostingOrder)
{
    ZLEventQueue *q = ZL_CreateEventQueue("order", ZT_GetCurrentThread());
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(ZL_GetEventQueueSelectFD(q), -1);
    EXPECT_NE(ZL_GetEventQueueMonitor(q), nullptr);
    EXPECT_FALSE(ZL_EventAvailable(q));

    Counters c;
    std::vector<int> order;
    for (int i = 0; i < 10; i++) {
        ZLEvent *e = NewEvent(&c, R(i % 3));
        reinterpret_cast<TestEvent *>(e)->order = &order;
        reinterpret_cast<TestEvent *>(e)->id = i;
        EXPECT_EQ(ZL_GetEventOwner(e), R(i % 3));
        ASSERT_EQ(ZL_PostEvent(q, e), ZT_SUCCESS);
    }
    EXPECT_TRUE(ZL_EventAvailable(q));

    // A handler that posts another event: it is handled in the same call.
    ZLEvent *late = NewEvent(&c, nullptr);
    // Event 0 is taken out by hand so that its during hook can be set before it runs. The hook
    // posts late while events 1 to 9 are still queued.
    TestEvent *first = reinterpret_cast<TestEvent *>(ZL_GetEvent(q));
    first->during = [q, late] { ZL_PostEvent(q, late); };
    ZL_HandleEvent(&first->base);
    ZL_ProcessPendingEvents(q);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(c.handled, 11);
    EXPECT_EQ(c.destroyed, 11);
    EXPECT_FALSE(ZL_EventAvailable(q));
    EXPECT_EQ(ZL_GetEvent(q), nullptr);
    ZL_DestroyEventQueue(q);
}

TEST(EventQueue, NullQueueDoesNothing)
{
    Counters c;
    // One event serves both failing posts, because neither takes ownership. It is destroyed by
    // hand below, which brings destroyed to 1.
    ZLEvent *e = NewEvent(&c, nullptr);
    EXPECT_EQ(ZL_PostEvent(nullptr, e), ZT_FAILURE);
    EXPECT_EQ(ZL_PostSynchronousEvent(nullptr, e), nullptr);
    EXPECT_EQ(ZL_GetEvent(nullptr), nullptr);
    EXPECT_EQ(ZL_WaitForEvent(nullptr), nullptr);
    EXPECT_FALSE(ZL_EventAvailable(nullptr));
    EXPECT_EQ(ZL_GetEventQueueMonitor(nullptr), nullptr);
    EXPECT_EQ(ZL_GetEventQueueSelectFD(nullptr), -1);
    ZL_ProcessPendingEvents(nullptr);
    ZL_EventLoop(nullptr);
    ZL_RevokeEvents(nullptr, nullptr);
    ZL_DestroyEventQueue(nullptr);
    EXPECT_EQ(c.handled + c.destroyed, 0);
    ZL_DestroyEvent(e);
    EXPECT_EQ(c.destroyed, 1);
}

TEST(EventQueue, SynchronousPostOnTheHandlingThreadRunsAtOnce)
{
    ZLEventQueue *q = ZL_CreateEventQueue("self", ZT_GetCurrentThread());
    Counters c;
    ZLEvent *e = NewEvent(&c, nullptr, R(77));
    // Starts as true so that the check below fails if the handler does not run. An empty queue
    // inside the handler shows that the event was not queued.
    bool queuedDuringHandler = true;
    reinterpret_cast<TestEvent *>(e)->during = [&] { queuedDuringHandler = ZL_EventAvailable(q); };
    EXPECT_EQ(ZL_PostSynchronousEvent(q, e), R(77));
    EXPECT_FALSE(queuedDuringHandler);
    EXPECT_EQ(c.handled, 1);
    EXPECT_EQ(c.destroyed, 1);
    ZL_DestroyEventQueue(q);
}

TEST(EventQueue, SynchronousPostReturnsTheHandlersResultAndInterruptEndsTheLoop)
{
    LoopThread loop;
    ASSERT_NO_FATAL_FAILURE(loop.Start());
    ZLEventQueue *q = loop.queue;

    Counters c;
    for (uintptr_t i = 0; i < 50; i++)
        EXPECT_EQ(ZL_PostSynchronousEvent(q, NewEvent(&c, nullptr, R(i))), R(i));
    // A handler result of 1 and of null are answers like any other.
    EXPECT_EQ(ZL_PostSynchronousEvent(q, NewEvent(&c, nullptr, R(1))), R(1));
    EXPECT_EQ(ZL_PostSynchronousEvent(q, NewEvent(&c, nullptr, nullptr)), nullptr);
    EXPECT_EQ(c.handled, 52);
    EXPECT_EQ(c.destroyed, 52);

    // The poster may hold the queue's monitor; it gets it back at the same depth.
    ZTMonitor *mon = ZL_GetEventQueueMonitor(q);
    // Entered twice to give a depth of 2. The loop thread needs this monitor to take the event, so
    // the post can finish only if its wait gives up both entries and then restores them.
    ZT_EnterMonitor(mon);
    ZT_EnterMonitor(mon);
    EXPECT_EQ(ZL_PostSynchronousEvent(q, NewEvent(&c, nullptr, R(5))), R(5));
    EXPECT_EQ(ZT_GetMonitorEntryCount(mon), 2);
    ZT_ExitMonitor(mon);
    ZT_ExitMonitor(mon);

    // A wake-up without an event does not end the loop.
    EXPECT_EQ(ZL_PostEvent(q, nullptr), ZT_SUCCESS);
    // An answer to this later post proves that the loop got past the empty wake-up.
    EXPECT_EQ(ZL_PostSynchronousEvent(q, NewEvent(&c, nullptr, R(9))), R(9));
    EXPECT_FALSE(loop.loopEnded);

    loop.Stop();
    EXPECT_TRUE(loop.loopEnded);
}

TEST(EventQueue, RevokeDestroysAnOwnersEventsAndWakesItsSynchronousPoster)
{
    ZLEventQueue *q = ZL_CreateEventQueue("revoke", nullptr);  // nobody handles it
    Counters a, b;
    for (int i = 0; i < 4; i++) {
        ZL_PostEvent(q, NewEvent(&a, R(0xA)));
        ZL_PostEvent(q, NewEvent(&b, R(0xB)));
    }
    Counters sync;
    std::atomic<void *> answer{R(123)};
    std::atomic<bool> returned{false};
    ZTThread *poster = zt_test::Start([&] {
        answer = ZL_PostSynchronousEvent(q, NewEvent(&sync, R(0xA), R(5)));
        returned = true;
    });
    // Waits for 4 + 4 + 1 = 9 queued events. Revoking before the synchronous event is queued would
    // miss it, and with no thread handling this queue the poster would stay blocked.
    ASSERT_TRUE(Eventually([&] {
        int n = 0;
        ZL_MapEvents(q, [](ZLEvent *, void *count, ZLEventQueue *) { ++*static_cast<int *>(count); }, &n);
        return n == 9;
    }));

    ZL_RevokeEvents(q, R(0xA));
    ZT_JoinThread(poster);
    EXPECT_TRUE(returned);
    EXPECT_EQ(answer.load(), nullptr);
    EXPECT_EQ(sync.handled, 0);
    EXPECT_EQ(sync.destroyed, 1);  // by the poster, once
    EXPECT_EQ(a.handled, 0);
    EXPECT_EQ(a.destroyed, 4);
    EXPECT_EQ(b.destroyed, 0);

    std::vector<void *> owners;
    while (ZLEvent *e = ZL_GetEvent(q)) {
        owners.push_back(ZL_GetEventOwner(e));
        ZL_HandleEvent(e);
    }
    EXPECT_EQ(owners, std::vector<void *>(4, R(0xB)));
    EXPECT_EQ(b.handled, 4);
    EXPECT_EQ(b.destroyed, 4);
    ZL_DestroyEventQueue(q);
}

TEST(EventQueue, DestroyingAQueueDisposesOfPendingEventsAndWakesSynchronousPosters)
{
    ZLEventQueue *q = ZL_CreateEventQueue("doomed", nullptr);
    Counters plain, sync;
    for (int i = 0; i < 3; i++)
        ZL_PostEvent(q, NewEvent(&plain, nullptr));
    std::atomic<void *> answer{R(123)};
    ZTThread *poster = zt_test::Start([&] { answer = ZL_PostSynchronousEvent(q, NewEvent(&sync, nullptr, R(5))); });
    // Three plain events plus the synchronous one. Destroying the queue earlier could let the
    // poster use it after its end.
    ASSERT_TRUE(Eventually([&] {
        int n = 0;
        ZL_MapEvents(q, [](ZLEvent *, void *count, ZLEventQueue *) { ++*static_cast<int *>(count); }, &n);
        return n == 4;
    }));
    ZL_DestroyEventQueue(q);
    ZT_JoinThread(poster);
    EXPECT_EQ(answer.load(), nullptr);
    EXPECT_EQ(plain.handled + sync.handled, 0);
    EXPECT_EQ(plain.destroyed, 3);
    EXPECT_EQ(sync.destroyed, 1);
}

TEST(EventQueue, InterruptedWaitReturnsNull)
{
    ZLEventQueue *q = ZL_CreateEventQueue("wait", nullptr);
    std::atomic<bool> waiting{false};
    std::atomic<ZLEvent *> got{reinterpret_cast<ZLEvent *>(1)};
    ZTThread *waiter = zt_test::Start([&] {
        waiting = true;
        got = ZL_WaitForEvent(q);
    });
    ASSERT_TRUE(Eventually([&] { return waiting.load(); }));
    // waiting is set just before the call, so the pause gives the thread time to block inside
    // ZL_WaitForEvent.
    ZT_Sleep(ZT_MillisecondsToInterval(20));
    ZT_Interrupt(waiter);
    ZT_JoinThread(waiter);
    EXPECT_EQ(got.load(), nullptr);
    ZL_DestroyEventQueue(q);
}

TEST(EventQueue, InterruptedSynchronousPosterNeverDestroysAnEventInUse)
{
    // Interrupted while the event is still queued: the poster takes it back.
    {
        ZLEventQueue *q = ZL_CreateEventQueue("queued", nullptr);
        Counters c;
        std::atomic<void *> answer{R(123)};
        std::atomic<ZTErrorCode> error{0};
        ZTThread *poster = zt_test::Start([&] {
            answer = ZL_PostSynchronousEvent(q, NewEvent(&c, nullptr, R(5)));
            error = ZT_GetError();
        });
        ASSERT_TRUE(Eventually([&] { return ZL_EventAvailable(q) != ZT_FALSE; }));
        ZT_Interrupt(poster);
        ZT_JoinThread(poster);
        EXPECT_EQ(answer.load(), nullptr);
        EXPECT_EQ(error.load(), ZT_PENDING_INTERRUPT_ERROR);
        EXPECT_FALSE(ZL_EventAvailable(q));
        EXPECT_EQ(c.handled, 0);
        EXPECT_EQ(c.destroyed, 1);
        ZL_DestroyEventQueue(q);
    }
    // Interrupted while the handler runs: the poster waits for the answer,
    // destroys the event once, and the interrupt stays pending.
    {
        LoopThread loop;
        ASSERT_NO_FATAL_FAILURE(loop.Start());
        Counters c;
        // A handshake that holds the handler open: inHandler tells the test that the handler has
        // started, and the handler then sleeps in a loop until release is set.
        std::atomic<bool> inHandler{false}, release{false};
        std::atomic<void *> answer{nullptr};
        std::atomic<ZTStatus> laterSleep{ZT_SUCCESS};
        ZTThread *poster = zt_test::Start([&] {
            ZLEvent *e = NewEvent(&c, nullptr, R(42));
            reinterpret_cast<TestEvent *>(e)->during = [&] {
                inHandler = true;
                while (!release)
                    ZT_Sleep(ZT_MillisecondsToInterval(1));
            };
            answer = ZL_PostSynchronousEvent(loop.queue, e);
            // Probes for a pending interrupt. If the interrupt survived the post, this ten-second
            // sleep fails at once; if it had been swallowed, the sleep would run its full length
            // and return success.
            laterSleep = ZT_Sleep(ZT_MillisecondsToInterval(10000));
        });
        ASSERT_TRUE(Eventually([&] { return inHandler.load(); }));
        ZT_Interrupt(poster);
        ZT_Sleep(ZT_MillisecondsToInterval(20));
        EXPECT_EQ(c.destroyed, 0);  // still in the handler's hands
        release = true;
        ZT_JoinThread(poster);
        EXPECT_EQ(answer.load(), R(42));
        EXPECT_EQ(laterSleep.load(), ZT_FAILURE);
        EXPECT_EQ(c.handled, 1);
        EXPECT_EQ(c.destroyed, 1);
        loop.Stop();
    }
}

TEST(EventQueue, MainQueueDescriptorIsReadableWhileEventsArePending)
{
    // Holds only while no main queue exists in the process, so a test that creates one has to
    // destroy it.
    EXPECT_EQ(ZL_GetMainEventQueue(), nullptr);
    EXPECT_EQ(ZT_GetEventReceiverWindow(), -1);
    ZL_InitializeEventsLib("main");
    ZLEventQueue *main = ZL_GetMainEventQueue();
    ASSERT_NE(main, nullptr);
    ZL_InitializeEventsLib("again");
    EXPECT_EQ(ZL_GetMainEventQueue(), main);

    int fd = ZL_GetEventQueueSelectFD(main);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(ZT_GetEventReceiverWindow(), fd);
    EXPECT_FALSE(Readable(fd));

    Counters c;
    ZTThread *poster = zt_test::Start([&] {
        for (int i = 0; i < 3; i++)
            ZL_PostEvent(main, NewEvent(&c, nullptr));
    });
    ZT_JoinThread(poster);
    EXPECT_TRUE(Readable(fd));
    EXPECT_FALSE(_md_EventReceiverProc(fd + 1000));
    EXPECT_TRUE(_md_EventReceiverProc(fd));
    EXPECT_EQ(c.handled, 3);
    EXPECT_FALSE(Readable(fd));

    // Every way an event leaves the queue resets the descriptor once the
    // queue is empty, and only then; a post without an event is a wake-up
    // that lasts until the queue is next read.
    void *const gone = R(77);
    // readable and pending agree except after the bare wake-up, where the descriptor is set
    // although there is no event to take.
    struct Step {
        const char *what;
        std::function<void()> act;
        bool readable, pending;
    } steps[] = {
        {"two posted", [&] { for (int i = 0; i < 2; i++) ZL_PostEvent(main, NewEvent(&c, nullptr)); }, true, true},
        {"one taken", [&] { ZL_HandleEvent(ZL_GetEvent(main)); }, true, true},
        {"last taken", [&] { ZL_HandleEvent(ZL_GetEvent(main)); }, false, false},
        {"one posted", [&] { ZL_PostEvent(main, NewEvent(&c, nullptr)); }, true, true},
        {"taken by waiting", [&] { ZL_HandleEvent(ZL_WaitForEvent(main)); }, false, false},
        {"one posted again", [&] { ZL_PostEvent(main, NewEvent(&c, nullptr)); }, true, true},
        {"dequeued", [&] {
             // Takes the event queued by the step before and posts it back, to get a pointer to an
             // event that is in the queue. Dequeuing destroys nothing, so that is done by hand.
             ZLEvent *e = ZL_GetEvent(main);
             ZL_PostEvent(main, e);
             ZL_DequeueEvent(e, main);
             ZL_DestroyEvent(e);
         }, false, false},
        {"owned posted", [&] { ZL_PostEvent(main, NewEvent(&c, gone)); ZL_PostEvent(main, NewEvent(&c, gone)); }, true, true},
        {"revoked", [&] { ZL_RevokeEvents(main, gone); }, false, false},
        {"bare wake-up", [&] { ZL_PostEvent(main, nullptr); }, true, false},
        {"queue read", [&] { EXPECT_EQ(ZL_GetEvent(main), nullptr); }, false, false},
    };
    // Each step starts from the state the previous one left, so the table cannot be reordered.
    for (const Step &step : steps) {
        step.act();
        EXPECT_EQ(Readable(fd), step.readable) << step.what;
        EXPECT_EQ(ZL_EventAvailable(main) == ZT_TRUE, step.pending) << step.what;
    }
    // Three through the descriptor callback, two taken directly and one by waiting. The dequeued
    // event and the two revoked ones were destroyed without running.
    EXPECT_EQ(c.handled, 6);

    // A synchronous post from the main queue's own thread runs at once.
    EXPECT_EQ(ZL_PostSynchronousEvent(main, NewEvent(&c, nullptr, R(8))), R(8));

    ZL_DestroyEventQueue(main);
    EXPECT_EQ(ZL_GetMainEventQueue(), nullptr);
}

// Eight threads post plain and synchronous events while a ninth revokes
// owners; every event is either handled once or revoked, and destroyed
// exactly once; every synchronous post returns its handler's result (or
// null when revoked). Runs on an ordinary queue handled by ZL_EventLoop and
// on the main queue handled by a thread that polls its descriptor.
class EventStress : public ::testing::TestWithParam<bool> {};

TEST_P(EventStress, EveryEventRunsOnceOrIsRevoked)
{
    const bool useMainQueue = GetParam();
    constexpr int kThreads = 8, kPerThread = 400;
    // One tally per event, 8 * 400 = 3200 in all, at index thread * 400 + i, so a lost or repeated
    // event can be named. The vector is never resized because events keep pointers into it.
    std::vector<Counters> counters(kThreads * kPerThread);
    std::vector<std::atomic<int>> wrongAnswers(kThreads);
    std::atomic<ZLEventQueue *> queue{nullptr};
    std::atomic<bool> stop{false};

    ZTThread *handler = zt_test::Start([&] {
        if (!useMainQueue) {
            ZLEventQueue *q = ZL_CreateEventQueue("stress", ZT_GetCurrentThread());
            queue = q;
            ZL_EventLoop(q);
            return;
        }
        ZL_InitializeEventsLib("stress-main");
        ZLEventQueue *q = ZL_GetMainEventQueue();
        queue = q;
        struct pollfd p = {ZL_GetEventQueueSelectFD(q), POLLIN, 0};
        while (!stop) {
            // The 100 ms timeout lets the loop look at stop again even when nothing is posted.
            if (poll(&p, 1, 100) == 1)
                _md_EventReceiverProc(p.fd);
        }
        ZL_ProcessPendingEvents(q);
    });
    ASSERT_NE(handler, nullptr);
    ASSERT_TRUE(Eventually([&] { return queue.load() != nullptr; }));
    ZLEventQueue *q = queue;

    // Owners are (thread, block of 50 events); the revoker revokes some.
    auto ownerOf = [](int thread, int i) { return R(1 + thread * 1000 + i / 50); };
    std::atomic<int> postersDone{0};
    ZTThread *revoker = zt_test::Start([&] {
        unsigned seed = 1;
        while (postersDone < kThreads) {
            // The fixed seed gives the same sequence of owners in each run, and unsigned overflow
            // simply wraps. Thread 2 with block 3 gives i = 150 and owner R(1 + 2000 + 3) =
            // R(2004), the tag shared by that thread's events 150 to 199.
            seed = seed * 1103515245 + 12345;
            int thread = (seed >> 8) % kThreads, block = (seed >> 16) % (kPerThread / 50);
            ZL_RevokeEvents(q, ownerOf(thread, block * 50));
            ZT_Sleep(ZT_INTERVAL_NO_WAIT);
        }
    });
    zt_test::RunThreads(kThreads, [&](int t) {
        for (int i = 0; i < kPerThread; i++) {
            Counters *c = &counters[t * kPerThread + i];
            // The added 1 keeps every result non-null, so a null answer can mean only that the
            // event was revoked.
            void *result = R(t * kPerThread + i + 1);
            ZLEvent *e = NewEvent(c, ownerOf(t, i), result);
            if (i % 25 == 0)  // a slow handler now and then lets the queue fill up
                reinterpret_cast<TestEvent *>(e)->during = [] { ZT_Sleep(ZT_MillisecondsToInterval(1)); };
            if (i % 5 == 0) {
                // The event is already destroyed when this returns, but c points into counters and
                // can still be read to decide which answer was due.
                void *answer = ZL_PostSynchronousEvent(q, e);
                if (answer != (c->handled ? result : nullptr))
                    wrongAnswers[t]++;
            } else if (ZL_PostEvent(q, e) != ZT_SUCCESS) {
                wrongAnswers[t]++;
            }
        }
        postersDone++;
    });
    ZT_JoinThread(revoker);

    // Let the handler drain the queue, then stop it.
    ASSERT_TRUE(Eventually([&] { return !ZL_EventAvailable(q); }));
    // stop is set before the empty wake-up is posted, so the loop sees it as soon as poll returns.
    // The other handler sits in ZL_EventLoop and is ended by an interrupt.
    if (useMainQueue) {
        stop = true;
        ZL_PostEvent(q, nullptr);
    } else {
        ZT_Interrupt(handler);
    }
    // An empty queue does not mean that the last handler has returned, so the tallies are read
    // only after this join.
    ZT_JoinThread(handler);

    int handled = 0, revoked = 0;
    for (size_t i = 0; i < counters.size(); i++) {
        ASSERT_EQ(counters[i].destroyed, 1) << "event " << i;
        ASSERT_LE(counters[i].handled, 1) << "event " << i;
        (counters[i].handled ? handled : revoked)++;
    }
    EXPECT_EQ(handled + revoked, kThreads * kPerThread);
    for (auto &w : wrongAnswers)
        EXPECT_EQ(w.load(), 0);
    ZL_DestroyEventQueue(q);
}

INSTANTIATE_TEST_SUITE_P(Queues, EventStress, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "MainQueuePolled" : "EventLoop"; });

}  // namespace
