// Internals shared by sockets, polling and pollable events.
#ifndef ZOTA_IO_SOCKET_INTERNAL_H
#define ZOTA_IO_SOCKET_INTERNAL_H

#include "io/io_internal.h"
#include "platform/poll.h"
#include "platform/socket.h"

// The method tables of TCP and UDP sockets.
extern const ZTIOMethods _zt_tcpMethods;
extern const ZTIOMethods _zt_udpMethods;

// Waits until a handle of fds[0 .. n) reports an event or the time-out
// passes; fds has room for n + 1 entries (the last one takes the calling
// thread's wake descriptor). An interrupt of the thread, pending or arriving
// during the wait, ends it with ZT_PENDING_INTERRUPT_ERROR and is consumed.
// The number of handles in fds[0 .. n) with events, 0 on time-out (no error
// set), or -1 on failure.
ZTInt32 _ZT_PollWait(ZTMDPollFd *fds, ZTInt32 n, ZTIntervalTime timeout);

// The calling thread's wake descriptor, made now if need be; -1 in a thread
// the runtime does not know. No socket of the caller has this number.
int _ZT_OwnWakeFd(void);

// Accept-read and transmit-file built from accept, receive, read and send.
ZTInt32 _ZT_EmulateAcceptRead(ZTFileDesc *sd, ZTFileDesc **nd, ZTNetAddr **raddr, void *buf,
                              ZTInt32 amount, ZTIntervalTime timeout);
ZTInt32 _ZT_EmulateTransmitFile(ZTFileDesc *sd, ZTFileDesc *fd, const void *headers,
                                ZTInt32 hlen, ZTTransmitFileFlags flags, ZTIntervalTime timeout);

// The option slots of the socket tables (sockopt.cpp).
ZTStatus _ZT_SocketGetSocketOption(ZTFileDesc *fd, ZTSocketOptionData *data);
ZTStatus _ZT_SocketSetSocketOption(ZTFileDesc *fd, const ZTSocketOptionData *data);
ZTStatus _ZT_SocketGetSockOpt(ZTFileDesc *fd, ZTInt32 optname, void *optval, ZTInt32 *optlen);
ZTStatus _ZT_SocketSetSockOpt(ZTFileDesc *fd, ZTInt32 optname, const void *optval,
                              ZTInt32 optlen);
// Switches a boolean option on a native socket (keep-alive at creation,
// address reuse before a bind): 0 or -1.
ZTInt32 _ZT_SetBoolOption(ZTInt32 osfd, ZTSockOption option, ZTBool on);

#endif  // ZOTA_IO_SOCKET_INTERNAL_H
