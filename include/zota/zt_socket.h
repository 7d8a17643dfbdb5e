/* TCP and UDP sockets.
 *
 * Sockets are descriptors (zt_io.h): the I/O calls there (ZT_Connect,
 * ZT_Accept, ZT_Recv, ZT_Send, ...) work on them. A new socket is in blocking
 * mode: its calls wait for the platform with the caller's time-out, and fail
 * with ZT_IO_TIMEOUT_ERROR when it passes. ZT_Interrupt ends such a wait at
 * once; the call fails with ZT_PENDING_INTERRUPT_ERROR. A socket set
 * non-blocking (ZT_SockOpt_Nonblocking) fails with ZT_WOULD_BLOCK_ERROR, or a
 * connect with ZT_IN_PROGRESS_ERROR, instead of waiting. Sends never raise
 * SIGPIPE. Only IPv4 addresses (ZT_AF_INET) are accepted. */
#ifndef ZOTA_ZT_SOCKET_H
#define ZOTA_ZT_SOCKET_H

#include "zt_types.h"
#include "zt_io.h"
#include "zt_net.h"
#include "zt_poll.h"

ZT_BEGIN_EXTERN_C

/* Socket options, by meaning. */
typedef enum ZTSockOption {
    ZT_SockOpt_Nonblocking = 0,      /* non_blocking: the descriptor's mode */
    ZT_SockOpt_Linger = 1,           /* linger */
    ZT_SockOpt_Reuseaddr = 2,        /* reuse_addr */
    ZT_SockOpt_Keepalive = 3,        /* keep_alive */
    ZT_SockOpt_RecvBufferSize = 4,   /* recv_buffer_size */
    ZT_SockOpt_SendBufferSize = 5,   /* send_buffer_size */
    ZT_SockOpt_IpTimeToLive = 6,     /* not supported */
    ZT_SockOpt_IpTypeOfService = 7,  /* not supported */
    ZT_SockOpt_AddMember = 8,        /* add_member (set only) */
    ZT_SockOpt_DropMember = 9,       /* drop_member (set only) */
    ZT_SockOpt_McastInterface = 10,  /* mcast_if */
    ZT_SockOpt_McastTimeToLive = 11, /* mcast_ttl */
    ZT_SockOpt_McastLoopback = 12,   /* mcast_loopback */
    ZT_SockOpt_NoDelay = 13,         /* no_delay */
    ZT_SockOpt_MaxSegment = 14,      /* max_segment */
    ZT_SockOpt_Last = 15
} ZTSockOption;

typedef struct ZTLinger {
    ZTBool polarity;        /* linger on close */
    ZTIntervalTime linger;  /* how long, in whole seconds as an interval */
} ZTLinger;

/* A multicast membership; only the IPv4 addresses are used. */
typedef struct ZTMcastRequest {
    ZTNetAddr mcaddr;  /* the group */
    ZTNetAddr ifaddr;  /* the local interface */
} ZTMcastRequest;

/* Declared as ZTSocketOptionData in zt_io.h. */
struct ZTSocketOptionData {
    ZTSockOption option;
    union {
        ZTUintn ip_ttl;
        ZTUintn mcast_ttl;
        ZTUintn tos;
        ZTBool non_blocking;
        ZTBool reuse_addr;
        ZTBool keep_alive;
        ZTBool mcast_loopback;
        ZTBool no_delay;
        ZTUint32 max_segment;
        ZTUint32 recv_buffer_size;  /* the platform may report more than was set */
        ZTUint32 send_buffer_size;
        ZTLinger linger;
        ZTMcastRequest add_member;
        ZTMcastRequest drop_member;
        ZTNetAddr mcast_if;
    } value;
};

/* A new socket of the domain (ZT_AF_INET only, else
 * ZT_ADDRESS_NOT_SUPPORTED_ERROR), type (1 stream, 2 datagram) and protocol;
 * a stream socket has keep-alive on. Null on failure. */
ZT_EXTERN(ZTFileDesc *) ZT_Socket(ZTInt32 domain, ZTInt32 type, ZTInt32 proto);
ZT_EXTERN(ZTFileDesc *) ZT_NewTCPSocket(void);
ZT_EXTERN(ZTFileDesc *) ZT_NewUDPSocket(void);
/* Wrap an open native socket (which is made non-blocking at the platform;
 * the descriptor starts in blocking mode). On failure the native socket is
 * closed and null returned. */
ZT_EXTERN(ZTFileDesc *) ZT_ImportTCPSocket(ZTInt32 osfd);
ZT_EXTERN(ZTFileDesc *) ZT_ImportUDPSocket(ZTInt32 osfd);
ZT_EXTERN(const ZTIOMethods *) ZT_GetTCPMethods(void);
ZT_EXTERN(const ZTIOMethods *) ZT_GetUDPMethods(void);

/* Two connected TCP sockets over the loopback address, in fds[0] and fds[1];
 * both null on failure. */
ZT_EXTERN(ZTStatus) ZT_NewTCPSocketPair(ZTFileDesc *fds[2]);

/* After ZT_Poll reported a socket with a non-blocking connect under way:
 * ZT_SUCCESS when it is connected; ZT_IN_PROGRESS_ERROR while it is still
 * going on; otherwise the connect's own error (ZT_CONNECT_REFUSED_ERROR, ...)
 * or ZT_BAD_DESCRIPTOR_ERROR for ZT_POLL_NVAL. */
ZT_EXTERN(ZTStatus) ZT_GetConnectStatus(ZTPollDesc *pd);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_SOCKET_H */
