// Sockets against the C library, in the same run:
//
// - Stream: a loopback TCP stream, a writer thread sending buffers of the
//   given size and the measured thread receiving them; ZT_Send/ZT_Recv on a
//   blocking runtime socket against send/recv on a blocking native one.
//   Compare bytes_per_second of the ZT_ and libc_ rows.
// - PollEcho: 16 active connections echo one byte each per iteration while
//   the given number of idle descriptors sit in the same poll list; ZT_Poll
//   with ZT_Recv/ZT_Send against poll(2) with recv/send. items_per_second
//   counts ready descriptors, so its inverse is the cost of one ready
//   descriptor as the idle ones grow.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zota.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// A connected pair of blocking native loopback sockets.
void NativePair(int fds[2])
{
    int l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    bind(l, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    listen(l, 1);
    getsockname(l, reinterpret_cast<sockaddr *>(&sa), &len);
    fds[0] = socket(AF_INET, SOCK_STREAM, 0);
    connect(fds[0], reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    fds[1] = accept(l, nullptr, nullptr);
    close(l);
}

void RaiseFileLimit(rlim_t want)
{
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < want) {
        rl.rlim_cur = rl.rlim_max == RLIM_INFINITY || rl.rlim_max > want ? want : rl.rlim_max;
        setrlimit(RLIMIT_NOFILE, &rl);
    }
}

// --- stream ---------------------------------------------------------------------------------

void ZT_Stream(benchmark::State &state)
{
    const ZTInt32 size = static_cast<ZTInt32>(state.range(0));
    ZTFileDesc *pair[2];
    if (ZT_NewTCPSocketPair(pair) != ZT_SUCCESS) {
        state.SkipWithError("no socket pair");
        return;
    }
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::vector<char> buf(static_cast<size_t>(size), 'w');
        while (!stop.load(std::memory_order_relaxed))
            if (ZT_Send(pair[1], buf.data(), size, 0, ZT_INTERVAL_NO_TIMEOUT) < 0)
                break;
        ZT_Shutdown(pair[1], 1);
    });
    std::vector<char> buf(static_cast<size_t>(size));
    for (auto _ : state) {
        ZTInt32 got = 0;
        while (got < size) {
            ZTInt32 n = ZT_Recv(pair[0], buf.data() + got, size - got, 0, ZT_INTERVAL_NO_TIMEOUT);
            if (n <= 0) {
                state.SkipWithError("receive failed");
                break;
            }
            got += n;
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
    // Drain until the writer, which may be waiting for room, has seen the
    // stop and ended its stream.
    stop = true;
    while (ZT_Recv(pair[0], buf.data(), size, 0, ZT_INTERVAL_NO_TIMEOUT) > 0) {
    }
    writer.join();
    ZT_Close(pair[0]);
    ZT_Close(pair[1]);
}
BENCHMARK(ZT_Stream)->Arg(4096)->Arg(65536)->UseRealTime();

void libc_Stream(benchmark::State &state)
{
    const size_t size = static_cast<size_t>(state.range(0));
    int pair[2];
    NativePair(pair);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::vector<char> buf(size, 'w');
        while (!stop.load(std::memory_order_relaxed)) {
            size_t sent = 0;
            while (sent < size) {
                ssize_t n = send(pair[1], buf.data() + sent, size - sent, MSG_NOSIGNAL);
                if (n < 0)
                    return;
                sent += static_cast<size_t>(n);
            }
        }
        shutdown(pair[1], SHUT_WR);
    });
    std::vector<char> buf(size);
    for (auto _ : state) {
        size_t got = 0;
        while (got < size) {
            ssize_t n = recv(pair[0], buf.data() + got, size - got, 0);
            if (n <= 0) {
                state.SkipWithError("receive failed");
                break;
            }
            got += static_cast<size_t>(n);
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(size));
    stop = true;
    while (recv(pair[0], buf.data(), size, 0) > 0) {
    }
    writer.join();
    close(pair[0]);
    close(pair[1]);
}
BENCHMARK(libc_Stream)->Arg(4096)->Arg(65536)->UseRealTime();

// --- many-connection echo through poll ------------------------------------------------------

constexpr int kActive = 16;

// kActive client/server pairs and `idle` idle pairs whose server ends are
// polled too.
struct EchoSet {
    std::vector<ZTFileDesc *> clients, servers, idle;

    explicit EchoSet(int idleCount)
    {
        RaiseFileLimit(static_cast<rlim_t>(2 * (kActive + idleCount) + 256));
        for (int i = 0; i < kActive + idleCount; i++) {
            ZTFileDesc *pair[2];
            if (ZT_NewTCPSocketPair(pair) != ZT_SUCCESS)
                return;
            ZTSocketOptionData opt;
            opt.option = ZT_SockOpt_NoDelay;
            opt.value.no_delay = ZT_TRUE;
            ZT_SetSocketOption(pair[0], &opt);
            ZT_SetSocketOption(pair[1], &opt);
            if (i < kActive) {
                clients.push_back(pair[0]);
                servers.push_back(pair[1]);
            } else {
                idle.push_back(pair[0]);
                idle.push_back(pair[1]);
            }
        }
    }
    bool complete(int idleCount) const
    {
        return static_cast<int>(clients.size()) == kActive &&
               static_cast<int>(idle.size()) == 2 * idleCount;
    }
    ~EchoSet()
    {
        for (auto *v : {&clients, &servers, &idle})
            for (ZTFileDesc *fd : *v)
                ZT_Close(fd);
    }
};

void ZT_PollEcho(benchmark::State &state)
{
    const int idleCount = static_cast<int>(state.range(0));
    EchoSet set(idleCount);
    if (!set.complete(idleCount)) {
        state.SkipWithError("not enough descriptors");
        return;
    }
    std::vector<ZTPollDesc> pds;
    for (ZTFileDesc *fd : set.servers)
        pds.push_back({fd, ZT_POLL_READ, 0});
    for (size_t i = 0; i < set.idle.size(); i += 2)
        pds.push_back({set.idle[i + 1], ZT_POLL_READ, 0});
    char byte = 'e';
    for (auto _ : state) {
        for (ZTFileDesc *c : set.clients)
            ZT_Send(c, &byte, 1, 0, ZT_INTERVAL_NO_TIMEOUT);
        int echoed = 0;
        while (echoed < kActive) {
            ZTInt32 n = ZT_Poll(pds.data(), static_cast<ZTIntn>(pds.size()), ZT_INTERVAL_NO_TIMEOUT);
            if (n <= 0) {
                state.SkipWithError("poll failed");
                return;
            }
            for (ZTPollDesc &pd : pds) {
                if (pd.out_flags & ZT_POLL_READ) {
                    ZT_Recv(pd.fd, &byte, 1, 0, ZT_INTERVAL_NO_TIMEOUT);
                    ZT_Send(pd.fd, &byte, 1, 0, ZT_INTERVAL_NO_TIMEOUT);
                    echoed++;
                }
            }
        }
        for (ZTFileDesc *c : set.clients)
            ZT_Recv(c, &byte, 1, 0, ZT_INTERVAL_NO_TIMEOUT);
    }
    state.SetItemsProcessed(state.iterations() * kActive);
}
BENCHMARK(ZT_PollEcho)->Arg(0)->Arg(256)->Arg(1024)->Arg(4096)->UseRealTime();

void libc_PollEcho(benchmark::State &state)
{
    const int idleCount = static_cast<int>(state.range(0));
    EchoSet set(idleCount);
    if (!set.complete(idleCount)) {
        state.SkipWithError("not enough descriptors");
        return;
    }
    // The same sockets, reached natively; their blocking emulation plays no
    // part, so they are used only after poll reports them ready.
    std::vector<int> clients;
    std::vector<pollfd> pfds;
    for (ZTFileDesc *fd : set.clients)
        clients.push_back(ZT_FileDesc2NativeHandle(fd));
    for (ZTFileDesc *fd : set.servers)
        pfds.push_back({ZT_FileDesc2NativeHandle(fd), POLLIN, 0});
    for (size_t i = 0; i < set.idle.size(); i += 2)
        pfds.push_back({ZT_FileDesc2NativeHandle(set.idle[i + 1]), POLLIN, 0});
    char byte = 'e';
    for (auto _ : state) {
        for (int c : clients)
            send(c, &byte, 1, MSG_NOSIGNAL);
        int echoed = 0;
        while (echoed < kActive) {
            if (poll(pfds.data(), pfds.size(), -1) <= 0) {
                state.SkipWithError("poll failed");
                return;
            }
            for (pollfd &p : pfds) {
                if (p.revents & POLLIN) {
                    recv(p.fd, &byte, 1, 0);
                    send(p.fd, &byte, 1, MSG_NOSIGNAL);
                    echoed++;
                }
            }
        }
        for (int c : clients) {
            pollfd p = {c, POLLIN, 0};
            while (recv(c, &byte, 1, 0) != 1)
                poll(&p, 1, -1);
        }
    }
    state.SetItemsProcessed(state.iterations() * kActive);
}
BENCHMARK(libc_PollEcho)->Arg(0)->Arg(256)->Arg(1024)->Arg(4096)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
