// ZT_Interrupt ends a socket call that is already waiting; no interrupt is
// lost when it races the start of the wait; threads the runtime does not
// know use sockets too.
#include <atomic>
#include <memory>
#include <vector>

#include "io/socket_support.h"

namespace {

using namespace sock_test;

// The peer accepts and then neither sends nor reads until told.
int Silent(int fd, const PeerLink &link)
{
    link.hear();
    close(fd);
    return 0;
}

// One kind of blocking call: set up, then `call` blocks (it gets the time-out
// to use) and reports success.
struct BlockingCase {
    const char *name;
    std::function<void()> setUp;
    std::function<bool(ZTIntervalTime timeout)> call;
    std::function<void()> tearDown;
};

// Starts the call on a runtime thread, interrupts it once it waits, and
// checks it failed promptly with the interrupt, which it consumed.
void ExpectInterruptEnds(BlockingCase &c)
{
    SCOPED_TRACE(c.name);
    c.setUp();
    std::atomic<bool> succeeded{false};
    ZTErrorCode error = 0;
    ZTErrorCode after = 0;
    ZTThread *t = Start([&] {
        succeeded = c.call(ZT_SecondsToInterval(30));
        error = ZT_GetError();
        // The interrupt was consumed: a call that cannot wait now times out.
        c.call(ZT_INTERVAL_NO_WAIT);
        after = ZT_GetError();
    });
    ASSERT_NE(t, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto start = Clock::now();
    ASSERT_EQ(ZT_Interrupt(t), ZT_SUCCESS);
    ASSERT_EQ(ZT_JoinThread(t), ZT_SUCCESS);
    EXPECT_LT(ElapsedMs(start), 2000);
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(error, ZT_PENDING_INTERRUPT_ERROR);
    EXPECT_EQ(after, ZT_IO_TIMEOUT_ERROR);
    c.tearDown();
}

TEST(SocketInterrupt, EndsABlockedReceiveAcceptSendAndConnect)
{
    std::unique_ptr<Peer> peer;
    ZTFileDesc *fd = nullptr;
    uint16_t port = 0;
    std::vector<int> fillers;
    auto connectToSilentPeer = [&] {
        peer = std::make_unique<Peer>(Peer::Listening(Silent));
        fd = ConnectTo(static_cast<uint16_t>(peer->hear()));
        ASSERT_NE(fd, nullptr) << "error " << ZT_GetError() << " os " << ZT_GetOSError();
    };
    auto closeAll = [&] {
        if (fd)
            ZT_Close(fd);
        fd = nullptr;
        for (int f : fillers)
            close(f);
        fillers.clear();
        if (peer) {
            peer->tell(0);
            EXPECT_EQ(peer->wait(), 0);
        }
        peer.reset();
    };
    std::vector<char> big(8 << 20, 'x');

    BlockingCase cases[] = {
        {"recv", connectToSilentPeer,
         [&](ZTIntervalTime timeout) {
             char buf[64];
             return ZT_Recv(fd, buf, sizeof buf, 0, timeout) >= 0;
         },
         closeAll},
        {"accept", [&] { fd = ListenOn(&port); },
         [&](ZTIntervalTime timeout) { return ZT_Accept(fd, nullptr, timeout) != nullptr; },
         closeAll},
        {"send",
         [&] {
             connectToSilentPeer();
             ZTSocketOptionData opt;
             opt.option = ZT_SockOpt_SendBufferSize;
             opt.value.send_buffer_size = 4096;
             ZT_SetSocketOption(fd, &opt);
         },
         // The peer never reads: 8 MiB cannot all go out.
         [&](ZTIntervalTime timeout) {
             return ZT_Send(fd, big.data(), static_cast<ZTInt32>(big.size()), 0, timeout) >= 0;
         },
         closeAll},
        {"connect",
         [&] {
             // A listener with a full queue drops the SYN: the connect waits.
             peer = std::make_unique<Peer>(Peer::Listening(Silent, 0, false));
             port = static_cast<uint16_t>(peer->hear());
             for (int i = 0; i < 4; i++)
                 fillers.push_back(PlainConnect(port, true));
             std::this_thread::sleep_for(std::chrono::milliseconds(100));
         },
         [&](ZTIntervalTime timeout) {
             ZTFileDesc *c = ZT_NewTCPSocket();
             ZTNetAddr addr = Loopback(port);
             ZTStatus rv = ZT_Connect(c, &addr, timeout);
             ZTErrorCode code = ZT_GetError();
             ZT_Close(c);
             ZT_SetError(code, 0);
             return rv == ZT_SUCCESS;
         },
         closeAll},
    };
    for (BlockingCase &c : cases)
        ExpectInterruptEnds(c);
}

// An interrupt that arrives while not in a call fails the next socket call,
// and only that one.
TEST(SocketInterrupt, PendingInterruptFailsTheNextCallOnly)
{
    ZTFileDesc *pair[2];
    ASSERT_EQ(ZT_NewTCPSocketPair(pair), ZT_SUCCESS);
    ZTThread *t = Start([&] {
        ZT_Interrupt(ZT_GetCurrentThread());
        EXPECT_EQ(ZT_Send(pair[0], "x", 1, 0, ZT_SecondsToInterval(5)), -1);
        EXPECT_EQ(ZT_GetError(), ZT_PENDING_INTERRUPT_ERROR);
        EXPECT_EQ(ZT_Send(pair[0], "x", 1, 0, ZT_SecondsToInterval(5)), 1);
    });
    ASSERT_EQ(ZT_JoinThread(t), ZT_SUCCESS);
    ZT_Close(pair[0]);
    ZT_Close(pair[1]);
}

// Interrupts aimed at every moment around the start of a wait: each must end
// the receive it was meant for. A lost one leaves the receive waiting for
// its whole time-out, which then fails the check.
TEST(SocketInterrupt, NoInterruptIsLostAroundTheWait)
{
    ZTFileDesc *pair[2];
    ASSERT_EQ(ZT_NewTCPSocketPair(pair), ZT_SUCCESS);
    constexpr int kRounds = 300;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    std::atomic<int> wrong{0};
    ZTThread *t = Start([&] {
        char buf[8];
        for (int i = 0; i < kRounds; i++) {
            started.store(i + 1);
            if (ZT_Recv(pair[0], buf, sizeof buf, 0, ZT_SecondsToInterval(10)) != -1 ||
                ZT_GetError() != ZT_PENDING_INTERRUPT_ERROR)
                wrong++;
            finished.store(i + 1);
        }
    });
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < kRounds; i++) {
        while (started.load() <= i)
            std::this_thread::yield();
        // Vary the moment: at once, after a few spins, after a short sleep.
        for (int spin = 0; spin < (i % 7) * 200; spin++)
            std::atomic_signal_fence(std::memory_order_seq_cst);
        if (i % 5 == 4)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        ZT_Interrupt(t);
        while (finished.load() <= i)
            std::this_thread::yield();
    }
    ASSERT_EQ(ZT_JoinThread(t), ZT_SUCCESS);
    EXPECT_EQ(wrong.load(), 0);
    ZT_Close(pair[0]);
    ZT_Close(pair[1]);
}

// A thread without a runtime record waits and times out like any other; it
// simply cannot be interrupted.
TEST(SocketInterrupt, UnknownThreadUsesSockets)
{
    ZTFileDesc *pair[2];
    ASSERT_EQ(ZT_NewTCPSocketPair(pair), ZT_SUCCESS);
    std::thread outsider([&] {
        EXPECT_EQ(ZT_GetCurrentThread(), nullptr);
        char buf[4];
        auto start = Clock::now();
        EXPECT_EQ(ZT_Recv(pair[0], buf, sizeof buf, 0, Ms(300)), -1);
        EXPECT_EQ(ZT_GetError(), ZT_IO_TIMEOUT_ERROR);
        EXPECT_GE(ElapsedMs(start), 270);
        EXPECT_EQ(ZT_Send(pair[0], "ok", 2, 0, ZT_SecondsToInterval(5)), 2);
        EXPECT_EQ(ZT_Recv(pair[0], buf, sizeof buf, 0, ZT_SecondsToInterval(5)), 2);
    });
    char buf[4];
    ASSERT_EQ(ZT_Recv(pair[1], buf, sizeof buf, 0, ZT_SecondsToInterval(5)), 2);
    ASSERT_EQ(ZT_Send(pair[1], buf, 2, 0, ZT_SecondsToInterval(5)), 2);
    outsider.join();
    ZT_Close(pair[0]);
    ZT_Close(pair[1]);
}

}  // namespace
