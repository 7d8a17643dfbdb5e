// Wait groups: outcomes of a receive wait, the poller role passed between
// threads, cancellation, interrupts, enumeration while the table grows, and
// an echo service over one group.
#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <vector>

#include "io/socket_support.h"
#include "io/waitgroup_internal.h"

namespace {

using namespace sock_test;

// A socket pair whose far end the test writes to, and a receive wait on the
// near end with its own buffer.
struct Conn {
    ZTFileDesc *pair[2] = {nullptr, nullptr};
    char buf[120] = {};
    ZTRecvWait wait = {};

    explicit Conn(ZTIntervalTime timeout = ZT_INTERVAL_NO_TIMEOUT)
    {
        EXPECT_EQ(ZT_NewTCPSocketPair(pair), ZT_SUCCESS);
        wait.fd = pair[0];
        wait.timeout = timeout;
        wait.buffer.start = buf;
        wait.buffer.length = sizeof buf;
    }
    ~Conn()
    {
        for (ZTFileDesc *fd : pair)
            if (fd)
                ZT_Close(fd);
    }
    Conn(const Conn &) = delete;
    Conn &operator=(const Conn &) = delete;
};

// Blocks until cond holds under the group's lock (a few seconds at most).
template <typename Cond>
bool WaitUntil(ZTWaitGroup *g, Cond cond)
{
    for (int i = 0; i < 500; i++) {
        ZT_Lock(g->ml);
        bool done = cond(g);
        ZT_Unlock(g->ml);
        if (done)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A ZTFileDesc address for table tests that never poll: the table only uses
// the pointer.
ZTFileDesc *FakeFd(std::vector<char> &store, size_t i)
{
    return reinterpret_cast<ZTFileDesc *>(&store[i * 16]);
}

// --- outcomes -----------------------------------------------------------------------------

TEST(WaitGroup, EachOutcomeWithItsErrorAndData)
{
    ZTWaitGroup *g = ZT_CreateWaitGroup(1);
    ASSERT_NE(g, nullptr);

    {  // data: received into the buffer
        Conn c;
        ASSERT_EQ(ZT_AddWaitFileDesc(g, &c.wait), ZT_SUCCESS);
        EXPECT_EQ(c.wait.outcome, ZT_MW_PENDING);
        ASSERT_EQ(ZT_Send(c.pair[1], "0123456789", 10, 0, Ms(1000)), 10);
        ZTRecvWait *got = ZT_WaitRecvReady(g);
        ASSERT_EQ(got, &c.wait);
        EXPECT_EQ(got->outcome, ZT_MW_SUCCESS);
        EXPECT_EQ(got->bytesRecv, 10);
        EXPECT_EQ(std::string(c.buf, 10), "0123456789");
    }
    {  // no data: times out, measured with generous bounds
        Conn c(Ms(300));
        ASSERT_EQ(ZT_AddWaitFileDesc(g, &c.wait), ZT_SUCCESS);
        auto start = Clock::now();
        ZTRecvWait *got = ZT_WaitRecvReady(g);
        long ms = ElapsedMs(start);
        ASSERT_EQ(got, &c.wait);
        EXPECT_EQ(got->outcome, ZT_MW_TIMEOUT);
        EXPECT_EQ(ZT_GetError(), ZT_IO_TIMEOUT_ERROR);
        EXPECT_GE(ms, 150);
        EXPECT_LT(ms, 3000);
    }
    {  // a socket that was never connected waits for its time-out too
        ZTRecvWait w = {};
        w.fd = ZT_NewTCPSocket();
        w.timeout = Ms(300);
        ASSERT_EQ(ZT_AddWaitFileDesc(g, &w), ZT_SUCCESS);
        auto start = Clock::now();
        ZTRecvWait *got = ZT_WaitRecvReady(g);
        EXPECT_GE(ElapsedMs(start), 150);
        ASSERT_EQ(got, &w);
        EXPECT_EQ(got->outcome, ZT_MW_TIMEOUT);
        ZT_Close(w.fd);
    }
    {  // cancelled by another thread while this one polls
        Conn c;
        ASSERT_EQ(ZT_AddWaitFileDesc(g, &c.wait), ZT_SUCCESS);
        ZTThread *t = Start([&] {
            ASSERT_TRUE(WaitUntil(g, [](ZTWaitGroup *w) { return w->poller != nullptr; }));
            EXPECT_EQ(ZT_CancelWaitFileDesc(g, &c.wait), ZT_SUCCESS);
        });
        ZTRecvWait *got = ZT_WaitRecvReady(g);
        ZT_JoinThread(t);
        ASSERT_EQ(got, &c.wait);
        EXPECT_EQ(got->outcome, ZT_MW_INTERRUPT);
        EXPECT_EQ(ZT_GetError(), ZT_PENDING_INTERRUPT_ERROR);
    }
    {  // the peer closes: ready, and the receive reports the end of stream
        Conn c;
        ASSERT_EQ(ZT_AddWaitFileDesc(g, &c.wait), ZT_SUCCESS);
        ZT_Close(c.pair[1]);
        c.pair[1] = nullptr;
        ZTRecvWait *got = ZT_WaitRecvReady(g);
        ASSERT_EQ(got, &c.wait);
        EXPECT_EQ(got->outcome, ZT_MW_SUCCESS);
        EXPECT_EQ(got->bytesRecv, 0);
    }
    EXPECT_EQ(ZT_DestroyWaitGroup(g), ZT_SUCCESS);
}

TEST(WaitGroup, CallerErrorsAndGroupCancellation)
{
    ZTWaitGroup *g = ZT_CreateWaitGroup(0);
    ASSERT_NE(g, nullptr);
    Conn a, b, c, stranger;
    ASSERT_EQ(ZT_AddWaitFileDesc(g, &a.wait), ZT_SUCCESS);
    EXPECT_EQ(ZT_AddWaitFileDesc(g, &a.wait), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);
    EXPECT_EQ(ZT_CancelWaitFileDesc(g, &stranger.wait), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);
    ASSERT_EQ(ZT_AddWaitFileDesc(g, &b.wait), ZT_SUCCESS);
    ASSERT_EQ(ZT_AddWaitFileDesc(g, &c.wait), ZT_SUCCESS);

    // Cancelling a finished descriptor again changes nothing; adding it
    // again before it is handed back is refused.
    ASSERT_EQ(ZT_CancelWaitFileDesc(g, &a.wait), ZT_SUCCESS);
    EXPECT_EQ(ZT_CancelWaitFileDesc(g, &a.wait), ZT_SUCCESS);
    EXPECT_EQ(ZT_AddWaitFileDesc(g, &a.wait), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);
    EXPECT_EQ(ZT_DestroyWaitGroup(g), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_STATE_ERROR);

    std::set<ZTRecvWait *> back;
    for (ZTRecvWait *w; (w = ZT_CancelWaitGroup(g)) != nullptr;) {
        EXPECT_EQ(w->outcome, ZT_MW_INTERRUPT);
        EXPECT_EQ(w->internal.next, &w->internal);
        back.insert(w);
    }
    EXPECT_EQ(ZT_GetError(), ZT_GROUP_EMPTY_ERROR);
    EXPECT_EQ(back, (std::set<ZTRecvWait *>{&a.wait, &b.wait, &c.wait}));

    // A stopped group refuses work but can be destroyed.
    EXPECT_EQ(ZT_WaitRecvReady(g), nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_STATE_ERROR);
    EXPECT_EQ(ZT_AddWaitFileDesc(g, &a.wait), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_STATE_ERROR);
    EXPECT_EQ(a.wait.outcome, ZT_MW_INTERRUPT);
    EXPECT_EQ(ZT_CancelWaitFileDesc(g, &a.wait), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_STATE_ERROR);
    EXPECT_EQ(ZT_DestroyWaitGroup(g), ZT_SUCCESS);
}

TEST(WaitGroup, DefaultGroupIsMadeByAddAndWait)
{
    EXPECT_EQ(ZT_CancelWaitGroup(nullptr), nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);
    Conn c;
    ASSERT_EQ(ZT_AddWaitFileDesc(nullptr, &c.wait), ZT_SUCCESS);
    ASSERT_EQ(ZT_Send(c.pair[1], "x", 1, 0, Ms(1000)), 1);
    EXPECT_EQ(ZT_WaitRecvReady(nullptr), &c.wait);
    EXPECT_EQ(ZT_DestroyWaitGroup(nullptr), ZT_SUCCESS);
    EXPECT_EQ(ZT_DestroyWaitGroup(nullptr), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);
}

// --- interrupts and the poller role -----------------------------------------------------

// Two threads wait; whichever is interrupted (the poller or the sleeper)
// returns null with the interrupt, and the other still serves the group.
TEST(WaitGroup, InterruptedPollerOrSleeperLeavesAndTheOtherServes)
{
    for (bool hitPoller : {true, false}) {
        SCOPED_TRACE(hitPoller ? "poller" : "sleeper");
        ZTWaitGroup *g = ZT_CreateWaitGroup(1);
        Conn c;
        ASSERT_EQ(ZT_AddWaitFileDesc(g, &c.wait), ZT_SUCCESS);
        std::atomic<ZTRecvWait *> results[2] = {{nullptr}, {nullptr}};
        ZTErrorCode errors[2] = {0, 0};
        std::atomic<int> done{0};
        ZTThread *t[2];
        for (int i = 0; i < 2; i++) {
            t[i] = Start([&, i] {
                results[i] = ZT_WaitRecvReady(g);
                errors[i] = ZT_GetError();
                done++;
            });
            ASSERT_NE(t[i], nullptr);
        }
        ASSERT_TRUE(WaitUntil(g, [](ZTWaitGroup *w) {
            return w->waiting_threads == 2 && w->poller != nullptr;
        }));
        ZT_Lock(g->ml);
        ZTThread *poller = g->poller;
        ZT_Unlock(g->ml);
        int victim = (t[0] == poller) == hitPoller ? 0 : 1;
        auto start = Clock::now();
        ASSERT_EQ(ZT_Interrupt(t[victim]), ZT_SUCCESS);
        while (done == 0 && ElapsedMs(start) < 5000)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_LT(ElapsedMs(start), 2000);
        EXPECT_EQ(results[victim].load(), nullptr);
        EXPECT_EQ(errors[victim], ZT_PENDING_INTERRUPT_ERROR);

        // The survivor becomes (or stays) the poller and gets the data.
        ASSERT_EQ(ZT_Send(c.pair[1], "hello", 5, 0, Ms(1000)), 5);
        ZT_JoinThread(t[0]);
        ZT_JoinThread(t[1]);
        EXPECT_EQ(results[1 - victim].load(), &c.wait);
        EXPECT_EQ(c.wait.bytesRecv, 5);
        EXPECT_EQ(ZT_DestroyWaitGroup(g), ZT_SUCCESS);
    }
}

// A lone poller asleep in an empty group wakes for an interrupt, and a
// descriptor added while it sleeps is served without delay.
TEST(WaitGroup, LonePollerInAnEmptyGroup)
{
    ZTWaitGroup *g = ZT_CreateWaitGroup(1);
    ZTRecvWait sentinel = {};
    ZTRecvWait *got = &sentinel;
    ZTErrorCode error = 0;
    ZTThread *t = Start([&] {
        got = ZT_WaitRecvReady(g);
        error = ZT_GetError();
    });
    ASSERT_TRUE(WaitUntil(g, [](ZTWaitGroup *w) { return w->poller != nullptr; }));
    ASSERT_EQ(ZT_Interrupt(t), ZT_SUCCESS);
    ASSERT_EQ(ZT_JoinThread(t), ZT_SUCCESS);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(error, ZT_PENDING_INTERRUPT_ERROR);

    Conn c;
    t = Start([&] { got = ZT_WaitRecvReady(g); });
    ASSERT_TRUE(WaitUntil(g, [](ZTWaitGroup *w) { return w->poller != nullptr; }));
    ASSERT_EQ(ZT_Send(c.pair[1], "abc", 3, 0, Ms(1000)), 3);
    ASSERT_EQ(ZT_AddWaitFileDesc(g, &c.wait), ZT_SUCCESS);
    ASSERT_EQ(ZT_JoinThread(t), ZT_SUCCESS);
    EXPECT_EQ(got, &c.wait);
    EXPECT_EQ(c.wait.bytesRecv, 3);
    EXPECT_EQ(ZT_DestroyWaitGroup(g), ZT_SUCCESS);
}

// Cancelling the group while threads wait makes all of them return null
// with ZT_INVALID_STATE_ERROR, including the poller inside its poll.
TEST(WaitGroup, CancelWhileThreadsWaitStopsThemAll)
{
    ZTWaitGroup *g = ZT_CreateWaitGroup(1);
    Conn c;
    ASSERT_EQ(ZT_AddWaitFileDesc(g, &c.wait), ZT_SUCCESS);
    constexpr int kThreads = 4;
    std::atomic<int> stopped{0};
    std::vector<ZTThread *> threads;
    for (int i = 0; i < kThreads; i++)
        threads.push_back(Start([&] {
            if (!ZT_WaitRecvReady(g) && ZT_GetError() == ZT_INVALID_STATE_ERROR)
                stopped++;
        }));
    ASSERT_TRUE(WaitUntil(g, [](ZTWaitGroup *w) { return w->waiting_threads == kThreads; }));
    EXPECT_EQ(ZT_CancelWaitGroup(g), &c.wait);
    EXPECT_EQ(c.wait.outcome, ZT_MW_INTERRUPT);
    EXPECT_EQ(ZT_CancelWaitGroup(g), nullptr);
    for (ZTThread *t : threads)
        ZT_JoinThread(t);
    EXPECT_EQ(stopped, kThreads);
    EXPECT_EQ(ZT_DestroyWaitGroup(g), ZT_SUCCESS);
}

// --- the table ---------------------------------------------------------------------------

TEST(WaitGroup, TableGrowsAndEnumerationRestartsAfterARebuild)
{
    ZTWaitGroup *g = ZT_CreateWaitGroup(1);
    constexpr size_t kCount = 400;
    std::vector<char> store(kCount * 16);
    std::vector<ZTRecvWait> waits(kCount);
    for (size_t i = 0; i < kCount; i++)
        waits[i].fd = FakeFd(store, i);

    // Few enough that the first table holds them without a growth.
    constexpr size_t kFirst = 20;
    for (size_t i = 0; i < kFirst; i++)
        ASSERT_EQ(ZT_AddWaitFileDesc(g, &waits[i]), ZT_SUCCESS);
    EXPECT_EQ(g->waiter.length, 59);
    ZTMWaitEnumerator *e = ZT_CreateMWaitEnumerator(g);
    ASSERT_NE(e, nullptr);
    ZTRecvWait *w = ZT_EnumerateWaitGroup(e, nullptr);
    ASSERT_NE(w, nullptr);
    w = ZT_EnumerateWaitGroup(e, w);

    // Another thread may not continue this enumeration.
    ZTThread *t = Start([&] {
        EXPECT_EQ(ZT_EnumerateWaitGroup(e, w), nullptr);
        EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);
    });
    ZT_JoinThread(t);

    const ZTUint32 stamp = g->p_timestamp;
    for (size_t i = kFirst; i < kCount; i++)
        ASSERT_EQ(ZT_AddWaitFileDesc(g, &waits[i]), ZT_SUCCESS);
    EXPECT_GE(g->waiter.length, 521);
    EXPECT_GT(g->p_timestamp, stamp);
    EXPECT_EQ(g->waiter.count, kCount);
    EXPECT_NE(std::find(std::begin(_zt_mwTableSizes), std::end(_zt_mwTableSizes), g->waiter.length),
              std::end(_zt_mwTableSizes));

    // The enumeration begun before the growth starts again and lists every
    // descriptor exactly once.
    std::multiset<ZTRecvWait *> seen;
    for (w = ZT_EnumerateWaitGroup(e, w); w; w = ZT_EnumerateWaitGroup(e, w))
        seen.insert(w);
    EXPECT_EQ(seen.size(), kCount);
    EXPECT_EQ(std::set<ZTRecvWait *>(seen.begin(), seen.end()).size(), kCount);

    // Cancelled descriptors are no longer listed.
    for (size_t i = 0; i < kCount; i += 2)
        ASSERT_EQ(ZT_CancelWaitFileDesc(g, &waits[i]), ZT_SUCCESS);
    size_t listed = 0;
    for (w = ZT_EnumerateWaitGroup(e, nullptr); w; w = ZT_EnumerateWaitGroup(e, w)) {
        EXPECT_EQ((w - waits.data()) % 2, 1);
        listed++;
    }
    EXPECT_EQ(listed, kCount / 2);

    EXPECT_EQ(ZT_DestroyMWaitEnumerator(e), ZT_SUCCESS);
    EXPECT_EQ(ZT_DestroyMWaitEnumerator(nullptr), ZT_FAILURE);
    EXPECT_EQ(ZT_EnumerateWaitGroup(nullptr, nullptr), nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);
    while (ZT_CancelWaitGroup(g))
        ;
    EXPECT_EQ(ZT_DestroyWaitGroup(g), ZT_SUCCESS);
}

// One thread enumerates over and over while others add and cancel: every
// listed descriptor is one of the group's.
TEST(WaitGroup, EnumerationWhileTheGroupChanges)
{
    ZTWaitGroup *g = ZT_CreateWaitGroup(1);
    // Three rounds of add-then-cancel, each with its own records: a
    // cancelled record stays the group's until it is handed back.
    constexpr size_t kPerRound = 600;
    constexpr size_t kCount = 3 * kPerRound;
    std::vector<char> store(kCount * 16);
    std::vector<ZTRecvWait> waits(kCount);
    for (size_t i = 0; i < kCount; i++)
        waits[i].fd = FakeFd(store, i);
    std::atomic<bool> stop{false};
    bool strangers = false;
    ZTThread *enumerator = Start([&] {
        ZTMWaitEnumerator *e = ZT_CreateMWaitEnumerator(g);
        while (!stop) {
            for (ZTRecvWait *w = ZT_EnumerateWaitGroup(e, nullptr); w;
                 w = ZT_EnumerateWaitGroup(e, w)) {
                if (w < waits.data() || w >= waits.data() + kCount)
                    strangers = true;
            }
        }
        ZT_DestroyMWaitEnumerator(e);
    });
    std::vector<ZTThread *> changers;
    for (size_t part = 0; part < 2; part++)
        changers.push_back(Start([&, part] {
            for (size_t round = 0; round < 3; round++) {
                const size_t first = round * kPerRound;
                for (size_t i = first + part; i < first + kPerRound; i += 2)
                    EXPECT_EQ(ZT_AddWaitFileDesc(g, &waits[i]), ZT_SUCCESS);
                for (size_t i = first + part; i < first + kPerRound; i += 2)
                    EXPECT_EQ(ZT_CancelWaitFileDesc(g, &waits[i]), ZT_SUCCESS);
            }
        }));
    for (ZTThread *t : changers)
        ZT_JoinThread(t);
    stop = true;
    ZT_JoinThread(enumerator);
    EXPECT_FALSE(strangers);
    size_t back = 0;
    while (ZT_CancelWaitGroup(g))
        back++;
    EXPECT_EQ(back, kCount);
    EXPECT_EQ(ZT_DestroyWaitGroup(g), ZT_SUCCESS);
}

// --- many threads, many sockets ---------------------------------------------------------

// Server threads serve connections through one group: every message they
// take is echoed and the descriptor added again; the end of a stream closes
// the connection. Client threads check every byte of the echoes.
void EchoThroughOneGroup(int servers, int clients, int connections, int rounds)
{
    ASSERT_TRUE(RaiseFileLimit(static_cast<rlim_t>(connections) * 2 + 256));
    ZTWaitGroup *g = ZT_CreateWaitGroup(1);
    ASSERT_NE(g, nullptr);
    std::vector<std::unique_ptr<Conn>> conns;
    for (int i = 0; i < connections; i++) {
        conns.push_back(std::make_unique<Conn>());
        ASSERT_EQ(ZT_AddWaitFileDesc(g, &conns.back()->wait), ZT_SUCCESS);
    }

    std::atomic<int> closed{0};
    std::atomic<long> echoed{0};
    std::atomic<int> faults{0};
    std::vector<ZTThread *> serverThreads;
    for (int s = 0; s < servers; s++)
        serverThreads.push_back(Start([&] {
            for (;;) {
                ZTRecvWait *w = ZT_WaitRecvReady(g);
                if (!w) {
                    if (ZT_GetError() != ZT_PENDING_INTERRUPT_ERROR)
                        faults++;
                    return;
                }
                if (w->outcome != ZT_MW_SUCCESS) {
                    faults++;
                    continue;
                }
                if (w->bytesRecv == 0) {
                    closed++;
                    continue;
                }
                if (ZT_Send(w->fd, w->buffer.start, w->bytesRecv, 0, Ms(10000)) != w->bytesRecv)
                    faults++;
                echoed += w->bytesRecv;
                w->timeout = ZT_INTERVAL_NO_TIMEOUT;
                if (ZT_AddWaitFileDesc(g, w) != ZT_SUCCESS)
                    faults++;
            }
        }));

    // Each client owns every clients-th connection and, per round, sends a
    // message on each of them before reading the echoes back.
    std::vector<ZTThread *> clientThreads;
    for (int c = 0; c < clients; c++)
        clientThreads.push_back(Start([&, c] {
            char out[200], in[200];
            for (int r = 0; r < rounds; r++) {
                for (int i = c; i < connections; i += clients) {
                    size_t len = 1 + static_cast<size_t>(i * 31 + r * 17) % sizeof out;
                    for (size_t k = 0; k < len; k++)
                        out[k] = PatternByte(k + static_cast<size_t>(i * 1000 + r));
                    if (ZT_Send(conns[i]->pair[1], out, static_cast<ZTInt32>(len), 0, Ms(10000)) !=
                        static_cast<ZTInt32>(len))
                        faults++;
                }
                for (int i = c; i < connections; i += clients) {
                    size_t len = 1 + static_cast<size_t>(i * 31 + r * 17) % sizeof out;
                    size_t have = 0;
                    while (have < len) {
                        ZTInt32 got = ZT_Recv(conns[i]->pair[1], in + have,
                                              static_cast<ZTInt32>(len - have), 0, Ms(10000));
                        if (got <= 0) {
                            faults++;
                            return;
                        }
                        have += static_cast<size_t>(got);
                    }
                    for (size_t k = 0; k < len; k++)
                        if (in[k] != PatternByte(k + static_cast<size_t>(i * 1000 + r)))
                            faults++;
                }
            }
            for (int i = c; i < connections; i += clients) {
                ZT_Close(conns[i]->pair[1]);
                conns[i]->pair[1] = nullptr;
            }
        }));
    for (ZTThread *t : clientThreads)
        ZT_JoinThread(t);
    for (int i = 0; i < 1000 && closed < connections; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(closed.load(), connections);
    for (ZTThread *t : serverThreads)
        ZT_Interrupt(t);
    for (ZTThread *t : serverThreads)
        ZT_JoinThread(t);
    EXPECT_EQ(faults.load(), 0);
    long expected = 0;
    for (int i = 0; i < connections; i++)
        for (int r = 0; r < rounds; r++)
            expected += 1 + (i * 31 + r * 17) % 200;
    EXPECT_EQ(echoed.load(), expected);
    EXPECT_EQ(ZT_CancelWaitGroup(g), nullptr);
    EXPECT_EQ(ZT_DestroyWaitGroup(g), ZT_SUCCESS);
}

TEST(WaitGroup, SeveralThreadsServeManySocketPairs) { EchoThroughOneGroup(4, 2, 64, 5); }

TEST(WaitGroup, StressEightServersFiveHundredConnections) { EchoThroughOneGroup(8, 4, 500, 6); }

}  // namespace
