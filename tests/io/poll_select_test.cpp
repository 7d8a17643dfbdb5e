// The obsolete ZT_Select and its descriptor sets, and pollable events.
#include <atomic>
#include <memory>
#include <vector>

#include "io/socket_support.h"

namespace {

using namespace sock_test;

// Socket pairs closed at the end of the test.
class Pairs {
public:
    // Ends with the same index in a and b are connected: a byte written to b[i] makes a[i]
    // readable.
    explicit Pairs(int n)
    {
        for (int i = 0; i < n; i++) {
            ZTFileDesc *pair[2];
            EXPECT_EQ(ZT_NewTCPSocketPair(pair), ZT_SUCCESS);
            a.push_back(pair[0]);
            b.push_back(pair[1]);
        }
    }
    // Closes both ends, so a test must not close a descriptor it takes from here.
    ~Pairs()
    {
        for (ZTFileDesc *fd : a)
            ZT_Close(fd);
        for (ZTFileDesc *fd : b)
            ZT_Close(fd);
    }
    std::vector<ZTFileDesc *> a, b;
};

std::unique_ptr<ZT_fd_set> NewSet()
{
    auto set = std::make_unique<ZT_fd_set>();
    ZT_FD_ZERO(set.get());
    return set;
}

TEST(FdSet, Operations)
{
    auto set = NewSet();
    // Made-up pointers will do because the set operations compare and store them without following
    // them. Such a set must not be given to ZT_Select.
    ZTFileDesc *x = reinterpret_cast<ZTFileDesc *>(0x10);
    ZTFileDesc *y = reinterpret_cast<ZTFileDesc *>(0x20);
    ZT_FD_SET(x, set.get());
    ZT_FD_SET(y, set.get());
    ZT_FD_SET(x, set.get());
    // Adding x twice keeps both entries, so the set holds x, y, x. Clearing x once leaves y, x,
    // and x is still a member.
    EXPECT_EQ(set->hsize, 3u);
    EXPECT_EQ(ZT_FD_ISSET(y, set.get()), 1);
    // Clearing removes the first occurrence and moves the rest down.
    ZT_FD_CLR(x, set.get());
    ASSERT_EQ(set->hsize, 2u);
    EXPECT_EQ(set->harray[0], y);
    EXPECT_EQ(set->harray[1], x);
    ZT_FD_CLR(y, set.get());
    EXPECT_EQ(ZT_FD_ISSET(y, set.get()), 0);
    EXPECT_EQ(ZT_FD_ISSET(x, set.get()), 1);

    ZT_FD_NSET(7, set.get());
    ZT_FD_NSET(9, set.get());
    EXPECT_EQ(ZT_FD_NISSET(9, set.get()), 1);
    ZT_FD_NCLR(7, set.get());
    EXPECT_EQ(ZT_FD_NISSET(7, set.get()), 0);
    // Native descriptors have an array and a count of their own; with 7 removed, 9 moves down to
    // the first slot.
    EXPECT_EQ(set->narray[0], 9);
    ZT_FD_ZERO(set.get());
    EXPECT_EQ(set->hsize + set->nsize, 0u);
}

TEST(Select, ReadySocketStaysAndTheOtherSetsEmpty)
{
    Pairs p(2);
    ASSERT_EQ(ZT_Write(p.b[0], "r", 1), 1);
    auto rd = NewSet(), wr = NewSet();
    ZT_FD_SET(p.a[0], rd.get());
    ZT_FD_SET(p.a[1], rd.get());
    // On return the sets hold just what is ready, so the idle second socket has been taken out of
    // rd.
    EXPECT_EQ(ZT_Select(0, rd.get(), wr.get(), nullptr, ZT_SecondsToInterval(5)), 1);
    EXPECT_EQ(rd->hsize, 1u);
    EXPECT_EQ(ZT_FD_ISSET(p.a[0], rd.get()), 1);
    EXPECT_EQ(wr->hsize, 0u);
}

// One poll element per distinct descriptor, whatever sets it is in; more
// descriptors than any fixed list would hold.
TEST(Select, ManyDescriptorsSeveralSets)
{
    Pairs p(40);
    auto rd = NewSet(), wr = NewSet(), ex = NewSet();
    for (int i = 0; i < 40; i++) {
        ZT_FD_SET(p.a[i], rd.get());
        ZT_FD_SET(p.a[i], ex.get());
        // Picks the indexes 0, 4, ... 36, ten in all.
        if (i % 4 == 0)
            ZT_FD_SET(p.a[i], wr.get());  // idle sockets are writable
    }
    // None of these is a multiple of 4, so no descriptor is ready in two sets and the total is 10
    // + 3 = 13.
    for (int i : {3, 17, 39})
        ASSERT_EQ(ZT_Write(p.b[i], "r", 1), 1);
    // Ready: the 10 writable ones and the 3 readable ones, 3 is not in wr.
    EXPECT_EQ(ZT_Select(0, rd.get(), wr.get(), ex.get(), ZT_SecondsToInterval(5)), 13);
    EXPECT_EQ(rd->hsize, 3u);
    for (int i : {3, 17, 39})
        EXPECT_EQ(ZT_FD_ISSET(p.a[i], rd.get()), 1);
    EXPECT_EQ(wr->hsize, 10u);
    EXPECT_EQ(ex->hsize, 0u);
}

TEST(Select, TimeOutLeavesTheSets)
{
    Pairs p(1);
    auto rd = NewSet();
    ZT_FD_SET(p.a[0], rd.get());
    auto start = Clock::now();
    EXPECT_EQ(ZT_Select(0, rd.get(), nullptr, nullptr, Ms(300)), 0);
    // The 20 ms below the requested 300 allow for timer granularity.
    EXPECT_GE(ElapsedMs(start), 280);
    // After a time-out a descriptor still in its set does not mean that it is ready; the result 0
    // has to be checked first.
    EXPECT_EQ(rd->hsize, 1u);

    // Only empty sets: a sleep.
    auto empty = NewSet();
    start = Clock::now();
    EXPECT_EQ(ZT_Select(0, empty.get(), nullptr, empty.get(), Ms(300)), 0);
    EXPECT_GE(ElapsedMs(start), 280);
}

TEST(Select, BadDescriptorFailsTheCall)
{
    Pairs p(1);
    ZTFileDesc *victim = ZT_NewTCPSocket();
    ZTPollDesc warmUp = {p.a[0], ZT_POLL_READ, 0};
    // Has to run before the close below: a descriptor created after it could be given the victim's
    // number, and the bad descriptor would look valid again.
    ZT_Poll(&warmUp, 1, ZT_INTERVAL_NO_WAIT);  // the wake descriptor exists
    close(ZT_FileDesc2NativeHandle(victim));
    auto rd = NewSet();
    ZT_FD_SET(p.a[0], rd.get());
    ZT_FD_SET(victim, rd.get());
    // No time limit is given, so the call has to notice the bad descriptor at once instead of
    // waiting for the idle socket.
    EXPECT_EQ(ZT_Select(0, rd.get(), nullptr, nullptr, ZT_INTERVAL_NO_TIMEOUT), -1);
    EXPECT_EQ(ZT_GetError(), ZT_BAD_DESCRIPTOR_ERROR);
    // The number is already closed and may since belong to something else, so the handle is
    // detached before ZT_Close could close it again.
    ZT_ChangeFileDescNativeHandle(victim, -1);
    ZT_Close(victim);
}

// --- pollable events -----------------------------------------------------------------------

TEST(PollableEvent, SetsAreConsumedByOneWait)
{
    ZTFileDesc *event = ZT_NewPollableEvent();
    ASSERT_NE(event, nullptr);
    ZTPollDesc pd = {event, ZT_POLL_READ, 0};
    EXPECT_EQ(ZT_Poll(&pd, 1, ZT_INTERVAL_NO_WAIT), 0);
    // Three sets before a wait count as one: a single wait uses them up and the poll after it
    // finds nothing.
    for (int i = 0; i < 3; i++)
        ASSERT_EQ(ZT_SetPollableEvent(event), ZT_SUCCESS);
    EXPECT_EQ(ZT_Poll(&pd, 1, ZT_SecondsToInterval(5)), 1);
    EXPECT_EQ(pd.out_flags, ZT_POLL_READ);
    EXPECT_EQ(ZT_WaitForPollableEvent(event), ZT_SUCCESS);
    EXPECT_EQ(ZT_Poll(&pd, 1, Ms(100)), 0);
    EXPECT_EQ(ZT_DestroyPollableEvent(event), ZT_SUCCESS);
}

TEST(PollableEvent, AnotherThreadWakesAPollerAndAWaiter)
{
    ZTFileDesc *event = ZT_NewPollableEvent();
    ASSERT_NE(event, nullptr);
    // Starts at a value that ZT_Poll cannot return for one element, so the loop below can tell
    // that the poll has finished.
    std::atomic<ZTInt32> polled{-5};
    ZTThread *t = Start([&] {
        ZTPollDesc pd = {event, ZT_POLL_READ, 0};
        polled = ZT_Poll(&pd, 1, ZT_SecondsToInterval(20));
        // Polling reported the event but did not consume it, so this wait returns at once and the
        // next one blocks.
        EXPECT_EQ(ZT_WaitForPollableEvent(event), ZT_SUCCESS);
        // A wait with nothing set blocks until interrupted.
        EXPECT_EQ(ZT_WaitForPollableEvent(event), ZT_FAILURE);
        EXPECT_EQ(ZT_GetError(), ZT_PENDING_INTERRUPT_ERROR);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto start = Clock::now();
    ASSERT_EQ(ZT_SetPollableEvent(event), ZT_SUCCESS);
    while (polled.load() == -5 && ElapsedMs(start) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Far below the poll's own limit of 20 seconds, so a pass means that the event woke it.
    EXPECT_LT(ElapsedMs(start), 2000);
    EXPECT_EQ(polled.load(), 1);
    // Lets the thread get to its second wait, which nothing but the interrupt ends. The event is
    // destroyed after the join, when the thread can no longer use it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ZT_Interrupt(t);
    ASSERT_EQ(ZT_JoinThread(t), ZT_SUCCESS);
    EXPECT_EQ(ZT_DestroyPollableEvent(event), ZT_SUCCESS);
}

}  // namespace
