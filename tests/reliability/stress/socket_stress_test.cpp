// Stress: an echo server on one thread serves 200 clients at once through
// ZT_Poll (more descriptors than it keeps on its stack). Each client thread
// connects, waits until every client is connected, then sends its own byte
// pattern in chunks and checks each chunk's echo. Data lost, duplicated or
// handed to the wrong connection shows up as a wrong byte; a readiness the
// server misses shows up as a poll that times out.
#include <gtest/gtest.h>
#include <zota.h>

#include <atomic>
#include <string>
#include <vector>

namespace {

constexpr int kClients = 200;
constexpr int kChunk = 1500;
constexpr int kChunks = 12;
constexpr int kBuf = 4096;
// Long enough that only a lost wake-up or lost data reaches it, even on a
// loaded machine under a sanitizer.
ZTIntervalTime Patience() { return ZT_SecondsToInterval(60); }

char PatternByte(int client, int i) { return static_cast<char>((client * 131 + i * 7 + i / 251) & 0xFF); }

struct Shared {
    ZTUint16 port = 0;
    ZTLock *lock = nullptr;  // guards connected; a leaf lock
    ZTCondVar *allConnected = nullptr;
    int connected = 0;
    std::atomic<int> failures{0};
    std::atomic<int> echoed{0};  // clients whose whole pattern came back
    std::string firstFailure;    // written under lock
};

void Fail(Shared *s, const std::string &what)
{
    if (s->failures.fetch_add(1) == 0) {
        ZT_Lock(s->lock);
        s->firstFailure = what;
        ZT_Unlock(s->lock);
    }
}

struct Client {
    Shared *shared;
    int id;
};

bool ReceiveFully(ZTFileDesc *fd, char *buf, int amount)
{
    for (int got = 0; got < amount;) {
        ZTInt32 n = ZT_Recv(fd, buf + got, amount - got, 0, Patience());
        if (n <= 0)
            return false;
        got += n;
    }
    return true;
}

void RunClient(void *arg)
{
    auto *c = static_cast<Client *>(arg);
    Shared *s = c->shared;
    const std::string who = "client " + std::to_string(c->id);
    ZTFileDesc *fd = ZT_NewTCPSocket();
    ZTNetAddr addr;
    bool ok = fd && ZT_InitializeNetAddr(ZT_IpAddrLoopback, s->port, &addr) == ZT_SUCCESS &&
              ZT_Connect(fd, &addr, Patience()) == ZT_SUCCESS;

    // Every client holds its connection open before any sends, so the
    // server polls all of them at once. A client that failed still counts,
    // or the others would wait for it for ever.
    ZT_Lock(s->lock);
    if (++s->connected == kClients)
        ZT_NotifyAllCondVar(s->allConnected);
    while (s->connected < kClients)
        ZT_WaitCondVar(s->allConnected, ZT_INTERVAL_NO_TIMEOUT);
    ZT_Unlock(s->lock);

    if (!ok) {
        Fail(s, who + ": connect failed, error " + std::to_string(ZT_GetError()));
    } else {
        char out[kChunk], in[kChunk];
        for (int k = 0; k < kChunks && ok; k++) {
            for (int i = 0; i < kChunk; i++)
                out[i] = PatternByte(c->id, k * kChunk + i);
            if (ZT_Send(fd, out, kChunk, 0, Patience()) != kChunk) {
                Fail(s, who + ": send failed, error " + std::to_string(ZT_GetError()));
                ok = false;
            } else if (!ReceiveFully(fd, in, kChunk)) {
                Fail(s, who + ": echo of chunk " + std::to_string(k) + " did not arrive, error " +
                            std::to_string(ZT_GetError()));
                ok = false;
            } else {
                for (int i = 0; i < kChunk && ok; i++) {
                    if (in[i] != out[i]) {
                        Fail(s, who + ": wrong byte at " + std::to_string(k * kChunk + i));
                        ok = false;
                    }
                }
            }
        }
        if (ok)
            s->echoed++;
    }
    if (fd)
        ZT_Close(fd);
}

// Accepts the clients and echoes what each sends until every connection
// has closed. Returns false (with a failure recorded) if it gives up.
bool Serve(Shared *s, ZTFileDesc *listener)
{
    std::vector<ZTFileDesc *> conns;
    std::vector<ZTPollDesc> pds;
    int accepted = 0;
    char buf[kBuf];
    while (accepted < kClients || !conns.empty()) {
        pds.clear();
        if (accepted < kClients)
            pds.push_back(ZTPollDesc{listener, ZT_POLL_READ, 0});
        for (ZTFileDesc *c : conns)
            pds.push_back(ZTPollDesc{c, ZT_POLL_READ, 0});
        ZTInt32 ready = ZT_Poll(pds.data(), static_cast<ZTIntn>(pds.size()), Patience());
        if (ready <= 0) {
            Fail(s, "server: poll over " + std::to_string(pds.size()) + " descriptors returned " +
                        std::to_string(ready) + ", error " + std::to_string(ZT_GetError()));
            break;
        }
        std::vector<ZTFileDesc *> open;
        for (const ZTPollDesc &pd : pds) {
            if (pd.fd == listener) {
                if (pd.out_flags & ZT_POLL_READ) {
                    ZTNetAddr peer;
                    ZTFileDesc *c = ZT_Accept(listener, &peer, Patience());
                    if (c) {
                        open.push_back(c);
                        accepted++;
                    } else {
                        Fail(s, "server: accept failed, error " + std::to_string(ZT_GetError()));
                    }
                }
                continue;
            }
            if (pd.out_flags & ~ZT_POLL_READ) {
                Fail(s, "server: unexpected poll flags " + std::to_string(pd.out_flags));
                ZT_Close(pd.fd);
                continue;
            }
            if (!(pd.out_flags & ZT_POLL_READ)) {
                open.push_back(pd.fd);
                continue;
            }
            ZTInt32 n = ZT_Recv(pd.fd, buf, kBuf, 0, ZT_INTERVAL_NO_WAIT);
            if (n > 0 && ZT_Send(pd.fd, buf, n, 0, Patience()) == n) {
                open.push_back(pd.fd);
                continue;
            }
            if (n < 0)
                Fail(s, "server: receive after a read readiness failed, error " +
                            std::to_string(ZT_GetError()));
            else if (n > 0)
                Fail(s, "server: echo failed, error " + std::to_string(ZT_GetError()));
            ZT_Close(pd.fd);
        }
        conns.swap(open);
        if (s->failures.load() > 0 && accepted < kClients)
            break;
    }
    for (ZTFileDesc *c : conns)
        ZT_Close(c);
    return s->failures.load() == 0;
}

}  // namespace

TEST(SocketStress, EchoServerUnderTwoHundredConcurrentClients)
{
    Shared s;
    s.lock = ZT_NewLock();
    ASSERT_NE(s.lock, nullptr);
    s.allConnected = ZT_NewCondVar(s.lock);
    ASSERT_NE(s.allConnected, nullptr);

    ZTFileDesc *listener = ZT_NewTCPSocket();
    ASSERT_NE(listener, nullptr);
    ZTNetAddr addr;
    ASSERT_EQ(ZT_InitializeNetAddr(ZT_IpAddrLoopback, 0, &addr), ZT_SUCCESS);
    ASSERT_EQ(ZT_Bind(listener, &addr), ZT_SUCCESS);
    ASSERT_EQ(ZT_Listen(listener, kClients), ZT_SUCCESS);
    ASSERT_EQ(ZT_GetSockName(listener, &addr), ZT_SUCCESS);
    s.port = ZT_ntohs(addr.inet.port);

    std::vector<Client> clients(kClients);
    std::vector<ZTThread *> threads;
    for (int i = 0; i < kClients; i++) {
        clients[i] = Client{&s, i};
        ZTThread *t = ZT_CreateThread(ZT_USER_THREAD, RunClient, &clients[i], ZT_PRIORITY_NORMAL,
                                      ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 256 * 1024);
        if (t) {
            threads.push_back(t);
            continue;
        }
        // Stand in for the missing client at the start line.
        ADD_FAILURE() << "could not start client " << i;
        ZT_Lock(s.lock);
        if (++s.connected == kClients)
            ZT_NotifyAllCondVar(s.allConnected);
        ZT_Unlock(s.lock);
    }
    if (threads.size() == kClients)
        Serve(&s, listener);
    // A server that gave up has closed its connections; closing the
    // listener turns away the connections still queued, so every client's
    // wait ends and the joins return.
    EXPECT_EQ(ZT_Close(listener), ZT_SUCCESS);
    for (ZTThread *t : threads)
        EXPECT_EQ(ZT_JoinThread(t), ZT_SUCCESS);
    EXPECT_EQ(s.failures.load(), 0) << "first: " << s.firstFailure;
    EXPECT_EQ(s.echoed.load(), kClients);

    ZT_DestroyCondVar(s.allConnected);
    ZT_DestroyLock(s.lock);
}
