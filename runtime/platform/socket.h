// The platform layer for sockets: one non-blocking attempt per call.
//
// Every native socket is non-blocking. The calls below make one attempt;
// when it would have to wait they return ZT_MD_WOULD_BLOCK without setting
// an error, unless the caller's descriptor is itself non-blocking, in which
// case the condition is an error like any other (ZT_WOULD_BLOCK_ERROR, or
// ZT_IN_PROGRESS_ERROR for a connect). The portable layer waits and retries.
// Every other failure returns -1 with the error set through the operation's
// mapping table (zota/zt_errmap.h), errno as the platform error.
#ifndef ZOTA_PLATFORM_SOCKET_H
#define ZOTA_PLATFORM_SOCKET_H

#include <zota.h>

enum : ZTInt32 {
    ZT_MD_WOULD_BLOCK = -2,
};

// A new non-blocking native socket, or -1 (socket table).
ZTInt32 _ZT_MD_SOCKET(ZTInt32 domain, ZTInt32 type, ZTInt32 proto);
// Switches a native socket made elsewhere to non-blocking: 0, or -1 (socket
// table).
ZTInt32 _MD_MakeNonblock(ZTInt32 osfd);
// Closes a native socket: 0, or -1 (socket table). Released either way.
ZTInt32 _MD_CloseSocket(ZTInt32 osfd);
// Bytes readable without waiting, or -1 with ZT_BAD_DESCRIPTOR_ERROR.
ZTInt32 _MD_SocketAvailable(ZTInt32 osfd);

// One attempt each; see above. addr may be null where it is an output.
ZTInt32 _ZT_MD_Accept(ZTInt32 osfd, ZTNetAddr *addr, ZTBool nonblocking);
ZTInt32 _ZT_MD_Connect(ZTInt32 osfd, const ZTNetAddr *addr, ZTBool nonblocking);
ZTInt32 _ZT_MD_Recv(ZTInt32 osfd, void *buf, ZTInt32 amount, ZTBool nonblocking);
ZTInt32 _ZT_MD_RecvFrom(ZTInt32 osfd, void *buf, ZTInt32 amount, ZTNetAddr *addr,
                        ZTBool nonblocking);
ZTInt32 _ZT_MD_Send(ZTInt32 osfd, const void *buf, ZTInt32 amount, ZTBool nonblocking);
ZTInt32 _ZT_MD_SendTo(ZTInt32 osfd, const void *buf, ZTInt32 amount, const ZTNetAddr *addr,
                      ZTBool nonblocking);
// Gathers the vectors into one send (send table); more than
// ZT_MAX_IOVECTOR_SIZE vectors send only the first ones, a partial transfer.
ZTInt32 _ZT_MD_Writev(ZTInt32 osfd, const ZTIOVec *iov, ZTInt32 n, ZTBool nonblocking);

// The error a finished non-blocking connect left on the socket (read and
// cleared): 0 with *err set, or -1 (getsockopt table).
ZTInt32 _ZT_MD_PendingError(ZTInt32 osfd, ZTInt32 *err);

// 0 or -1, each through the table of the same name.
ZTInt32 _ZT_MD_BIND(ZTInt32 osfd, const ZTNetAddr *addr);
ZTInt32 _ZT_MD_LISTEN(ZTInt32 osfd, ZTInt32 backlog);
ZTInt32 _ZT_MD_SHUTDOWN(ZTInt32 osfd, ZTInt32 how);
ZTInt32 _ZT_MD_GETSOCKNAME(ZTInt32 osfd, ZTNetAddr *addr);
ZTInt32 _ZT_MD_GETPEERNAME(ZTInt32 osfd, ZTNetAddr *addr);

// The platform's level and name of an option: 0, or -1 with
// ZT_OPERATION_NOT_SUPPORTED_ERROR for one the platform lacks.
// ZT_SockOpt_Nonblocking has none (it is the descriptor's own mode).
ZTInt32 _ZT_MD_MapOptionName(ZTSockOption option, ZTInt32 *level, ZTInt32 *name);
// The raw option calls: 0 or -1 (getsockopt / setsockopt table). The values
// are the platform's: booleans and sizes 32-bit words, linger a pair of
// 32-bit words (on, seconds), a membership two IPv4 addresses (group,
// interface), the multicast interface one IPv4 address, the multicast
// time-to-live and loopback one byte each.
ZTInt32 _ZT_MD_GETSOCKOPT(ZTInt32 osfd, ZTInt32 level, ZTInt32 name, void *value,
                          ZTInt32 *len);
ZTInt32 _ZT_MD_SETSOCKOPT(ZTInt32 osfd, ZTInt32 level, ZTInt32 name, const void *value,
                          ZTInt32 len);

#endif  // ZOTA_PLATFORM_SOCKET_H
