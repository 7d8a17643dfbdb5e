// TCP and UDP sockets: the two method tables, creation and import, the
// blocking emulation with time-outs, the socket pair and the completion test
// of a non-blocking connect.
//
// Every native socket is non-blocking. A descriptor in blocking mode (the
// default) makes one attempt and, when the platform would have to wait,
// waits for readiness with the caller's time-out and tries again; each wait
// is given the whole time-out anew. The wait ends early, with
// ZT_PENDING_INTERRUPT_ERROR, when the thread is interrupted. Socket calls
// take no runtime lock: one thread may receive while another sends.
#include <string.h>

#include "core/runtime.h"
#include "io/socket_internal.h"
#include "threads/thread_internal.h"

namespace {

constexpr ZTInt32 kStream = 1;

ZTInt32 osfdOf(ZTFileDesc *fd) { return fd->secret->md.osfd; }
ZTBool nonblockingOf(ZTFileDesc *fd) { return fd->secret->nonblocking; }

// The blocking emulation around one kind of attempt (see the top of the
// file). A time-out sets ZT_IO_TIMEOUT_ERROR with platform error 0.
template <typename Attempt>
ZTInt32 untilDone(ZTFileDesc *fd, int want, ZTIntervalTime timeout, Attempt attempt)
{
    for (;;) {
        ZTInt32 rv = attempt();
        if (rv != ZT_MD_WOULD_BLOCK)
            return rv;
        ZTInt32 ready = _ZT_WaitForIO(osfdOf(fd), want, timeout);
        if (ready == 0)
            ZT_SetError(ZT_IO_TIMEOUT_ERROR, 0);
        if (ready <= 0)
            return -1;
    }
}

// Sends all of buf (to addr when given), or on a non-blocking descriptor
// what one attempt takes. The count sent, or -1.
ZTInt32 sendAll(ZTFileDesc *fd, const void *buf, ZTInt32 amount, const ZTNetAddr *addr,
                ZTIntervalTime timeout)
{
    if (amount <= 0)
        return 0;
    const ZTInt32 osfd = osfdOf(fd);
    const ZTBool nonblocking = nonblockingOf(fd);
    const char *p = static_cast<const char *>(buf);
    ZTInt32 total = 0;
    for (;;) {
        ZTInt32 n = untilDone(fd, ZT_MD_WANT_WRITE, timeout, [&] {
            return addr ? _ZT_MD_SendTo(osfd, p + total, amount - total, addr, nonblocking)
                        : _ZT_MD_Send(osfd, p + total, amount - total, nonblocking);
        });
        if (n < 0)
            return -1;
        total += n;
        if (nonblocking || total == amount)
            return total;
        // A partial transfer means the send buffer is full: wait for room
        // before the next attempt. An interrupt or a time-out fails the
        // call; a failed wait reports what was sent, with its error set.
        ZTInt32 ready = _ZT_WaitForIO(osfd, ZT_MD_WANT_WRITE, timeout);
        if (ready == 0) {
            ZT_SetError(ZT_IO_TIMEOUT_ERROR, 0);
            return -1;
        }
        if (ready < 0)
            return ZT_GetError() == ZT_PENDING_INTERRUPT_ERROR ? -1 : total;
    }
}

ZTInt32 recvOnce(ZTFileDesc *fd, void *buf, ZTInt32 amount, ZTIntervalTime timeout)
{
    if (amount < 0) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return -1;
    }
    ZT_RTLOG(_zt_ioLog, ZT_LOG_DEBUG,
             ("recv: fd=%p osfd=%d buf=%p amount=%d", (void *)fd, osfdOf(fd), buf, amount));
    const ZTInt32 osfd = osfdOf(fd);
    const ZTBool nonblocking = nonblockingOf(fd);
    ZTInt32 rv = untilDone(fd, ZT_MD_WANT_READ, timeout,
                           [&] { return _ZT_MD_Recv(osfd, buf, amount, nonblocking); });
    ZT_RTLOG(_zt_ioLog, ZT_LOG_DEBUG,
             ("recv -> %d, error = %d, os error = %d", rv, rv < 0 ? ZT_GetError() : 0,
              rv < 0 ? ZT_GetOSError() : 0));
    return rv;
}

ZTInt32 sendLogged(ZTFileDesc *fd, const void *buf, ZTInt32 amount, ZTIntervalTime timeout)
{
    ZT_RTLOG(_zt_ioLog, ZT_LOG_DEBUG,
             ("send: fd=%p osfd=%d buf=%p amount=%d", (void *)fd, osfdOf(fd), buf, amount));
    ZTInt32 rv = sendAll(fd, buf, amount, nullptr, timeout);
    ZT_RTLOG(_zt_ioLog, ZT_LOG_DEBUG, ("send -> %d", rv));
    return rv;
}

// The outcome of a connect the platform reports finished: 0 when
// connected, else -1 with the connect's own error. Writable alone does not
// mean connected here: a refused connect is writable too.
ZTInt32 connectOutcome(ZTInt32 osfd)
{
    ZTInt32 err = 0;
    if (_ZT_MD_PendingError(osfd, &err) < 0)
        return -1;
    if (err != 0) {
        _MD_os2_map_connect_error(err);
        return -1;
    }
    return 0;
}

bool badAddress(const void *addr)
{
    if (addr)
        return false;
    ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
    return true;
}

ZTFileDesc *wrapSocket(ZTInt32 osfd, const ZTIOMethods *methods)
{
    ZTFileDesc *fd = ZT_AllocFileDesc(osfd, methods);
    if (!fd) {
        _MD_CloseSocket(osfd);
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
    }
    return fd;
}

ZTFileDesc *importSocket(ZTInt32 osfd, const ZTIOMethods *methods)
{
    ZT_ENSURE_INIT();
    // The blocking emulation relies on a non-blocking native socket: a
    // blocking one would wait in the kernel, past every time-out and
    // interrupt.
    if (_MD_MakeNonblock(osfd) < 0) {
        ZTErrorCode code = ZT_GetError();
        ZTInt32 os = ZT_GetOSError();
        _MD_CloseSocket(osfd);
        ZT_SetError(code, os);
        return nullptr;
    }
    return wrapSocket(osfd, methods);
}

bool sameAddress(const ZTNetAddr &a, const ZTNetAddr &b)
{
    return a.inet.family == b.inet.family && a.inet.port == b.inet.port && a.inet.ip == b.inet.ip;
}

// --- the socket slots ----------------------------------------------------------

ZTStatus sockClose(ZTFileDesc *fd) { return _ZT_CloseBottom(fd, _MD_CloseSocket); }

ZTInt32 sockRead(ZTFileDesc *fd, void *buf, ZTInt32 amount)
{
    if (!_ZT_IOThreadChecks())
        return -1;
    return recvOnce(fd, buf, amount, ZT_INTERVAL_NO_TIMEOUT);
}

ZTInt32 sockWrite(ZTFileDesc *fd, const void *buf, ZTInt32 amount)
{
    if (!_ZT_IOThreadChecks())
        return -1;
    return sendLogged(fd, buf, amount, ZT_INTERVAL_NO_TIMEOUT);
}

ZTInt32 sockAvailable(ZTFileDesc *fd) { return _MD_SocketAvailable(osfdOf(fd)); }
ZTInt64 sockAvailable64(ZTFileDesc *fd) { return _MD_SocketAvailable(osfdOf(fd)); }

ZTStatus sockSync(ZTFileDesc *fd)
{
    (void)fd;
    return ZT_SUCCESS;
}

// Gathers the vectors; after a partial transfer the rest goes out as the
// unwritten tail of the first incomplete vector followed by the later ones.
ZTInt32 sockWritev(ZTFileDesc *fd, const ZTIOVec *iov, ZTInt32 size, ZTIntervalTime timeout)
{
    if (!_ZT_IOThreadChecks())
        return -1;
    ZTInt64 amount = 0;
    for (ZTInt32 i = 0; i < size; i++) {
        if (iov[i].iov_len < 0) {
            ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
            return -1;
        }
        amount += iov[i].iov_len;
    }
    if (size < 0 || amount > 0x7FFFFFFF) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return -1;
    }

    const ZTInt32 osfd = osfdOf(fd);
    const ZTBool nonblocking = nonblockingOf(fd);
    ZTIOVec local[ZT_MAX_IOVECTOR_SIZE];
    ZTIOVec *grown = nullptr;  // only a caller of the slot itself passes more
    const ZTIOVec *cur = iov;
    ZTInt32 curSize = size;
    ZTInt32 total = 0;
    while (total < amount) {
        ZTInt32 n = untilDone(fd, ZT_MD_WANT_WRITE, timeout,
                              [&] { return _ZT_MD_Writev(osfd, cur, curSize, nonblocking); });
        if (n < 0) {
            total = -1;
            break;
        }
        total += n;
        if (nonblocking || total == amount)
            break;

        ZTInt32 first = 0;
        ZTInt32 done = total;
        while (done >= iov[first].iov_len) {
            done -= iov[first].iov_len;
            first++;
        }
        ZTInt32 rest = size - first;
        ZTIOVec *list = local;
        if (rest > ZT_MAX_IOVECTOR_SIZE) {
            if (!grown)
                grown = static_cast<ZTIOVec *>(
                    ZT_Malloc(static_cast<ZTUint32>(rest * sizeof(ZTIOVec))));
            if (!grown) {
                ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
                total = -1;
                break;
            }
            list = grown;
        }
        list[0].iov_base = iov[first].iov_base + done;
        list[0].iov_len = iov[first].iov_len - done;
        for (ZTInt32 i = 1; i < rest; i++)
            list[i] = iov[first + i];
        cur = list;
        curSize = rest;
    }
    ZT_Free(grown);
    return total;
}

ZTStatus sockConnect(ZTFileDesc *fd, const ZTNetAddr *addr, ZTIntervalTime timeout)
{
    if (_ZT_TakePendingInterrupt(_ZT_MD_CURRENT_THREAD()))
        return ZT_FAILURE;
    if (badAddress(addr))
        return ZT_FAILURE;
    const ZTInt32 osfd = osfdOf(fd);
    ZTInt32 rv = _ZT_MD_Connect(osfd, addr, nonblockingOf(fd));
    if (rv == ZT_MD_WOULD_BLOCK) {
        ZTInt32 ready = _ZT_WaitForIO(osfd, ZT_MD_WANT_WRITE, timeout);
        if (ready == 0)
            ZT_SetError(ZT_IO_TIMEOUT_ERROR, 0);
        rv = ready > 0 ? connectOutcome(osfd) : -1;
    }
    ZT_RTLOG(_zt_ioLog, ZT_LOG_DEBUG, ("connect -> %d", rv));
    return rv == 0 ? ZT_SUCCESS : ZT_FAILURE;
}

ZTFileDesc *sockAccept(ZTFileDesc *fd, ZTNetAddr *addr, ZTIntervalTime timeout)
{
    if (!_ZT_IOThreadChecks())
        return nullptr;
    const ZTInt32 osfd = osfdOf(fd);
    const ZTBool nonblocking = nonblockingOf(fd);
    ZTInt32 newfd = untilDone(fd, ZT_MD_WANT_READ, timeout,
                              [&] { return _ZT_MD_Accept(osfd, addr, nonblocking); });
    if (newfd < 0)
        return nullptr;
    ZTFileDesc *accepted = wrapSocket(newfd, &_zt_tcpMethods);
    if (accepted)
        accepted->secret->nonblocking = nonblocking;
    return accepted;
}

ZTStatus sockBind(ZTFileDesc *fd, const ZTNetAddr *addr)
{
    if (badAddress(addr))
        return ZT_FAILURE;
    if (_ZT_SetBoolOption(osfdOf(fd), ZT_SockOpt_Reuseaddr, ZT_TRUE) < 0)
        return ZT_FAILURE;
    return _ZT_MD_BIND(osfdOf(fd), addr) < 0 ? ZT_FAILURE : ZT_SUCCESS;
}

ZTStatus sockListen(ZTFileDesc *fd, ZTInt32 backlog)
{
    return _ZT_MD_LISTEN(osfdOf(fd), backlog) < 0 ? ZT_FAILURE : ZT_SUCCESS;
}

ZTStatus sockShutdown(ZTFileDesc *fd, ZTInt32 how)
{
    return _ZT_MD_SHUTDOWN(osfdOf(fd), how) < 0 ? ZT_FAILURE : ZT_SUCCESS;
}

// The flags of the receive and send calls are not passed on: the platform
// calls always get 0.
ZTInt32 sockRecv(ZTFileDesc *fd, void *buf, ZTInt32 amount, ZTInt32 flags, ZTIntervalTime timeout)
{
    (void)flags;
    if (!_ZT_IOThreadChecks())
        return -1;
    return recvOnce(fd, buf, amount, timeout);
}

ZTInt32 sockSend(ZTFileDesc *fd, const void *buf, ZTInt32 amount, ZTInt32 flags,
                 ZTIntervalTime timeout)
{
    (void)flags;
    if (!_ZT_IOThreadChecks())
        return -1;
    return sendLogged(fd, buf, amount, timeout);
}

ZTInt32 sockRecvfrom(ZTFileDesc *fd, void *buf, ZTInt32 amount, ZTInt32 flags, ZTNetAddr *addr,
                     ZTIntervalTime timeout)
{
    (void)flags;
    if (!_ZT_IOThreadChecks())
        return -1;
    if (amount < 0) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return -1;
    }
    const ZTInt32 osfd = osfdOf(fd);
    const ZTBool nonblocking = nonblockingOf(fd);
    return untilDone(fd, ZT_MD_WANT_READ, timeout,
                     [&] { return _ZT_MD_RecvFrom(osfd, buf, amount, addr, nonblocking); });
}

ZTInt32 sockSendto(ZTFileDesc *fd, const void *buf, ZTInt32 amount, ZTInt32 flags,
                   const ZTNetAddr *addr, ZTIntervalTime timeout)
{
    (void)flags;
    if (!_ZT_IOThreadChecks())
        return -1;
    if (badAddress(addr))
        return -1;
    return sendAll(fd, buf, amount, addr, timeout);
}

// Readiness comes from the platform (ZT_Poll); a socket holds nothing of its
// own to report.
ZTInt16 sockPoll(ZTFileDesc *fd, ZTInt16 in_flags, ZTInt16 *out_flags)
{
    (void)fd;
    *out_flags = 0;
    return in_flags;
}

ZTInt32 sockAcceptread(ZTFileDesc *sd, ZTFileDesc **nd, ZTNetAddr **raddr, void *buf,
                       ZTInt32 amount, ZTIntervalTime timeout)
{
    if (!_ZT_IOThreadChecks())
        return -1;
    if (nonblockingOf(sd)) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return -1;
    }
    *nd = nullptr;
    return _ZT_EmulateAcceptRead(sd, nd, raddr, buf, amount, timeout);
}

ZTInt32 sockTransmitfile(ZTFileDesc *sd, ZTFileDesc *fd, const void *headers, ZTInt32 hlen,
                         ZTTransmitFileFlags flags, ZTIntervalTime timeout)
{
    if (!_ZT_IOThreadChecks())
        return -1;
    if (nonblockingOf(sd)) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return -1;
    }
    return _ZT_EmulateTransmitFile(sd, fd, headers, hlen, flags, timeout);
}

ZTStatus sockGetsockname(ZTFileDesc *fd, ZTNetAddr *addr)
{
    return _ZT_MD_GETSOCKNAME(osfdOf(fd), addr) < 0 ? ZT_FAILURE : ZT_SUCCESS;
}

ZTStatus sockGetpeername(ZTFileDesc *fd, ZTNetAddr *addr)
{
    return _ZT_MD_GETPEERNAME(osfdOf(fd), addr) < 0 ? ZT_FAILURE : ZT_SUCCESS;
}

}  // namespace

const ZTIOMethods _zt_tcpMethods = {
    ZT_DESC_SOCKET_TCP,
    sockClose,
    sockRead,
    sockWrite,
    sockAvailable,
    sockAvailable64,
    sockSync,
    ZT_INVALID_SLOT(ZTSeekFN),
    ZT_INVALID_SLOT(ZTSeek64FN),
    ZT_INVALID_SLOT(ZTFileInfoFN),
    ZT_INVALID_SLOT(ZTFileInfo64FN),
    sockWritev,
    sockConnect,
    sockAccept,
    sockBind,
    sockListen,
    sockShutdown,
    sockRecv,
    sockSend,
    ZT_INVALID_SLOT(ZTRecvfromFN),
    ZT_INVALID_SLOT(ZTSendtoFN),
    sockPoll,
    sockAcceptread,
    sockTransmitfile,
    sockGetsockname,
    sockGetpeername,
    _ZT_SocketGetSockOpt,
    _ZT_SocketSetSockOpt,
    _ZT_SocketGetSocketOption,
    _ZT_SocketSetSocketOption,
};

const ZTIOMethods _zt_udpMethods = {
    ZT_DESC_SOCKET_UDP,
    sockClose,
    sockRead,
    sockWrite,
    sockAvailable,
    sockAvailable64,
    sockSync,
    ZT_INVALID_SLOT(ZTSeekFN),
    ZT_INVALID_SLOT(ZTSeek64FN),
    ZT_INVALID_SLOT(ZTFileInfoFN),
    ZT_INVALID_SLOT(ZTFileInfo64FN),
    sockWritev,
    sockConnect,
    ZT_INVALID_SLOT(ZTAcceptFN),
    sockBind,
    sockListen,
    sockShutdown,
    sockRecv,
    sockSend,
    sockRecvfrom,
    sockSendto,
    sockPoll,
    ZT_INVALID_SLOT(ZTAcceptreadFN),
    ZT_INVALID_SLOT(ZTTransmitfileFN),
    sockGetsockname,
    sockGetpeername,
    _ZT_SocketGetSockOpt,
    _ZT_SocketSetSockOpt,
    _ZT_SocketGetSocketOption,
    _ZT_SocketSetSocketOption,
};

// --- creation and import -------------------------------------------------------------

ZTFileDesc *ZT_Socket(ZTInt32 domain, ZTInt32 type, ZTInt32 proto)
{
    ZT_ENSURE_INIT();
    if (domain != ZT_AF_INET) {
        ZT_SetError(ZT_ADDRESS_NOT_SUPPORTED_ERROR, 0);
        return nullptr;
    }
    ZTInt32 osfd = _ZT_MD_SOCKET(domain, type, proto);
    if (osfd < 0)
        return nullptr;
    if (type == kStream && _ZT_SetBoolOption(osfd, ZT_SockOpt_Keepalive, ZT_TRUE) < 0) {
        ZTErrorCode code = ZT_GetError();
        ZTInt32 os = ZT_GetOSError();
        _MD_CloseSocket(osfd);
        ZT_SetError(code, os);
        return nullptr;
    }
    return wrapSocket(osfd, type == kStream ? &_zt_tcpMethods : &_zt_udpMethods);
}

ZTFileDesc *ZT_NewTCPSocket(void) { return ZT_Socket(ZT_AF_INET, kStream, 0); }
ZTFileDesc *ZT_NewUDPSocket(void) { return ZT_Socket(ZT_AF_INET, 2, 0); }
ZTFileDesc *ZT_ImportTCPSocket(ZTInt32 osfd) { return importSocket(osfd, &_zt_tcpMethods); }
ZTFileDesc *ZT_ImportUDPSocket(ZTInt32 osfd) { return importSocket(osfd, &_zt_udpMethods); }
const ZTIOMethods *ZT_GetTCPMethods(void) { return &_zt_tcpMethods; }
const ZTIOMethods *ZT_GetUDPMethods(void) { return &_zt_udpMethods; }

// The listener is bound to the loopback address only, and the accepted
// connection must come from the first socket of the pair: another local
// program may connect to the listener's port first, and must not become
// one end of the pair.
ZTStatus ZT_NewTCPSocketPair(ZTFileDesc *fds[2])
{
    ZT_ENSURE_INIT();
    fds[0] = nullptr;
    fds[1] = nullptr;
    ZTFileDesc *listener = ZT_NewTCPSocket();
    ZTFileDesc *first = nullptr;
    ZTFileDesc *second = nullptr;
    ZTNetAddr addr;
    ZTNetAddr firstName;
    ZTNetAddr peer;
    if (!listener || ZT_InitializeNetAddr(ZT_IpAddrLoopback, 0, &addr) != ZT_SUCCESS ||
        ZT_Bind(listener, &addr) != ZT_SUCCESS || ZT_GetSockName(listener, &addr) != ZT_SUCCESS ||
        ZT_Listen(listener, 5) != ZT_SUCCESS)
        goto failed;
    first = ZT_NewTCPSocket();
    if (!first || ZT_Connect(first, &addr, ZT_INTERVAL_NO_TIMEOUT) != ZT_SUCCESS ||
        ZT_GetSockName(first, &firstName) != ZT_SUCCESS)
        goto failed;
    // The connect has finished, so the first socket's connection is already
    // queued: the loop ends once the strangers before it are turned away.
    for (;;) {
        second = ZT_Accept(listener, &peer, ZT_INTERVAL_NO_TIMEOUT);
        if (!second)
            goto failed;
        if (sameAddress(peer, firstName))
            break;
        ZT_Close(second);
    }
    ZT_Close(listener);
    fds[0] = first;
    fds[1] = second;
    return ZT_SUCCESS;

failed: {
    ZTErrorCode code = ZT_GetError();
    ZTInt32 os = ZT_GetOSError();
    if (listener)
        ZT_Close(listener);
    if (first)
        ZT_Close(first);
    ZT_SetError(code, os);
    return ZT_FAILURE;
}
}

ZTStatus ZT_GetConnectStatus(ZTPollDesc *pd)
{
    if (pd->out_flags & ZT_POLL_NVAL) {
        ZT_SetError(ZT_BAD_DESCRIPTOR_ERROR, 0);
        return ZT_FAILURE;
    }
    if (!(pd->out_flags & (ZT_POLL_WRITE | ZT_POLL_EXCEPT | ZT_POLL_ERR))) {
        ZT_SetError(ZT_IN_PROGRESS_ERROR, 0);
        return ZT_FAILURE;
    }
    ZTFileDesc *bottom = pd->fd;
    while (bottom->lower)
        bottom = bottom->lower;
    if (connectOutcome(osfdOf(bottom)) < 0)
        return ZT_FAILURE;
    if (pd->out_flags & ZT_POLL_EXCEPT) {
        // An exceptional condition but no error left to tell.
        ZT_SetError(ZT_UNKNOWN_ERROR, 0);
        return ZT_FAILURE;
    }
    return ZT_SUCCESS;
}
