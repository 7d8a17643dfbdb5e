// ZT_Poll: time-outs, readiness from the platform and from layers, invalid
// descriptors, interrupts, and thousands of descriptors at once.
#include <atomic>
#include <vector>

#include "io/socket_support.h"

namespace {

using namespace sock_test;

TEST(Poll, NothingToPollSleepsTheTimeOut)
{
    auto start = Clock::now();
    EXPECT_EQ(ZT_Poll(nullptr, 0, ZT_SecondsToInterval(1)), 0);
    EXPECT_GE(ElapsedMs(start), 950);
    EXPECT_LT(ElapsedMs(start), 4000);
}

TEST(Poll, ListenerTimesOutThenReportsAClient)
{
    uint16_t port = 0;
    ZTFileDesc *listener = ListenOn(&port);
    ASSERT_NE(listener, nullptr);
    ZTPollDesc pd = {listener, ZT_POLL_READ, 0x7F};
    auto start = Clock::now();
    EXPECT_EQ(ZT_Poll(&pd, 1, ZT_SecondsToInterval(1)), 0);
    EXPECT_GE(ElapsedMs(start), 950);
    EXPECT_EQ(pd.out_flags, 0) << "a time-out leaves no marks behind";

    Peer peer = Peer::Connecting(port, [](int, const PeerLink &link) {
        link.hear();
        return 0;
    });
    EXPECT_EQ(ZT_Poll(&pd, 1, ZT_SecondsToInterval(10)), 1);
    EXPECT_EQ(pd.out_flags, ZT_POLL_READ);
    peer.tell(0);
    EXPECT_EQ(peer.wait(), 0);
    ZT_Close(listener);
}

// Closed descriptors are reported at once, before anything waits, and
// elements without a descriptor or a request end with nothing.
TEST(Poll, InvalidDescriptorsAreReportedWithoutWaiting)
{
    ZTFileDesc *pair[2];
    ASSERT_EQ(ZT_NewTCPSocketPair(pair), ZT_SUCCESS);
    ZTFileDesc *closed = ZT_NewTCPSocket();
    ZT_Close(closed);  // the record waits in the cache with the failing table
    ZTPollDesc pds[] = {
        {pair[0], ZT_POLL_READ, 0x55},
        {nullptr, ZT_POLL_READ, 0x55},
        {closed, ZT_POLL_READ, 0x55},
        {pair[1], 0, 0x55},
    };
    EXPECT_EQ(ZT_Poll(pds, 4, ZT_INTERVAL_NO_TIMEOUT), 1);
    EXPECT_EQ(pds[0].out_flags, 0);
    EXPECT_EQ(pds[1].out_flags, 0);
    EXPECT_EQ(pds[2].out_flags, ZT_POLL_NVAL);
    EXPECT_EQ(pds[3].out_flags, 0);
    ZT_Close(pair[0]);
    ZT_Close(pair[1]);
}

// A socket whose native handle was closed behind the runtime's back. In a
// fresh thread the poll's own wake descriptor is made first and takes that
// very number, which must not be mistaken for the socket.
TEST(Poll, NativeHandleClosedBehindTheRuntimesBack)
{
    uint16_t port = 0;
    ZTFileDesc *listener = ListenOn(&port);
    ZTThread *t = Start([&] {
        ZTFileDesc *victim = ZT_NewTCPSocket();
        close(ZT_FileDesc2NativeHandle(victim));
        ZTPollDesc pds[] = {{listener, ZT_POLL_READ, 0}, {victim, ZT_POLL_READ, 0}};
        EXPECT_EQ(ZT_Poll(pds, 2, ZT_SecondsToInterval(5)), 1);
        EXPECT_EQ(pds[0].out_flags, 0);
        EXPECT_EQ(pds[1].out_flags, ZT_POLL_NVAL);
        ZT_ChangeFileDescNativeHandle(victim, -1);
        ZT_Close(victim);
    });
    ASSERT_EQ(ZT_JoinThread(t), ZT_SUCCESS);

    // The same after the wake descriptor exists: the kernel reports the
    // handle itself invalid.
    ZTPollDesc warmUp = {listener, ZT_POLL_READ, 0};
    EXPECT_EQ(ZT_Poll(&warmUp, 1, ZT_INTERVAL_NO_WAIT), 0);
    ZTFileDesc *victim = ZT_NewTCPSocket();
    close(ZT_FileDesc2NativeHandle(victim));
    ZTPollDesc pds[] = {{listener, ZT_POLL_READ, 0}, {victim, ZT_POLL_READ, 0}};
    EXPECT_EQ(ZT_Poll(pds, 2, ZT_SecondsToInterval(5)), 1);
    EXPECT_EQ(pds[1].out_flags, ZT_POLL_NVAL);
    ZT_ChangeFileDescNativeHandle(victim, -1);
    ZT_Close(victim);
    ZT_Close(listener);
}

// --- layers ------------------------------------------------------------------------------

// A layer that holds buffered data reports readable itself; one that must
// write before it can read asks the platform for writable instead.
struct LayerState {
    bool buffered = false;
    bool swap = false;  // read waits for writable, write for readable
};
LayerState gLayer;

ZTInt16 LayerPoll(ZTFileDesc *fd, ZTInt16 in_flags, ZTInt16 *out_flags)
{
    if (gLayer.buffered && (in_flags & ZT_POLL_READ)) {
        *out_flags = ZT_POLL_READ;
        return in_flags;
    }
    ZTInt16 ask = in_flags;
    if (gLayer.swap && (in_flags & ZT_POLL_READ))
        ask = static_cast<ZTInt16>((in_flags & ~ZT_POLL_READ) | ZT_POLL_WRITE);
    else if (gLayer.swap && (in_flags & ZT_POLL_WRITE))
        ask = static_cast<ZTInt16>((in_flags & ~ZT_POLL_WRITE) | ZT_POLL_READ);
    return fd->lower->methods->poll(fd->lower, ask, out_flags);
}

TEST(Poll, TopLayerAnswersFirstAndMayTranslate)
{
    static ZTIOMethods methods = *ZT_GetDefaultIOMethods();
    methods.poll = LayerPoll;
    ZTFileDesc *pair[2];
    ASSERT_EQ(ZT_NewTCPSocketPair(pair), ZT_SUCCESS);
    ZTDescIdentity ident = ZT_GetUniqueIdentity("poll-test");
    ZTFileDesc *layer = ZT_CreateIOLayerStub(ident, &methods);
    ASSERT_EQ(ZT_PushIOLayer(pair[0], ZT_TOP_IO_LAYER, layer), ZT_SUCCESS);

    // Buffered data: ready without any wait, though the socket is not.
    gLayer = {true, false};
    ZTPollDesc pd = {pair[0], ZT_POLL_READ, 0};
    EXPECT_EQ(ZT_Poll(&pd, 1, ZT_INTERVAL_NO_TIMEOUT), 1);
    EXPECT_EQ(pd.out_flags, ZT_POLL_READ);

    // A read that waits for writable: the idle socket is writable, so the
    // caller hears "readable".
    gLayer = {false, true};
    pd = {pair[0], ZT_POLL_READ, 0};
    EXPECT_EQ(ZT_Poll(&pd, 1, ZT_SecondsToInterval(5)), 1);
    EXPECT_EQ(pd.out_flags, ZT_POLL_READ);

    // A write that waits for readable: nothing until the other end sends.
    pd = {pair[0], ZT_POLL_WRITE, 0};
    EXPECT_EQ(ZT_Poll(&pd, 1, Ms(200)), 0);
    ASSERT_EQ(ZT_Write(pair[1], "x", 1), 1);
    EXPECT_EQ(ZT_Poll(&pd, 1, ZT_SecondsToInterval(5)), 1);
    EXPECT_EQ(pd.out_flags, ZT_POLL_WRITE);

    ZTFileDesc *popped = ZT_PopIOLayer(pair[0], ident);
    popped->dtor(popped);
    ZT_Close(pair[0]);
    ZT_Close(pair[1]);
}

// --- interrupts and scale ----------------------------------------------------------------

TEST(Poll, InterruptEndsAWaitingPoll)
{
    uint16_t port = 0;
    ZTFileDesc *listener = ListenOn(&port);
    std::atomic<ZTInt32> result{1};
    ZTErrorCode error = 0;
    ZTThread *t = Start([&] {
        ZTPollDesc pd = {listener, ZT_POLL_READ, 0};
        result = ZT_Poll(&pd, 1, ZT_INTERVAL_NO_TIMEOUT);
        error = ZT_GetError();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto start = Clock::now();
    ZT_Interrupt(t);
    ASSERT_EQ(ZT_JoinThread(t), ZT_SUCCESS);
    EXPECT_LT(ElapsedMs(start), 2000);
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(error, ZT_PENDING_INTERRUPT_ERROR);
    ZT_Close(listener);
}

// 2000 socket pairs, 4000 descriptors, most numbered far above 1024: only
// the ends that were written to are reported.
TEST(Poll, TwoThousandSocketPairs)
{
    constexpr int kPairs = 2000;
    if (!RaiseFileLimit(2 * kPairs + 256))
        GTEST_SKIP() << "the hard limit on open files is below " << 2 * kPairs + 256;
    std::vector<ZTFileDesc *> ends;
    for (int i = 0; i < kPairs; i++) {
        ZTFileDesc *pair[2];
        ASSERT_EQ(ZT_NewTCPSocketPair(pair), ZT_SUCCESS) << "pair " << i;
        ends.push_back(pair[0]);
        ends.push_back(pair[1]);
    }
    EXPECT_GT(ZT_FileDesc2NativeHandle(ends.back()), 2 * kPairs);

    std::vector<ZTPollDesc> pds(ends.size());
    for (size_t i = 0; i < ends.size(); i++)
        pds[i] = {ends[i], ZT_POLL_READ, 0};
    EXPECT_EQ(ZT_Poll(pds.data(), static_cast<ZTIntn>(pds.size()), ZT_INTERVAL_NO_WAIT), 0);

    // Writing on one end makes its partner readable.
    const size_t written[] = {1, 1234, 3999};
    for (size_t w : written)
        ASSERT_EQ(ZT_Write(ends[w], "!", 1), 1);
    EXPECT_EQ(ZT_Poll(pds.data(), static_cast<ZTIntn>(pds.size()), ZT_SecondsToInterval(10)), 3);
    for (size_t i = 0; i < pds.size(); i++) {
        bool expect = i == 0 || i == 1235 || i == 3998;
        EXPECT_EQ(pds[i].out_flags, expect ? ZT_POLL_READ : 0) << "element " << i;
    }
    for (ZTFileDesc *fd : ends)
        ZT_Close(fd);
}

}  // namespace
