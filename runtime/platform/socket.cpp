// Sockets on BSD sockets: every native socket is non-blocking, every send
// is made with MSG_NOSIGNAL so that a peer that went away gives an error
// instead of SIGPIPE.
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/socket.h"

// Makes one system call per function and turns its result into the runtime's convention, with
// errno handed to a mapping function that sets the error. Accept, receives and sends pass their
// raw result to attempt, which tells a count or descriptor from "wait and retry" and from a real
// failure; connect sorts its own result, and the remaining calls map a failure directly. Addresses
// reach the kernel by pointer cast, without conversion, which holds only while the assertions here
// do. The one shared piece of data is a constant table that _ZT_MD_MapOptionName reads to give the
// level and name the raw option calls take.
static_assert(sizeof(ZTNetAddr) == sizeof(struct sockaddr_in), "ZTNetAddr is a sockaddr_in");
static_assert(ZT_AF_INET == AF_INET, "the one family");
// Linger and membership values go through the raw option calls unconverted, so the caller's pairs
// of 32-bit words must have exactly the size the kernel expects.
static_assert(sizeof(struct linger) == 2 * sizeof(ZTInt32), "linger is two 32-bit words");
static_assert(sizeof(struct ip_mreq) == 2 * sizeof(ZTUint32), "a membership is two addresses");

namespace {

// Serves both as the length of an input address and as the capacity of an output one.
constexpr socklen_t kAddrLen = sizeof(ZTNetAddr);

bool wouldBlock(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

sockaddr *sa(ZTNetAddr *addr) { return reinterpret_cast<sockaddr *>(addr); }
const sockaddr *sa(const ZTNetAddr *addr) { return reinterpret_cast<const sockaddr *>(addr); }

// The end of one attempt: the result, ZT_MD_WOULD_BLOCK for the blocking
// emulation to wait on, or -1 with the error mapped.
template <typename Map>
ZTInt32 attempt(ssize_t rv, ZTBool nonblocking, Map map)
{
    // Zero counts as success: a receive gives 0 at the end of a stream, and an accept may give
    // descriptor 0.
    if (rv >= 0)
        return static_cast<ZTInt32>(rv);
    // Saved before anything else runs, since a later call could overwrite errno.
    int err = errno;
    // With EAGAIN, a blocking caller gets -2 and no error set; a non-blocking one falls through to
    // map and gets -1.
    if (!nonblocking && wouldBlock(err))
        return ZT_MD_WOULD_BLOCK;
    map(err);
    return -1;
}

struct OptionName {
    ZTInt32 level;  // -1: the platform has no such option
    ZTInt32 name;
};

// The platform's option for each ZTSockOption, in the order of the enum.
constexpr OptionName kOptionNames[ZT_SockOpt_Last] = {
    {-1, 0},                              // Nonblocking: the descriptor's mode
    {SOL_SOCKET, SO_LINGER},              // Linger
    {SOL_SOCKET, SO_REUSEADDR},           // Reuseaddr
    {SOL_SOCKET, SO_KEEPALIVE},           // Keepalive
    {SOL_SOCKET, SO_RCVBUF},              // RecvBufferSize
    {SOL_SOCKET, SO_SNDBUF},              // SendBufferSize
    {-1, 0},                              // IpTimeToLive: not offered
    {-1, 0},                              // IpTypeOfService: not offered
    {IPPROTO_IP, IP_ADD_MEMBERSHIP},      // AddMember
    {IPPROTO_IP, IP_DROP_MEMBERSHIP},     // DropMember
    {IPPROTO_IP, IP_MULTICAST_IF},        // McastInterface
    {IPPROTO_IP, IP_MULTICAST_TTL},       // McastTimeToLive
    {IPPROTO_IP, IP_MULTICAST_LOOP},      // McastLoopback
    {IPPROTO_TCP, TCP_NODELAY},           // NoDelay
    {IPPROTO_TCP, TCP_MAXSEG},            // MaxSegment
};

}  // namespace

ZTInt32 _ZT_MD_SOCKET(ZTInt32 domain, ZTInt32 type, ZTInt32 proto)
{
    // The mode is set as the socket is created, so no second call is needed that could fail and
    // leave a descriptor to close.
    int osfd = socket(domain, type | SOCK_NONBLOCK, proto);
    if (osfd < 0) {
        _MD_os2_map_socket_error(errno);
        return -1;
    }
    return osfd;
}

ZTInt32 _MD_MakeNonblock(ZTInt32 osfd)
{
    int flags = fcntl(osfd, F_GETFL);
    // The old flags are read first and kept in the new value; a socket already non-blocking skips
    // the second fcntl. Either call failing leaves its own errno for the mapping.
    if (flags < 0 || (!(flags & O_NONBLOCK) && fcntl(osfd, F_SETFL, flags | O_NONBLOCK) < 0)) {
        _MD_os2_map_socket_error(errno);
        return -1;
    }
    return 0;
}

ZTInt32 _MD_CloseSocket(ZTInt32 osfd)
{
    // Never retried: the handle is gone even when close reports EINTR.
    if (close(osfd) < 0) {
        _MD_os2_map_socket_error(errno);
        return -1;
    }
    return 0;
}

ZTInt32 _MD_SocketAvailable(ZTInt32 osfd)
{
    int count = 0;
    if (ioctl(osfd, FIONREAD, &count) < 0) {
        ZT_SetError(ZT_BAD_DESCRIPTOR_ERROR, errno);
        return -1;
    }
    return count;
}

ZTInt32 _ZT_MD_Accept(ZTInt32 osfd, ZTNetAddr *addr, ZTBool nonblocking)
{
    // The accepted socket does not inherit non-blocking mode on Linux.
    socklen_t len = kAddrLen;
    // Stands in for a null addr, so the kernel has a buffer that matches len.
    ZTNetAddr ignored;
    int rv = accept4(osfd, sa(addr ? addr : &ignored), &len, SOCK_NONBLOCK);
    return attempt(rv, nonblocking, _MD_os2_map_accept_error);
}

ZTInt32 _ZT_MD_Connect(ZTInt32 osfd, const ZTNetAddr *addr, ZTBool nonblocking)
{
    if (connect(osfd, sa(addr), kAddrLen) == 0)
        return 0;
    int err = errno;
    // A connect that has started reports EINPROGRESS, which attempt would treat as a failure,
    // hence the separate test. The handshake goes on in the kernel, and _ZT_MD_PendingError later
    // reads how it ended.
    if (!nonblocking && (err == EINPROGRESS || wouldBlock(err)))
        return ZT_MD_WOULD_BLOCK;
    _MD_os2_map_connect_error(err);
    return -1;
}

ZTInt32 _ZT_MD_Recv(ZTInt32 osfd, void *buf, ZTInt32 amount, ZTBool nonblocking)
{
    // amount must not be negative: the cast to size_t would turn it into a huge length.
    ssize_t rv = recv(osfd, buf, static_cast<size_t>(amount), 0);
    return attempt(rv, nonblocking, _MD_os2_map_recv_error);
}

ZTInt32 _ZT_MD_RecvFrom(ZTInt32 osfd, void *buf, ZTInt32 amount, ZTNetAddr *addr,
                        ZTBool nonblocking)
{
    socklen_t len = kAddrLen;
    ZTNetAddr ignored;
    // Each call takes one datagram; with no flags given, bytes beyond amount are dropped and the
    // result doesn't show it.
    ssize_t rv = recvfrom(osfd, buf, static_cast<size_t>(amount), 0, sa(addr ? addr : &ignored),
                          &len);
    return attempt(rv, nonblocking, _MD_os2_map_recvfrom_error);
}

ZTInt32 _ZT_MD_Send(ZTInt32 osfd, const void *buf, ZTInt32 amount, ZTBool nonblocking)
{
    // On a stream the count may be less than amount when the send buffer fills, so the caller has
    // to send the rest.
    ssize_t rv = send(osfd, buf, static_cast<size_t>(amount), MSG_NOSIGNAL);
    return attempt(rv, nonblocking, _MD_os2_map_send_error);
}

ZTInt32 _ZT_MD_SendTo(ZTInt32 osfd, const void *buf, ZTInt32 amount, const ZTNetAddr *addr,
                      ZTBool nonblocking)
{
    ssize_t rv = sendto(osfd, buf, static_cast<size_t>(amount), MSG_NOSIGNAL, sa(addr), kAddrLen);
    return attempt(rv, nonblocking, _MD_os2_map_sendto_error);
}

ZTInt32 _ZT_MD_Writev(ZTInt32 osfd, const ZTIOVec *iov, ZTInt32 n, ZTBool nonblocking)
{
    struct iovec vec[ZT_MAX_IOVECTOR_SIZE];
    // Must come before the loop, which would otherwise write past the end of vec.
    if (n > ZT_MAX_IOVECTOR_SIZE)
        n = ZT_MAX_IOVECTOR_SIZE;
    for (ZTInt32 i = 0; i < n; i++) {
        vec[i].iov_base = iov[i].iov_base;
        vec[i].iov_len = static_cast<size_t>(iov[i].iov_len);
    }
    // Zeroed, so there is no destination address and no control data: the socket has to be
    // connected.
    struct msghdr msg = {};
    msg.msg_iov = vec;
    msg.msg_iovlen = static_cast<size_t>(n);
    // sendmsg rather than writev, because writev has no flags argument to carry MSG_NOSIGNAL.
    ssize_t rv = sendmsg(osfd, &msg, MSG_NOSIGNAL);
    return attempt(rv, nonblocking, _MD_os2_map_send_error);
}

ZTInt32 _ZT_MD_PendingError(ZTInt32 osfd, ZTInt32 *err)
{
    int value = 0;
    socklen_t len = sizeof value;
    // Two errors are kept apart: a refused connect returns 0 here with ECONNREFUSED in *err, while
    // -1 means the query itself failed and *err is untouched.
    if (getsockopt(osfd, SOL_SOCKET, SO_ERROR, &value, &len) < 0) {
        _MD_os2_map_getsockopt_error(errno);
        return -1;
    }
    *err = value;
    return 0;
}

ZTInt32 _ZT_MD_BIND(ZTInt32 osfd, const ZTNetAddr *addr)
{
    if (bind(osfd, sa(addr), kAddrLen) < 0) {
        _MD_os2_map_bind_error(errno);
        return -1;
    }
    return 0;
}

ZTInt32 _ZT_MD_LISTEN(ZTInt32 osfd, ZTInt32 backlog)
{
    if (listen(osfd, backlog) < 0) {
        _MD_os2_map_listen_error(errno);
        return -1;
    }
    return 0;
}

ZTInt32 _ZT_MD_SHUTDOWN(ZTInt32 osfd, ZTInt32 how)
{
    // how is passed on as it is, so it must already be the platform's value: 0 ends receiving, 1
    // sending, 2 both.
    if (shutdown(osfd, how) < 0) {
        _MD_os2_map_shutdown_error(errno);
        return -1;
    }
    return 0;
}

ZTInt32 _ZT_MD_GETSOCKNAME(ZTInt32 osfd, ZTNetAddr *addr)
{
    socklen_t len = kAddrLen;
    if (getsockname(osfd, sa(addr), &len) < 0) {
        _MD_os2_map_getsockname_error(errno);
        return -1;
    }
    return 0;
}

ZTInt32 _ZT_MD_GETPEERNAME(ZTInt32 osfd, ZTNetAddr *addr)
{
    socklen_t len = kAddrLen;
    // Fails with ENOTCONN while the socket has no peer, for instance when a connect is still under
    // way.
    if (getpeername(osfd, sa(addr), &len) < 0) {
        _MD_os2_map_getpeername_error(errno);
        return -1;
    }
    return 0;
}

ZTInt32 _ZT_MD_MapOptionName(ZTSockOption option, ZTInt32 *level, ZTInt32 *name)
{
    // The option is the index itself, so it must be below ZT_SockOpt_Last and the table must
    // follow the enum's order. Index 1 (Linger) gives SOL_SOCKET and SO_LINGER; index 6
    // (IpTimeToLive) has level -1 and ends in the error below.
    const OptionName &entry = kOptionNames[option];
    if (entry.level < 0) {
        ZT_SetError(ZT_OPERATION_NOT_SUPPORTED_ERROR, 0);
        return -1;
    }
    *level = entry.level;
    *name = entry.name;
    return 0;
}

ZTInt32 _ZT_MD_GETSOCKOPT(ZTInt32 osfd, ZTInt32 level, ZTInt32 name, void *value, ZTInt32 *len)
{
    // socklen_t is unsigned, so -4 would become 4294967292; a negative length is passed as 0
    // instead. On success *len changes from the buffer's capacity to the size written, such as 16
    // to 4 for an int option; on failure it keeps its value.
    socklen_t n = *len < 0 ? 0 : static_cast<socklen_t>(*len);
    if (getsockopt(osfd, level, name, value, &n) < 0) {
        _MD_os2_map_getsockopt_error(errno);
        return -1;
    }
    *len = static_cast<ZTInt32>(n);
    return 0;
}

ZTInt32 _ZT_MD_SETSOCKOPT(ZTInt32 osfd, ZTInt32 level, ZTInt32 name, const void *value,
                          ZTInt32 len)
{
    // Same clamp as in _ZT_MD_GETSOCKOPT; the kernel then judges the zero length, and an int
    // option refuses it with EINVAL.
    socklen_t n = len < 0 ? 0 : static_cast<socklen_t>(len);
    if (setsockopt(osfd, level, name, value, n) < 0) {
        _MD_os2_map_setsockopt_error(errno);
        return -1;
    }
    return 0;
}
