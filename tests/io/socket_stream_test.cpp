// TCP streams against an independent peer: data both ways, time-outs,
// would-block, refused and non-blocking connects, and a peer that goes away.
#include <vector>

#include "io/socket_support.h"

namespace {

using namespace sock_test;

// The peer echoes everything until the end of the stream, then closes.
int Echo(int fd, const PeerLink &)
{
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0)
            return 0;
        if (n < 0 || !WriteFully(fd, buf, static_cast<size_t>(n)))
            return 1;
    }
}

// The peer holds the connection open, silent, until told to finish.
int Silent(int fd, const PeerLink &link)
{
    link.hear();
    close(fd);
    return 0;
}

TEST(SocketStream, DataBothWaysWithAPeer)
{
    Peer peer = Peer::Listening(Echo);
    uint16_t port = static_cast<uint16_t>(peer.hear());
    ZTFileDesc *fd = ConnectTo(port);
    ASSERT_NE(fd, nullptr);
    ZTNetAddr name;
    ASSERT_EQ(ZT_GetPeerName(fd, &name), ZT_SUCCESS);
    EXPECT_EQ(PortOf(name), port);
    EXPECT_EQ(name.inet.ip, ZT_htonl(0x7F000001));

    // A writer thread streams 1 MiB (half through ZT_Write) while this
    // thread reads the echo back and checks every byte.
    constexpr size_t kTotal = 1 << 20;
    std::vector<char> out(kTotal);
    for (size_t i = 0; i < kTotal; i++)
        out[i] = PatternByte(i);
    ZTInt32 sent = 0;
    ZTThread *writer = Start([&] {
        for (size_t off = 0; off < kTotal; off += 65536) {
            ZTInt32 n = off < kTotal / 2 ? ZT_Send(fd, &out[off], 65536, 0, ZT_SecondsToInterval(10))
                                         : ZT_Write(fd, &out[off], 65536);
            if (n != 65536)
                return;
            sent += n;
        }
        ZT_Shutdown(fd, 1);
    });
    ASSERT_NE(writer, nullptr);

    std::vector<char> in(kTotal);
    size_t got = 0;
    while (got < kTotal) {
        ZTInt32 n = got % 2 ? ZT_Read(fd, &in[got], static_cast<ZTInt32>(kTotal - got))
                            : ZT_Recv(fd, &in[got], static_cast<ZTInt32>(kTotal - got), 0,
                                      ZT_SecondsToInterval(10));
        ASSERT_GT(n, 0) << "error " << ZT_GetError();
        got += static_cast<size_t>(n);
    }
    ASSERT_EQ(ZT_JoinThread(writer), ZT_SUCCESS);
    EXPECT_EQ(sent, static_cast<ZTInt32>(kTotal));
    EXPECT_TRUE(in == out);
    // The peer closes after our end of stream.
    char extra;
    EXPECT_EQ(ZT_Recv(fd, &extra, 1, 0, ZT_SecondsToInterval(10)), 0);
    EXPECT_EQ(ZT_Close(fd), ZT_SUCCESS);
    EXPECT_EQ(peer.wait(), 0);
}

// Runs call (which must fail) and checks it failed with ZT_IO_TIMEOUT_ERROR
// after about expectMs.
void ExpectTimeout(const std::function<bool()> &call, long expectMs)
{
    auto start = Clock::now();
    EXPECT_TRUE(call());
    long took = ElapsedMs(start);
    EXPECT_EQ(ZT_GetError(), ZT_IO_TIMEOUT_ERROR);
    EXPECT_EQ(ZT_GetOSError(), 0);
    EXPECT_GE(took, expectMs * 9 / 10);
    EXPECT_LT(took, expectMs + 3000);
}

TEST(SocketTimeout, RecvWaitsTheTimeOutOrNotAtAll)
{
    Peer peer = Peer::Listening(Silent);
    ZTFileDesc *fd = ConnectTo(static_cast<uint16_t>(peer.hear()));
    ASSERT_NE(fd, nullptr);
    char buf[16];
    ExpectTimeout([&] { return ZT_Recv(fd, buf, sizeof buf, 0, ZT_SecondsToInterval(1)) == -1; },
                  1000);
    ExpectTimeout([&] { return ZT_Recv(fd, buf, sizeof buf, 0, ZT_INTERVAL_NO_WAIT) == -1; }, 0);

    SetNonblocking(fd, true);
    EXPECT_EQ(ZT_Recv(fd, buf, sizeof buf, 0, ZT_SecondsToInterval(1)), -1);
    EXPECT_EQ(ZT_GetError(), ZT_WOULD_BLOCK_ERROR);
    peer.tell(0);
    ZT_Close(fd);
    EXPECT_EQ(peer.wait(), 0);
}

TEST(SocketTimeout, AcceptWaitsTheTimeOutOrNotAtAll)
{
    uint16_t port = 0;
    ZTFileDesc *listener = ListenOn(&port);
    ASSERT_NE(listener, nullptr);
    ZTNetAddr from;
    ExpectTimeout([&] { return ZT_Accept(listener, &from, ZT_SecondsToInterval(1)) == nullptr; },
                  1000);
    ExpectTimeout([&] { return ZT_Accept(listener, &from, ZT_INTERVAL_NO_WAIT) == nullptr; }, 0);

    SetNonblocking(listener, true);
    EXPECT_EQ(ZT_Accept(listener, &from, ZT_SecondsToInterval(1)), nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_WOULD_BLOCK_ERROR);

    // A client arrives: the accepted socket keeps the listener's mode and
    // names the client.
    Peer peer = Peer::Connecting(port, Silent);
    uint16_t clientPort = static_cast<uint16_t>(peer.hear());
    ZTPollDesc pd = {listener, ZT_POLL_READ, 0};
    ASSERT_EQ(ZT_Poll(&pd, 1, ZT_SecondsToInterval(10)), 1);
    ZTFileDesc *conn = ZT_Accept(listener, &from, ZT_INTERVAL_NO_WAIT);
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(PortOf(from), clientPort);
    ZTSocketOptionData opt;
    opt.option = ZT_SockOpt_Nonblocking;
    ASSERT_EQ(ZT_GetSocketOption(conn, &opt), ZT_SUCCESS);
    EXPECT_TRUE(opt.value.non_blocking);
    peer.tell(0);
    ZT_Close(conn);
    ZT_Close(listener);
    EXPECT_EQ(peer.wait(), 0);
}

// A connect to a listener whose queue is full: the kernel drops the SYN and
// the connect stays in progress until the time-out.
TEST(SocketTimeout, ConnectToAFullBacklogTimesOut)
{
    Peer peer = Peer::Listening(Silent, 0, false);
    uint16_t port = static_cast<uint16_t>(peer.hear());
    std::vector<int> fillers;
    for (int i = 0; i < 4; i++)
        fillers.push_back(PlainConnect(port, true));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    ZTNetAddr addr = Loopback(port);
    ZTFileDesc *fd = ZT_NewTCPSocket();
    ExpectTimeout([&] { return ZT_Connect(fd, &addr, ZT_SecondsToInterval(1)) == ZT_FAILURE; },
                  1000);
    ZT_Close(fd);
    fd = ZT_NewTCPSocket();
    ExpectTimeout([&] { return ZT_Connect(fd, &addr, ZT_INTERVAL_NO_WAIT) == ZT_FAILURE; }, 0);
    ZT_Close(fd);
    for (int f : fillers)
        close(f);
    peer.tell(0);
    EXPECT_EQ(peer.wait(), 0);
}

TEST(SocketConnect, RefusedBlockingAndNonblocking)
{
    DeadPort dead;
    ZTNetAddr addr = Loopback(dead.port());
    ZTFileDesc *fd = ZT_NewTCPSocket();
    EXPECT_EQ(ZT_Connect(fd, &addr, ZT_SecondsToInterval(10)), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_CONNECT_REFUSED_ERROR);
    EXPECT_EQ(ZT_GetOSError(), ECONNREFUSED);
    ZT_Close(fd);

    // Non-blocking: in progress, then polling shows the exception and the
    // connect status tells why.
    fd = ZT_NewTCPSocket();
    SetNonblocking(fd, true);
    ASSERT_EQ(ZT_Connect(fd, &addr, ZT_INTERVAL_NO_TIMEOUT), ZT_FAILURE);
    ASSERT_EQ(ZT_GetError(), ZT_IN_PROGRESS_ERROR);
    ZTPollDesc pd = {fd, ZT_POLL_WRITE | ZT_POLL_EXCEPT, 0};
    ASSERT_EQ(ZT_Poll(&pd, 1, ZT_SecondsToInterval(10)), 1);
    EXPECT_TRUE(pd.out_flags & ZT_POLL_EXCEPT);
    EXPECT_EQ(ZT_GetConnectStatus(&pd), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_CONNECT_REFUSED_ERROR);
    ZT_Close(fd);

    // Asked for writable only, a refused connect must not pass for a
    // finished one.
    fd = ZT_NewTCPSocket();
    SetNonblocking(fd, true);
    ASSERT_EQ(ZT_Connect(fd, &addr, ZT_INTERVAL_NO_TIMEOUT), ZT_FAILURE);
    pd = {fd, ZT_POLL_WRITE, 0};
    ASSERT_EQ(ZT_Poll(&pd, 1, ZT_SecondsToInterval(10)), 1);
    EXPECT_EQ(ZT_GetConnectStatus(&pd), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_CONNECT_REFUSED_ERROR);
    ZT_Close(fd);
}

TEST(SocketConnect, NonblockingCompletesThroughPoll)
{
    Peer peer = Peer::Listening(Echo);
    ZTNetAddr addr = Loopback(static_cast<uint16_t>(peer.hear()));
    ZTFileDesc *fd = ZT_NewTCPSocket();
    SetNonblocking(fd, true);
    ASSERT_EQ(ZT_Connect(fd, &addr, ZT_INTERVAL_NO_TIMEOUT), ZT_FAILURE);
    ASSERT_EQ(ZT_GetError(), ZT_IN_PROGRESS_ERROR);
    ZTPollDesc pd = {fd, ZT_POLL_WRITE, 0};
    ASSERT_EQ(ZT_Poll(&pd, 1, ZT_SecondsToInterval(10)), 1);
    EXPECT_EQ(pd.out_flags, ZT_POLL_WRITE);
    EXPECT_EQ(ZT_GetConnectStatus(&pd), ZT_SUCCESS);

    // Before the poll the status says the connect is still going on.
    ZTPollDesc unpolled = {fd, ZT_POLL_WRITE, 0};
    EXPECT_EQ(ZT_GetConnectStatus(&unpolled), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_IN_PROGRESS_ERROR);

    const char msg[] = "non-blocking";
    EXPECT_EQ(ZT_Send(fd, msg, sizeof msg, 0, ZT_INTERVAL_NO_TIMEOUT), (ZTInt32)sizeof msg);
    pd = {fd, ZT_POLL_READ, 0};
    ASSERT_EQ(ZT_Poll(&pd, 1, ZT_SecondsToInterval(10)), 1);
    EXPECT_EQ(pd.out_flags, ZT_POLL_READ);
    char back[sizeof msg] = {};
    EXPECT_EQ(ZT_Available(fd), (ZTInt32)sizeof msg);
    EXPECT_EQ(ZT_Recv(fd, back, sizeof back, 0, ZT_INTERVAL_NO_TIMEOUT), (ZTInt32)sizeof msg);
    EXPECT_STREQ(back, msg);
    ZT_Close(fd);
    EXPECT_EQ(peer.wait(), 0);
}

// A non-blocking send into a peer that does not read: partial counts, then
// would-block.
TEST(SocketStream, NonblockingSendFillsThenWouldBlock)
{
    Peer peer = Peer::Listening(Silent);
    ZTFileDesc *fd = ConnectTo(static_cast<uint16_t>(peer.hear()));
    ASSERT_NE(fd, nullptr);
    SetNonblocking(fd, true);
    std::vector<char> chunk(1 << 20, 'x');
    ZTInt64 total = 0;
    ZTInt32 n;
    while ((n = ZT_Send(fd, chunk.data(), static_cast<ZTInt32>(chunk.size()), 0,
                        ZT_SecondsToInterval(10))) > 0) {
        EXPECT_LE(n, static_cast<ZTInt32>(chunk.size()));
        total += n;
        ASSERT_LT(total, 1LL << 30) << "the send buffer never filled";
    }
    EXPECT_EQ(n, -1);
    EXPECT_EQ(ZT_GetError(), ZT_WOULD_BLOCK_ERROR);
    EXPECT_GT(total, 0);
    peer.tell(0);
    ZT_Close(fd);
    EXPECT_EQ(peer.wait(), 0);
}

// A send to a peer that went away fails; it never raises SIGPIPE.
TEST(SocketStream, PeerGoneFailsTheSendWithoutASignal)
{
    Peer peer = Peer::Listening([](int fd, const PeerLink &) {
        close(fd);
        return 0;
    });
    ZTFileDesc *fd = ConnectTo(static_cast<uint16_t>(peer.hear()));
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(peer.wait(), 0);
    char buf[4096] = {};
    ZTInt32 n = 0;
    for (int i = 0; i < 100 && n >= 0; i++) {
        n = ZT_Send(fd, buf, sizeof buf, 0, ZT_SecondsToInterval(5));
        if (n >= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(n, -1);
    EXPECT_NE(ZT_GetOSError(), 0);
    ZT_Close(fd);
}

}  // namespace
