// Helpers of the socket and poll tests: an independent peer in a child
// process that speaks plain POSIX sockets, runtime threads running lambdas,
// and loopback addresses.
#ifndef ZOTA_TESTS_IO_SOCKET_SUPPORT_H
#define ZOTA_TESTS_IO_SOCKET_SUPPORT_H

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zota.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "threads/sync_helpers.h"

namespace sock_test {

using zt_test::Clock;
using zt_test::ElapsedMs;
using zt_test::Ms;
using zt_test::Start;

inline ZTNetAddr Loopback(uint16_t port)
{
    ZTNetAddr addr;
    ZT_InitializeNetAddr(ZT_IpAddrLoopback, port, &addr);
    return addr;
}

inline uint16_t PortOf(const ZTNetAddr &addr) { return ZT_ntohs(addr.inet.port); }

// The byte at position i of the test streams.
inline char PatternByte(size_t i) { return static_cast<char>((i * 7 + i / 251) & 0xFF); }

// --- plain POSIX sockets, for the peer and for the test's own probes ---------------

inline int PlainListener(uint16_t *port, int backlog = 5)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    if (bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 || listen(fd, backlog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len) != 0) {
        close(fd);
        return -1;
    }
    *port = ntohs(sa.sin_port);
    return fd;
}

inline int PlainConnect(uint16_t port, bool nonblocking = false)
{
    int fd = socket(AF_INET, SOCK_STREAM | (nonblocking ? SOCK_NONBLOCK : 0), 0);
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads exactly n bytes; false at the end of the stream or on an error.
inline bool ReadFully(int fd, void *buf, size_t n)
{
    char *p = static_cast<char *>(buf);
    while (n > 0) {
        ssize_t got = read(fd, p, n);
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

inline bool WriteFully(int fd, const void *buf, size_t n)
{
    const char *p = static_cast<const char *>(buf);
    while (n > 0) {
        ssize_t put = send(fd, p, n, MSG_NOSIGNAL);
        if (put <= 0)
            return false;
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

// A port on the loopback address with nobody listening (bound, so that no
// one else takes it while the test runs).
class DeadPort {
public:
    DeadPort()
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof sa;
        bind(fd_, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        getsockname(fd_, reinterpret_cast<sockaddr *>(&sa), &len);
        port_ = ntohs(sa.sin_port);
    }
    ~DeadPort() { close(fd_); }
    uint16_t port() const { return port_; }

private:
    int fd_;
    uint16_t port_;
};

// --- the peer process ------------------------------------------------------------------

// The peer's end of the control pipes: small numbers both ways.
struct PeerLink {
    int in;   // from the other side
    int out;  // to the other side
    void tell(int32_t v) const { (void)!write(out, &v, sizeof v); }
    int32_t hear() const
    {
        int32_t v = -1;
        return ReadFully(in, &v, sizeof v) ? v : -1;
    }
};

// A child process running body on a socket; its exit status is body's
// result (0: its own checks passed).
class Peer {
public:
    // The child listens on the loopback address (the port is told first) and,
    // with accept, runs body on the first connection it accepts; without, on
    // the listening socket itself.
    static Peer Listening(std::function<int(int fd, const PeerLink &link)> body, int backlog = 5,
                          bool accept = true)
    {
        return Peer([=](const PeerLink &link) {
            uint16_t port = 0;
            int l = PlainListener(&port, backlog);
            if (l < 0)
                return 90;
            link.tell(port);
            if (!accept)
                return body(l, link);
            int c = ::accept(l, nullptr, nullptr);
            if (c < 0)
                return 91;
            return body(c, link);
        });
    }

    // The child connects to port and runs body on the connection; it tells
    // its local port first.
    static Peer Connecting(uint16_t port, std::function<int(int fd, const PeerLink &link)> body)
    {
        return Peer([=](const PeerLink &link) {
            int fd = PlainConnect(port);
            if (fd < 0)
                return 92;
            sockaddr_in sa = {};
            socklen_t len = sizeof sa;
            getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
            link.tell(ntohs(sa.sin_port));
            return body(fd, link);
        });
    }

    // The child runs body with nothing set up but the control pipes.
    static Peer Run(std::function<int(const PeerLink &link)> body) { return Peer(std::move(body)); }

    Peer(Peer &&other) noexcept : pid_(other.pid_), link_(other.link_)
    {
        other.pid_ = -1;
        other.link_ = PeerLink{-1, -1};
    }
    Peer(const Peer &) = delete;
    ~Peer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (link_.in >= 0)
            close(link_.in);
        if (link_.out >= 0)
            close(link_.out);
    }

    void tell(int32_t v) const { link_.tell(v); }
    int32_t hear() const { return link_.hear(); }

    // The child's exit status, or -1 when it did not exit normally.
    int wait()
    {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_)
            return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    explicit Peer(std::function<int(const PeerLink &)> run)
    {
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0)
            abort();
        pid_ = fork();
        if (pid_ == 0) {
            // The peer holds nothing of the test's: its copies of the test's
            // sockets would keep them open after the test closes them.
            int keep[2] = {down[0], up[1]};
            closeAllBut(keep);
            _exit(run(PeerLink{down[0], up[1]}));
        }
        close(down[0]);
        close(up[1]);
        link_ = PeerLink{up[0], down[1]};
    }

    static void closeAllBut(int keep[2])
    {
        int lo = keep[0] < keep[1] ? keep[0] : keep[1];
        int hi = keep[0] < keep[1] ? keep[1] : keep[0];
        if (lo > 3)
            close_range(3, static_cast<unsigned>(lo - 1), 0);
        if (hi > lo + 1)
            close_range(static_cast<unsigned>(lo + 1), static_cast<unsigned>(hi - 1), 0);
        close_range(static_cast<unsigned>(hi + 1), ~0U, 0);
    }

    pid_t pid_;
    PeerLink link_;
};

// Raises the soft limit on open handles to at least want; false when the
// hard limit is lower.
inline bool RaiseFileLimit(rlim_t want)
{
    struct rlimit rl;
    if (getrlimit(RLIMIT_NOFILE, &rl) != 0)
        return false;
    if (rl.rlim_cur >= want)
        return true;
    if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < want)
        return false;
    rl.rlim_cur = want;
    return setrlimit(RLIMIT_NOFILE, &rl) == 0;
}

// A connected runtime socket to a peer listening on port.
inline ZTFileDesc *ConnectTo(uint16_t port)
{
    ZTFileDesc *fd = ZT_NewTCPSocket();
    if (!fd)
        return nullptr;
    ZTNetAddr addr = Loopback(port);
    if (ZT_Connect(fd, &addr, ZT_SecondsToInterval(10)) != ZT_SUCCESS) {
        ZT_Close(fd);
        return nullptr;
    }
    return fd;
}

// A runtime socket listening on an ephemeral loopback port.
inline ZTFileDesc *ListenOn(uint16_t *port, int backlog = 5)
{
    ZTFileDesc *fd = ZT_NewTCPSocket();
    ZTNetAddr addr = Loopback(0);
    if (!fd || ZT_Bind(fd, &addr) != ZT_SUCCESS || ZT_Listen(fd, backlog) != ZT_SUCCESS ||
        ZT_GetSockName(fd, &addr) != ZT_SUCCESS) {
        if (fd)
            ZT_Close(fd);
        return nullptr;
    }
    *port = PortOf(addr);
    return fd;
}

inline void SetNonblocking(ZTFileDesc *fd, bool on)
{
    ZTSocketOptionData opt;
    opt.option = ZT_SockOpt_Nonblocking;
    opt.value.non_blocking = on ? ZT_TRUE : ZT_FALSE;
    ASSERT_EQ(ZT_SetSocketOption(fd, &opt), ZT_SUCCESS);
}

}  // namespace sock_test

#endif  // ZOTA_TESTS_IO_SOCKET_SUPPORT_H
