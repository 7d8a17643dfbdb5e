// Gather writes, accept-read, transmit-file, socket pairs, options, UDP and
// creation and import of sockets.
#include <string.h>

#include <vector>

#include "io/socket_support.h"
#include "io/test_support.h"

namespace {

using namespace sock_test;

TEST(SocketCreate, OnlyIPv4AndTheTwoTables)
{
    // The refused family must be reported in both ways: a null descriptor and the
    // address-not-supported code.
    EXPECT_EQ(ZT_Socket(10, 1, 0), nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_ADDRESS_NOT_SUPPORTED_ERROR);

    ZTFileDesc *tcp = ZT_NewTCPSocket();
    ZTFileDesc *udp = ZT_NewUDPSocket();
    ASSERT_NE(tcp, nullptr);
    ASSERT_NE(udp, nullptr);
    EXPECT_EQ(ZT_GetDescType(tcp), ZT_DESC_SOCKET_TCP);
    EXPECT_EQ(ZT_GetDescType(udp), ZT_DESC_SOCKET_UDP);
    // Tables are compared by address, so every descriptor of a kind has to point at the one shared
    // table, not at a copy with equal entries.
    EXPECT_EQ(tcp->methods, ZT_GetTCPMethods());
    EXPECT_EQ(udp->methods, ZT_GetUDPMethods());
    // Native sockets are non-blocking whatever the descriptor's mode.
    EXPECT_TRUE(fcntl(ZT_FileDesc2NativeHandle(tcp), F_GETFL) & O_NONBLOCK);
    ZT_Close(tcp);
    ZT_Close(udp);
}

// An imported blocking socket is switched to non-blocking, so time-outs work
// on it as on any other.
TEST(SocketCreate, ImportedSocketKeepsTimeOuts)
{
    uint16_t port = 0;
    int listener = PlainListener(&port);
    ASSERT_GE(listener, 0);
    // From here the descriptor stands for the native socket: the test closes fd at the end and
    // never calls close on listener itself.
    ZTFileDesc *fd = ZT_ImportTCPSocket(listener);
    ASSERT_NE(fd, nullptr);
    EXPECT_TRUE(fcntl(listener, F_GETFL) & O_NONBLOCK);
    auto start = Clock::now();
    // Nobody connects to this listener, so only the 200 ms time-out can end the accept. The 3000
    // ms bound below is loose enough for a busy machine, yet still catches a wait that ignores the
    // time-out.
    EXPECT_EQ(ZT_Accept(fd, nullptr, Ms(200)), nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_IO_TIMEOUT_ERROR);
    EXPECT_LT(ElapsedMs(start), 3000);
    ZT_Close(fd);

    EXPECT_EQ(ZT_ImportUDPSocket(-1), nullptr);
    EXPECT_NE(ZT_GetError(), 0);
}

TEST(SocketPair, ConnectedBothWays)
{
    ZTFileDesc *pair[2];
    ASSERT_EQ(ZT_NewTCPSocketPair(pair), ZT_SUCCESS);
    // Each pass tests one direction. With from = 0 the text "pair 0" goes into pair[0] and comes
    // out of pair[1]; with from = 1 the digit at index 5 becomes '1' and the roles swap. The
    // differing digit tells the two messages apart.
    for (int from = 0; from < 2; from++) {
        char msg[] = "pair 0";
        msg[5] = static_cast<char>('0' + from);
        ASSERT_EQ(ZT_Write(pair[from], msg, sizeof msg), (ZTInt32)sizeof msg);
        char got[sizeof msg] = {};
        // The count is 7, six characters and the terminator, which is why the received bytes can
        // be compared as a string.
        ASSERT_EQ(ZT_Recv(pair[1 - from], got, sizeof got, 0, ZT_SecondsToInterval(5)),
                  (ZTInt32)sizeof msg);
        EXPECT_STREQ(got, msg);
    }
    // The two ends name each other.
    ZTNetAddr a, b;
    ASSERT_EQ(ZT_GetSockName(pair[0], &a), ZT_SUCCESS);
    ASSERT_EQ(ZT_GetPeerName(pair[1], &b), ZT_SUCCESS);
    // Both ports are in the same stored byte order, so they can be compared without conversion.
    EXPECT_EQ(a.inet.port, b.inet.port);
    ZT_Close(pair[0]);
    ZT_Close(pair[1]);
}

// The peer reads slowly and the sender's buffer is small, so the gather
// write goes out in many partial transfers; the peer checks every byte.
TEST(SocketWritev, TwelveVectorsReachASlowReaderInOrder)
{
    // The sizes mix single bytes, an empty vector and blocks far larger than the send buffer, so
    // partial transfers can stop inside a vector as well as between two. They add up to 532698
    // bytes.
    static const ZTInt32 kSizes[12] = {1, 700, 65536, 3, 0, 150000, 17, 4096, 99999, 1, 200000, 12345};
    size_t total = 0;
    for (ZTInt32 s : kSizes)
        total += static_cast<size_t>(s);
    // The peer's result tells what went wrong: 1 for a stream that ended early or a read error, 2
    // for a wrong byte, 3 if the stream did not end right after the last expected byte. The test
    // sees it through peer.wait().
    Peer peer = Peer::Listening([total](int fd, const PeerLink &link) {
        std::vector<char> buf(3000);
        size_t at = 0;
        while (at < total) {
            ssize_t n = read(fd, buf.data(), buf.size());
            if (n <= 0)
                return 1;
            // The expected value depends on the offset in the whole stream, not in this read, so
            // the check does not care how the data was split up on the way.
            for (ssize_t i = 0; i < n; i++)
                if (buf[static_cast<size_t>(i)] != PatternByte(at + static_cast<size_t>(i)))
                    return 2;
            at += static_cast<size_t>(n);
            // Sleeps 1 ms whenever the count falls in every sixteenth block of 3000 bytes: at =
            // 48000 gives 16 and sleeps, at = 51000 gives 17 and does not.
            if ((at / 3000) % 16 == 0)
                usleep(1000);
        }
        // The count is reported before waiting for the end of the stream, because the test closes
        // its socket only after hearing it. The other order would leave both sides waiting.
        link.tell(static_cast<int32_t>(at));
        return read(fd, buf.data(), 1) == 0 ? 0 : 3;
    });
    // The peer's first message is the port it listens on; the next one is its byte count. The two
    // hear calls must stay in that order.
    ZTFileDesc *fd = ConnectTo(static_cast<uint16_t>(peer.hear()));
    ASSERT_NE(fd, nullptr);
    ZTSocketOptionData opt;
    opt.option = ZT_SockOpt_SendBufferSize;
    opt.value.send_buffer_size = 4096;
    ASSERT_EQ(ZT_SetSocketOption(fd, &opt), ZT_SUCCESS);

    std::vector<char> data(total);
    for (size_t i = 0; i < total; i++)
        data[i] = PatternByte(i);
    ZTIOVec iov[12];
    size_t at = 0;
    for (int i = 0; i < 12; i++) {
        // The vectors are adjacent slices of one buffer, so the gathered stream equals data. The
        // empty vector at index 4 points at offset 66240, where the next one starts too.
        iov[i].iov_base = &data[at];
        iov[i].iov_len = kSizes[i];
        at += static_cast<size_t>(kSizes[i]);
    }
    // One call has to send everything: the result is the full total, not the size of the first
    // partial transfer.
    EXPECT_EQ(ZT_Writev(fd, iov, 12, ZT_SecondsToInterval(20)), static_cast<ZTInt32>(total));
    EXPECT_EQ(peer.hear(), static_cast<int32_t>(total));
    ZT_Close(fd);
    EXPECT_EQ(peer.wait(), 0);
}

TEST(SocketAcceptRead, PeerAddressFollowsTheDataAligned)
{
    uint16_t port = 0;
    ZTFileDesc *listener = ListenOn(&port);
    ASSERT_NE(listener, nullptr);
    Peer peer = Peer::Connecting(port, [](int fd, const PeerLink &link) {
        if (!WriteFully(fd, "hello", 5))
            return 1;
        // Holds the connection open until the test has checked the data and the address;
        // peer.tell(0) below releases it.
        link.hear();
        return 0;
    });
    uint16_t clientPort = static_cast<uint16_t>(peer.hear());

    // The data starts off a 4-byte boundary: 5 bytes at +1 end at +6, so
    // the address goes to +8.
    alignas(8) char storage[64];
    memset(storage, 0, sizeof storage);
    ZTFileDesc *conn = nullptr;
    ZTNetAddr *raddr = nullptr;
    // The result counts only the data, so it is 5 although the address is also written into
    // storage.
    ZTInt32 n = ZT_AcceptRead(listener, &conn, &raddr, storage + 1, 5, ZT_SecondsToInterval(10));
    ASSERT_EQ(n, 5);
    ASSERT_NE(conn, nullptr);
    EXPECT_EQ(memcmp(storage + 1, "hello", 5), 0);
    EXPECT_EQ(reinterpret_cast<char *>(raddr), storage + 8);
    EXPECT_EQ(PortOf(*raddr), clientPort);
    EXPECT_EQ(raddr->inet.ip, ZT_htonl(0x7F000001));
    peer.tell(0);
    ZT_Close(conn);

    // A non-blocking listener cannot accept-read.
    SetNonblocking(listener, true);
    // No client is waiting now, so the error code matters: invalid argument shows that the
    // listener's mode was refused, where a plain wait would have ended in a time-out.
    EXPECT_EQ(ZT_AcceptRead(listener, &conn, &raddr, storage, 5, ZT_SecondsToInterval(1)), -1);
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);
    ZT_Close(listener);
    EXPECT_EQ(peer.wait(), 0);
}

// The peer reports how many bytes arrived before the end of the stream and
// whether they were the headers followed by the file.
int CountStream(int fd, const PeerLink &link)
{
    std::vector<char> all;
    char buf[8192];
    ssize_t n;
    // The loop ends only when the sending side has closed or the read fails, so the count below is
    // not reported while the socket is still open.
    while ((n = read(fd, buf, sizeof buf)) > 0)
        all.insert(all.end(), buf, buf + n);
    link.tell(static_cast<int32_t>(all.size()));
    static const char kHeader[] = "HEADER:";
    // The size is tested first so that memcmp never reads past a stream shorter than the 7 header
    // bytes.
    if (all.size() < sizeof kHeader - 1 || memcmp(all.data(), kHeader, sizeof kHeader - 1) != 0)
        return 1;
    // The file's byte 0 sits at stream index 7, so the header length is taken off before asking
    // for the pattern. For an empty file the loop does not run.
    for (size_t i = sizeof kHeader - 1; i < all.size(); i++)
        if (all[i] != PatternByte(i - (sizeof kHeader - 1)))
            return 2;
    return 0;
}

TEST(SocketTransmitFile, HeadersThenTheFile)
{
    static const char kHeader[] = "HEADER:";
    const ZTInt32 hlen = sizeof kHeader - 1;
    struct Case {
        ZTInt32 fileSize;
        ZTTransmitFileFlags flags;
    };
    // The empty file must still get its headers out, and the 40000-byte file is sent once with
    // each flag.
    const Case cases[] = {
        {0, ZT_TRANSMITFILE_KEEP_OPEN},
        {40000, ZT_TRANSMITFILE_KEEP_OPEN},
        {40000, ZT_TRANSMITFILE_CLOSE_SOCKET},
    };
    TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fileSize);
        std::string path = dir.file("f" + std::to_string(c.fileSize));
        // Both 40000-byte cases use the same path, so truncating makes the second start from an
        // empty file.
        ZTFileDesc *file = ZT_Open(path.c_str(), ZT_RDWR | ZT_CREATE_FILE | ZT_TRUNCATE, 0600);
        ASSERT_NE(file, nullptr);
        std::vector<char> content(static_cast<size_t>(c.fileSize));
        for (size_t i = 0; i < content.size(); i++)
            content[i] = PatternByte(i);
        ASSERT_EQ(ZT_Write(file, content.data(), c.fileSize), c.fileSize);
        // Writing left the file position at the end; it goes back to the start before the file is
        // transmitted.
        ASSERT_EQ(ZT_Seek(file, 0, ZT_SEEK_SET), 0);

        Peer peer = Peer::Listening(CountStream);
        ZTFileDesc *sd = ConnectTo(static_cast<uint16_t>(peer.hear()));
        ASSERT_NE(sd, nullptr);
        // The result covers headers and file together: 7 for the empty file, 40007 for the others.
        EXPECT_EQ(ZT_TransmitFile(sd, file, kHeader, hlen, c.flags, ZT_SecondsToInterval(10)),
                  hlen + c.fileSize);
        // With the keep-open flag the test has to close the socket itself, before peer.hear()
        // below: CountStream reports only after the end of the stream.
        if (c.flags == ZT_TRANSMITFILE_KEEP_OPEN) {
            EXPECT_EQ(ZT_GetDescType(sd), ZT_DESC_SOCKET_TCP);
            ZT_Close(sd);
        } else {
            EXPECT_EQ(ZT_GetDescType(sd), 0) << "the socket was closed";
        }
        EXPECT_EQ(peer.hear(), hlen + c.fileSize);
        EXPECT_EQ(peer.wait(), 0);
        ZT_Close(file);
    }
}

ZTSocketOptionData Option(ZTSockOption which)
{
    ZTSocketOptionData opt;
    // Clears the whole value, so nothing from an earlier option is left in it when opt is reused.
    memset(&opt, 0, sizeof opt);
    opt.option = which;
    return opt;
}

TEST(SocketOptions, ReadBackWhatWasSet)
{
    ZTFileDesc *tcp = ZT_NewTCPSocket();
    ASSERT_NE(tcp, nullptr);

    ZTSocketOptionData opt = Option(ZT_SockOpt_Keepalive);
    ASSERT_EQ(ZT_GetSocketOption(tcp, &opt), ZT_SUCCESS);
    EXPECT_TRUE(opt.value.keep_alive) << "stream sockets start with keep-alive";

    opt = Option(ZT_SockOpt_Linger);
    opt.value.linger.polarity = ZT_TRUE;
    opt.value.linger.linger = ZT_SecondsToInterval(3);
    ASSERT_EQ(ZT_SetSocketOption(tcp, &opt), ZT_SUCCESS);
    // opt is cleared before reading back, so the 3 seconds and the polarity checked below must
    // come from the socket.
    opt = Option(ZT_SockOpt_Linger);
    ASSERT_EQ(ZT_GetSocketOption(tcp, &opt), ZT_SUCCESS);
    EXPECT_EQ(opt.value.linger.polarity, ZT_TRUE);
    EXPECT_EQ(ZT_IntervalToSeconds(opt.value.linger.linger), 3u);

    // Booleans read back normalised; both values each.
    auto flag = [](ZTSocketOptionData &o) -> ZTBool & {
        // Returns a reference to the member that belongs to the option, so the same loop body can
        // both set and read it. Non-blocking is the default branch.
        switch (o.option) {
        case ZT_SockOpt_NoDelay:
            return o.value.no_delay;
        case ZT_SockOpt_Reuseaddr:
            return o.value.reuse_addr;
        case ZT_SockOpt_Keepalive:
            return o.value.keep_alive;
        default:
            return o.value.non_blocking;
        }
    };
    for (ZTSockOption which : {ZT_SockOpt_NoDelay, ZT_SockOpt_Reuseaddr, ZT_SockOpt_Keepalive,
                               ZT_SockOpt_Nonblocking}) {
        // On comes before off, so the second pass proves that a set option can be cleared. It also
        // leaves all four options off for the checks further down.
        for (ZTBool want : {ZT_TRUE, ZT_FALSE}) {
            SCOPED_TRACE(::testing::Message() << "option " << which << " = " << want);
            opt = Option(which);
            flag(opt) = want ? 5 : 0;  // any non-zero value means on
            ASSERT_EQ(ZT_SetSocketOption(tcp, &opt), ZT_SUCCESS);
            opt = Option(which);
            // 77 is neither true nor false, so a get that left the value untouched would fail the
            // comparison.
            flag(opt) = 77;
            ASSERT_EQ(ZT_GetSocketOption(tcp, &opt), ZT_SUCCESS);
            EXPECT_EQ(flag(opt), want);
        }
    }

    // The kernel keeps at least the buffer asked for (Linux reports double).
    opt = Option(ZT_SockOpt_RecvBufferSize);
    opt.value.recv_buffer_size = 32768;
    ASSERT_EQ(ZT_SetSocketOption(tcp, &opt), ZT_SUCCESS);
    opt = Option(ZT_SockOpt_RecvBufferSize);
    ASSERT_EQ(ZT_GetSocketOption(tcp, &opt), ZT_SUCCESS);
    EXPECT_GE(opt.value.recv_buffer_size, 32768u);
    opt = Option(ZT_SockOpt_SendBufferSize);
    opt.value.send_buffer_size = 32768;
    ASSERT_EQ(ZT_SetSocketOption(tcp, &opt), ZT_SUCCESS);
    opt = Option(ZT_SockOpt_SendBufferSize);
    ASSERT_EQ(ZT_GetSocketOption(tcp, &opt), ZT_SUCCESS);
    EXPECT_GE(opt.value.send_buffer_size, 32768u);
    opt = Option(ZT_SockOpt_MaxSegment);
    ASSERT_EQ(ZT_GetSocketOption(tcp, &opt), ZT_SUCCESS);
    EXPECT_GT(opt.value.max_segment, 0u);

    for (ZTSockOption which : {ZT_SockOpt_IpTimeToLive, ZT_SockOpt_IpTypeOfService}) {
        opt = Option(which);
        EXPECT_EQ(ZT_GetSocketOption(tcp, &opt), ZT_FAILURE);
        EXPECT_EQ(ZT_GetError(), ZT_OPERATION_NOT_SUPPORTED_ERROR);
        EXPECT_EQ(ZT_SetSocketOption(tcp, &opt), ZT_FAILURE);
        EXPECT_EQ(ZT_GetError(), ZT_OPERATION_NOT_SUPPORTED_ERROR);
    }

    // The obsolete calls: the mode as a 4-byte word, linger as a ZTLinger.
    ZTInt32 one = 1, word = 0, len = sizeof word;
    ASSERT_EQ(ZT_SetSockOpt(tcp, ZT_SockOpt_Nonblocking, &one, sizeof one), ZT_SUCCESS);
    ASSERT_EQ(ZT_GetSockOpt(tcp, ZT_SockOpt_Nonblocking, &word, &len), ZT_SUCCESS);
    EXPECT_EQ(word, 1);
    EXPECT_EQ(len, 4);
    ZTLinger linger = {};
    len = sizeof linger;
    ASSERT_EQ(ZT_GetSockOpt(tcp, ZT_SockOpt_Linger, &linger, &len), ZT_SUCCESS);
    EXPECT_EQ(len, 8);
    // These are the 3 seconds set through ZT_SetSocketOption near the top, so both families of
    // calls must see the same socket state.
    EXPECT_EQ(linger.polarity, ZT_TRUE);
    EXPECT_EQ(ZT_IntervalToSeconds(linger.linger), 3u);
    ZT_Close(tcp);

    ZTFileDesc *udp = ZT_NewUDPSocket();
    opt = Option(ZT_SockOpt_McastTimeToLive);
    opt.value.mcast_ttl = 7;
    ASSERT_EQ(ZT_SetSocketOption(udp, &opt), ZT_SUCCESS);
    opt = Option(ZT_SockOpt_McastTimeToLive);
    ASSERT_EQ(ZT_GetSocketOption(udp, &opt), ZT_SUCCESS);
    EXPECT_EQ(opt.value.mcast_ttl, 7u);
    opt = Option(ZT_SockOpt_McastLoopback);
    opt.value.mcast_loopback = ZT_FALSE;
    ASSERT_EQ(ZT_SetSocketOption(udp, &opt), ZT_SUCCESS);
    opt = Option(ZT_SockOpt_McastLoopback);
    // Starts from a value that is not false, so the false read back has to be written by the call.
    opt.value.mcast_loopback = 9;
    ASSERT_EQ(ZT_GetSocketOption(udp, &opt), ZT_SUCCESS);
    EXPECT_EQ(opt.value.mcast_loopback, ZT_FALSE);
    ZT_Close(udp);
}

TEST(SocketOptions, UnknownOptionIsACallerError)
{
    ZTFileDesc *tcp = ZT_NewTCPSocket();
    ZTSocketOptionData opt;
    opt.option = static_cast<ZTSockOption>(99);
    EXPECT_CHECKED_FAILURE(ZT_GetSocketOption(tcp, &opt), "Unknown socket option", {
        EXPECT_EQ(ZT_GetSocketOption(tcp, &opt), ZT_FAILURE);
        EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);
    });
    ZT_Close(tcp);
}

TEST(SocketUdp, DatagramsWithAPeer)
{
    Peer peer = Peer::Run([](const PeerLink &link) {
        int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        // The port in sa is 0, so the kernel picks a free one and getsockname fetches it. The port
        // is told only after the bind, so a datagram sent before recvfrom starts is queued, not
        // lost.
        bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
        link.tell(ntohs(sa.sin_port));
        char buf[512];
        sockaddr_in from = {};
        len = sizeof from;
        ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &len);
        if (n <= 0)
            return 1;
        // Changing the first byte turns "Qdatagram" into "Rdatagram", which proves the reply
        // passed through the peer.
        buf[0] = 'R';
        return sendto(fd, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr *>(&from),
                      len) == n
                   ? 0
                   : 2;
    });
    uint16_t peerPort = static_cast<uint16_t>(peer.hear());
    ZTFileDesc *udp = ZT_NewUDPSocket();
    ZTNetAddr local = Loopback(0);
    ASSERT_EQ(ZT_Bind(udp, &local), ZT_SUCCESS);

    char buf[64];
    ZTNetAddr from;
    auto start = Clock::now();
    // Nothing has been sent to this socket yet, so the receive must run into its time-out. The
    // check below accepts 180 ms for 200 to allow for timer rounding.
    EXPECT_EQ(ZT_RecvFrom(udp, buf, sizeof buf, 0, &from, Ms(200)), -1);
    EXPECT_EQ(ZT_GetError(), ZT_IO_TIMEOUT_ERROR);
    EXPECT_GE(ElapsedMs(start), 180);

    ZTNetAddr to = Loopback(peerPort);
    ASSERT_EQ(ZT_SendTo(udp, "Qdatagram", 9, 0, &to, ZT_SecondsToInterval(5)), 9);
    // Clears the address so that the port checked below can only come from this receive.
    memset(&from, 0, sizeof from);
    ASSERT_EQ(ZT_RecvFrom(udp, buf, sizeof buf, 0, &from, ZT_SecondsToInterval(10)), 9);
    EXPECT_EQ(memcmp(buf, "Rdatagram", 9), 0);
    EXPECT_EQ(PortOf(from), peerPort);
    ZT_Close(udp);
    EXPECT_EQ(peer.wait(), 0);
}

}  // namespace
