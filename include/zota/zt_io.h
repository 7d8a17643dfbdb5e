/* File descriptors, method tables, the descriptor cache and I/O layers.
 *
 * Every file, socket, standard stream and layer is a ZTFileDesc. Each public
 * I/O call dispatches through the descriptor's method table; a slot a
 * descriptor type lacks fails with ZT_INVALID_METHOD_ERROR, and so does
 * every slot of a closed descriptor. */
#ifndef ZOTA_ZT_IO_H
#define ZOTA_ZT_IO_H

#include "zt_types.h"
#include "zt_net.h"

ZT_BEGIN_EXTERN_C

typedef enum ZTDescType {
    ZT_DESC_FILE = 1,
    ZT_DESC_SOCKET_TCP = 2,
    ZT_DESC_SOCKET_UDP = 3,
    ZT_DESC_LAYERED = 4
} ZTDescType;

/* Layer identity: 0 is the bottom layer, callers get 1 upward. */
typedef ZTInt32 ZTDescIdentity;
#define ZT_ZOTA_IO_LAYER ((ZTDescIdentity)0)
#define ZT_INVALID_IO_LAYER ((ZTDescIdentity)-1)
/* In calls only: the top of the given stack. */
#define ZT_TOP_IO_LAYER ((ZTDescIdentity)-2)

typedef enum ZTSeekWhence { ZT_SEEK_SET = 0, ZT_SEEK_CUR = 1, ZT_SEEK_END = 2 } ZTSeekWhence;

typedef enum ZTFileType { ZT_FILE_FILE = 1, ZT_FILE_DIRECTORY = 2, ZT_FILE_OTHER = 3 } ZTFileType;

/* Times are microseconds since the epoch. */
typedef struct ZTFileInfo {
    ZTFileType type;
    ZTInt32 size;
    ZTTime creationTime;
    ZTTime modifyTime;
} ZTFileInfo;

typedef struct ZTFileInfo64 {
    ZTFileType type;
    ZTInt64 size;
    ZTTime creationTime;
    ZTTime modifyTime;
} ZTFileInfo64;

/* One element of a gather-write. */
typedef struct ZTIOVec {
    char *iov_base;
    ZTInt32 iov_len;
} ZTIOVec;

/* The most vectors ZT_Writev takes. */
#define ZT_MAX_IOVECTOR_SIZE 16

typedef enum ZTTransmitFileFlags {
    ZT_TRANSMITFILE_KEEP_OPEN = 0,
    ZT_TRANSMITFILE_CLOSE_SOCKET = 1
} ZTTransmitFileFlags;

/* Defined with the socket calls. */
typedef struct ZTSocketOptionData ZTSocketOptionData;

/* Private part of a bottom-layer descriptor; null in a layer record. */
typedef struct ZTFilePrivate ZTFilePrivate;
typedef struct ZTIOMethods ZTIOMethods;

typedef ZTStatus (*ZTCloseFN)(ZTFileDesc *fd);
typedef ZTInt32 (*ZTReadFN)(ZTFileDesc *fd, void *buf, ZTInt32 amount);
typedef ZTInt32 (*ZTWriteFN)(ZTFileDesc *fd, const void *buf, ZTInt32 amount);
typedef ZTInt32 (*ZTAvailableFN)(ZTFileDesc *fd);
typedef ZTInt64 (*ZTAvailable64FN)(ZTFileDesc *fd);
typedef ZTStatus (*ZTFsyncFN)(ZTFileDesc *fd);
typedef ZTInt32 (*ZTSeekFN)(ZTFileDesc *fd, ZTInt32 offset, ZTSeekWhence how);
typedef ZTInt64 (*ZTSeek64FN)(ZTFileDesc *fd, ZTInt64 offset, ZTSeekWhence how);
typedef ZTStatus (*ZTFileInfoFN)(ZTFileDesc *fd, ZTFileInfo *info);
typedef ZTStatus (*ZTFileInfo64FN)(ZTFileDesc *fd, ZTFileInfo64 *info);
typedef ZTInt32 (*ZTWritevFN)(ZTFileDesc *fd, const ZTIOVec *iov, ZTInt32 size,
                              ZTIntervalTime timeout);
typedef ZTStatus (*ZTConnectFN)(ZTFileDesc *fd, const ZTNetAddr *addr, ZTIntervalTime timeout);
typedef ZTFileDesc *(*ZTAcceptFN)(ZTFileDesc *fd, ZTNetAddr *addr, ZTIntervalTime timeout);
typedef ZTStatus (*ZTBindFN)(ZTFileDesc *fd, const ZTNetAddr *addr);
typedef ZTStatus (*ZTListenFN)(ZTFileDesc *fd, ZTInt32 backlog);
typedef ZTStatus (*ZTShutdownFN)(ZTFileDesc *fd, ZTInt32 how);
typedef ZTInt32 (*ZTRecvFN)(ZTFileDesc *fd, void *buf, ZTInt32 amount, ZTInt32 flags,
                            ZTIntervalTime timeout);
typedef ZTInt32 (*ZTSendFN)(ZTFileDesc *fd, const void *buf, ZTInt32 amount, ZTInt32 flags,
                            ZTIntervalTime timeout);
typedef ZTInt32 (*ZTRecvfromFN)(ZTFileDesc *fd, void *buf, ZTInt32 amount, ZTInt32 flags,
                                ZTNetAddr *addr, ZTIntervalTime timeout);
typedef ZTInt32 (*ZTSendtoFN)(ZTFileDesc *fd, const void *buf, ZTInt32 amount, ZTInt32 flags,
                              const ZTNetAddr *addr, ZTIntervalTime timeout);
typedef ZTInt16 (*ZTPollFN)(ZTFileDesc *fd, ZTInt16 in_flags, ZTInt16 *out_flags);
typedef ZTInt32 (*ZTAcceptreadFN)(ZTFileDesc *sd, ZTFileDesc **nd, ZTNetAddr **raddr, void *buf,
                                  ZTInt32 amount, ZTIntervalTime timeout);
typedef ZTInt32 (*ZTTransmitfileFN)(ZTFileDesc *sd, ZTFileDesc *fd, const void *headers,
                                    ZTInt32 hlen, ZTTransmitFileFlags flags,
                                    ZTIntervalTime timeout);
typedef ZTStatus (*ZTGetsocknameFN)(ZTFileDesc *fd, ZTNetAddr *addr);
typedef ZTStatus (*ZTGetpeernameFN)(ZTFileDesc *fd, ZTNetAddr *addr);
typedef ZTStatus (*ZTGetsockoptFN)(ZTFileDesc *fd, ZTInt32 optname, void *optval,
                                   ZTInt32 *optlen);
typedef ZTStatus (*ZTSetsockoptFN)(ZTFileDesc *fd, ZTInt32 optname, const void *optval,
                                   ZTInt32 optlen);
typedef ZTStatus (*ZTGetsocketoptionFN)(ZTFileDesc *fd, ZTSocketOptionData *data);
typedef ZTStatus (*ZTSetsocketoptionFN)(ZTFileDesc *fd, const ZTSocketOptionData *data);

/* The method table: the descriptor type and 29 slots in this order. A layer
 * builds its table by copying ZT_GetDefaultIOMethods() and replacing slots. */
struct ZTIOMethods {
    ZTDescType file_type;
    ZTCloseFN close;
    ZTReadFN read;
    ZTWriteFN write;
    ZTAvailableFN available;
    ZTAvailable64FN available64;
    ZTFsyncFN fsync;
    ZTSeekFN seek;
    ZTSeek64FN seek64;
    ZTFileInfoFN fileInfo;
    ZTFileInfo64FN fileInfo64;
    ZTWritevFN writev;
    ZTConnectFN connect;
    ZTAcceptFN accept;
    ZTBindFN bind;
    ZTListenFN listen;
    ZTShutdownFN shutdown;
    ZTRecvFN recv;
    ZTSendFN send;
    ZTRecvfromFN recvfrom;
    ZTSendtoFN sendto;
    ZTPollFN poll;
    ZTAcceptreadFN acceptread;
    ZTTransmitfileFN transmitfile;
    ZTGetsocknameFN getsockname;
    ZTGetpeernameFN getpeername;
    ZTGetsockoptFN getsockopt;
    ZTSetsockoptFN setsockopt;
    ZTGetsocketoptionFN getsocketoption;
    ZTSetsocketoptionFN setsocketoption;
};

/* A descriptor, or one layer of a stack of them. The handle a caller holds
 * is always the top layer. */
struct ZTFileDesc {
    const ZTIOMethods *methods;
    ZTFilePrivate *secret;    /* bottom layer only */
    ZTFileDesc *lower;        /* next layer down, null at the bottom */
    ZTFileDesc *higher;       /* next layer up, null at the top */
    void (*dtor)(ZTFileDesc *fd); /* disposes of a layer record */
    ZTDescIdentity identity;
};

/* The table of a closed descriptor: every slot fails. */
ZT_EXTERN_DATA(const ZTIOMethods) _zt_faulty_methods;

typedef enum ZTSpecialFD {
    ZT_StandardInput = 0,
    ZT_StandardOutput = 1,
    ZT_StandardError = 2
} ZTSpecialFD;

/* --- dispatching calls: each passes its arguments to the descriptor's slot */

ZT_EXTERN(ZTStatus) ZT_Close(ZTFileDesc *fd);
/* Bytes read, 0 at the end of the data, or -1. */
ZT_EXTERN(ZTInt32) ZT_Read(ZTFileDesc *fd, void *buf, ZTInt32 amount);
/* Writes amount bytes; returns the number written or -1. */
ZT_EXTERN(ZTInt32) ZT_Write(ZTFileDesc *fd, const void *buf, ZTInt32 amount);
/* Bytes that can be read without waiting, or -1. */
ZT_EXTERN(ZTInt32) ZT_Available(ZTFileDesc *fd);
ZT_EXTERN(ZTInt64) ZT_Available64(ZTFileDesc *fd);
ZT_EXTERN(ZTStatus) ZT_Sync(ZTFileDesc *fd);
/* The new position, or -1. */
ZT_EXTERN(ZTInt32) ZT_Seek(ZTFileDesc *fd, ZTInt32 offset, ZTSeekWhence whence);
ZT_EXTERN(ZTInt64) ZT_Seek64(ZTFileDesc *fd, ZTInt64 offset, ZTSeekWhence whence);
ZT_EXTERN(ZTStatus) ZT_GetOpenFileInfo(ZTFileDesc *fd, ZTFileInfo *info);
ZT_EXTERN(ZTStatus) ZT_GetOpenFileInfo64(ZTFileDesc *fd, ZTFileInfo64 *info);
/* Gathers up to ZT_MAX_IOVECTOR_SIZE vectors; more fail with
 * ZT_BUFFER_OVERFLOW_ERROR. */
ZT_EXTERN(ZTInt32) ZT_Writev(ZTFileDesc *fd, const ZTIOVec *iov, ZTInt32 iov_size,
                             ZTIntervalTime timeout);
ZT_EXTERN(ZTStatus) ZT_Connect(ZTFileDesc *fd, const ZTNetAddr *addr, ZTIntervalTime timeout);
ZT_EXTERN(ZTFileDesc *) ZT_Accept(ZTFileDesc *fd, ZTNetAddr *addr, ZTIntervalTime timeout);
ZT_EXTERN(ZTStatus) ZT_Bind(ZTFileDesc *fd, const ZTNetAddr *addr);
ZT_EXTERN(ZTStatus) ZT_Listen(ZTFileDesc *fd, ZTIntn backlog);
ZT_EXTERN(ZTStatus) ZT_Shutdown(ZTFileDesc *fd, ZTIntn how);
ZT_EXTERN(ZTInt32) ZT_Recv(ZTFileDesc *fd, void *buf, ZTInt32 amount, ZTIntn flags,
                           ZTIntervalTime timeout);
ZT_EXTERN(ZTInt32) ZT_Send(ZTFileDesc *fd, const void *buf, ZTInt32 amount, ZTIntn flags,
                           ZTIntervalTime timeout);
ZT_EXTERN(ZTInt32) ZT_RecvFrom(ZTFileDesc *fd, void *buf, ZTInt32 amount, ZTIntn flags,
                               ZTNetAddr *addr, ZTIntervalTime timeout);
ZT_EXTERN(ZTInt32) ZT_SendTo(ZTFileDesc *fd, const void *buf, ZTInt32 amount, ZTIntn flags,
                             const ZTNetAddr *addr, ZTIntervalTime timeout);
ZT_EXTERN(ZTInt32) ZT_AcceptRead(ZTFileDesc *sd, ZTFileDesc **nd, ZTNetAddr **raddr, void *buf,
                                 ZTInt32 amount, ZTIntervalTime timeout);
ZT_EXTERN(ZTInt32) ZT_TransmitFile(ZTFileDesc *sd, ZTFileDesc *fd, const void *headers,
                                   ZTInt32 hlen, ZTTransmitFileFlags flags,
                                   ZTIntervalTime timeout);
ZT_EXTERN(ZTStatus) ZT_GetSockName(ZTFileDesc *fd, ZTNetAddr *addr);
ZT_EXTERN(ZTStatus) ZT_GetPeerName(ZTFileDesc *fd, ZTNetAddr *addr);
ZT_EXTERN(ZTStatus) ZT_GetSocketOption(ZTFileDesc *fd, ZTSocketOptionData *data);
ZT_EXTERN(ZTStatus) ZT_SetSocketOption(ZTFileDesc *fd, const ZTSocketOptionData *data);
/* Obsolete forms of the two calls above; each warns once per process. */
ZT_EXTERN(ZTStatus) ZT_GetSockOpt(ZTFileDesc *fd, ZTInt32 optname, void *optval,
                                  ZTInt32 *optlen);
ZT_EXTERN(ZTStatus) ZT_SetSockOpt(ZTFileDesc *fd, ZTInt32 optname, const void *optval,
                                  ZTInt32 optlen);

/* --- descriptor records ---------------------------------------------------- */

/* The descriptor's type; 0 for a closed descriptor. */
ZT_EXTERN(ZTDescType) ZT_GetDescType(ZTFileDesc *fd);
/* An open bottom-layer descriptor on a native handle with the given table;
 * null with ZT_OUT_OF_MEMORY_ERROR when no record can be had. */
ZT_EXTERN(ZTFileDesc *) ZT_AllocFileDesc(ZTInt32 osfd, const ZTIOMethods *methods);
/* Gives the record back to the descriptor cache. */
ZT_EXTERN(void) ZT_FreeFileDesc(ZTFileDesc *fd);
/* The runtime's descriptor for standard input, output or error; the runtime
 * never closes them. */
ZT_EXTERN(ZTFileDesc *) ZT_GetSpecialFD(ZTSpecialFD id);
/* The native handle at the bottom of the stack, or -1. */
ZT_EXTERN(ZTInt32) ZT_FileDesc2NativeHandle(ZTFileDesc *fd);
/* Replaces the native handle of this (bottom-layer) record. */
ZT_EXTERN(void) ZT_ChangeFileDescNativeHandle(ZTFileDesc *fd, ZTInt32 handle);
/* The most native handles a process can hold: 16384. */
ZT_EXTERN(ZTInt32) ZT_GetSysfdTableMax(void);
/* Not supported: ZT_NOT_IMPLEMENTED_ERROR, -1. */
ZT_EXTERN(ZTInt32) ZT_SetSysfdTableSize(ZTIntn table_size);
/* Sets the cache limits: a released record is reused only while at least
 * low records are cached, and at most high are kept. high 0 switches the
 * cache off. ZOTA_FD_CACHE_SIZE_LOW and ZOTA_FD_CACHE_SIZE_HIGH set them at
 * start-up. */
ZT_EXTERN(ZTStatus) ZT_SetFDCacheSize(ZTIntn low, ZTIntn high);

/* --- layers ------------------------------------------------------------------ */

/* A new identity (1 upward), with an optional name; ZT_INVALID_IO_LAYER and
 * ZT_OUT_OF_MEMORY_ERROR on failure. */
ZT_EXTERN(ZTDescIdentity) ZT_GetUniqueIdentity(const char *layer_name);
/* The name given with ident, or null. The registry owns the string. */
ZT_EXTERN(const char *) ZT_GetNameForIdentity(ZTDescIdentity ident);
ZT_EXTERN(ZTDescIdentity) ZT_GetLayersIdentity(ZTFileDesc *fd);
/* The layer of the stack with that identity, or null. */
ZT_EXTERN(ZTFileDesc *) ZT_GetIdentitiesLayer(ZTFileDesc *fd_stack, ZTDescIdentity id);
/* A table whose every slot forwards to the layer below. */
ZT_EXTERN(const ZTIOMethods *) ZT_GetDefaultIOMethods(void);
/* A new layer record with the identity and table, not yet pushed. */
ZT_EXTERN(ZTFileDesc *) ZT_CreateIOLayerStub(ZTDescIdentity ident, const ZTIOMethods *methods);
/* Puts layer directly above the layer with identity id (ZT_TOP_IO_LAYER: on
 * top). stack is the top handle, and stays the top. */
ZT_EXTERN(ZTStatus) ZT_PushIOLayer(ZTFileDesc *stack, ZTDescIdentity id, ZTFileDesc *layer);
/* Removes the layer with identity id and returns it unlinked; dispose of it
 * with its dtor. The bottom layer cannot be popped. */
ZT_EXTERN(ZTFileDesc *) ZT_PopIOLayer(ZTFileDesc *stack, ZTDescIdentity id);
/* The default destructor of a layer record: relinks its neighbours and frees
 * the record. */
ZT_EXTERN(void) zl_FDDestructor(ZTFileDesc *fd);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_IO_H */
