// Descriptor records, the dispatching calls, the invalid-method stubs, the
// standard descriptors and the start-up of I/O.
#include "io/io_internal.h"

#include "core/runtime.h"
#include "threads/thread_internal.h"

// Routes I/O calls through the method table of the descriptor they are given, and supplies the
// records, stubs and checks the tables rely on. ZT_AllocFileDesc turns a native handle into a
// descriptor by drawing a record from the cache and attaching a table. _ZT_CloseBottom closes the
// handle and gives the record back, and its table is then replaced by the one made of stubs, so
// calls on a closed descriptor fail there until the record is reused. _ZT_InitIO has to run before
// records are drawn, and creates the lock declared here, which guards the files' lock counts.
ZTLock *_zt_fileLockLock;

namespace {

// The standard input, output and error descriptors. They are static, open
// from the start and never cached, so that they exist for threads that write
// while another thread is still starting the runtime, for output written late
// in ZT_Cleanup and across a restart.
ZTFilePrivate standardSecrets[3] = {
    {_ZT_FILEDESC_OPEN, ZT_FALSE, 0, {0, ZT_FALSE}},
    {_ZT_FILEDESC_OPEN, ZT_FALSE, 0, {1, ZT_FALSE}},
    {_ZT_FILEDESC_OPEN, ZT_FALSE, 0, {2, ZT_FALSE}},
};
// Record i is paired with secret i, which starts with native handle i, so one number serves as
// index and handle. Everything here is a constant address or value, so no constructor has to run
// before the records can be used.
ZTFileDesc standardFds[3] = {
    {&_zt_fileMethods, &standardSecrets[0], nullptr, nullptr, nullptr, ZT_ZOTA_IO_LAYER},
    {&_zt_fileMethods, &standardSecrets[1], nullptr, nullptr, nullptr, ZT_ZOTA_IO_LAYER},
    {&_zt_fileMethods, &standardSecrets[2], nullptr, nullptr, nullptr, ZT_ZOTA_IO_LAYER},
};

// Each obsolete socket-option call warns once per process.
ZTInt32 getSockOptWarned;
// Goes from 0 to 1 at the first warning and is not set back, so a restart of the runtime does not
// warn again.
ZTInt32 setSockOptWarned;

}  // namespace

// --- invalid-method stubs ------------------------------------------------------

// A slot the descriptor's type lacks, or any slot of a closed descriptor: a
// caller error, reported by an assertion in builds that check them.
ZTInt32 _ZT_InvalidInt(void)
{
    ZT_ASSERT(!"I/O method is invalid");
    // The stub takes no arguments and cannot tell which call or descriptor led here; the error
    // code and the failure value are all the caller gets.
    ZT_SetError(ZT_INVALID_METHOD_ERROR, 0);
    return -1;
}

ZTInt16 _ZT_InvalidInt16(void)
{
    ZT_ASSERT(!"I/O method is invalid");
    ZT_SetError(ZT_INVALID_METHOD_ERROR, 0);
    return -1;
}

ZTInt64 _ZT_InvalidInt64(void)
{
    ZT_ASSERT(!"I/O method is invalid");
    ZT_SetError(ZT_INVALID_METHOD_ERROR, 0);
    return -1;
}

ZTStatus _ZT_InvalidStatus(void)
{
    ZT_ASSERT(!"I/O method is invalid");
    ZT_SetError(ZT_INVALID_METHOD_ERROR, 0);
    return ZT_FAILURE;
}

// Null is the failure value for slots that yield a descriptor, such as accept.
ZTFileDesc *_ZT_InvalidDesc(void)
{
    ZT_ASSERT(!"I/O method is invalid");
    ZT_SetError(ZT_INVALID_METHOD_ERROR, 0);
    return nullptr;
}

// _ZT_Putfd installs this table in each record it takes back. The entries are positional, so a
// slot added to ZTIOMethods needs an entry at the same place here and in _zt_fileMethods. A closed
// descriptor reports 0 as its type.
const ZTIOMethods _zt_faulty_methods = {
    static_cast<ZTDescType>(0),
    ZT_INVALID_SLOT(ZTCloseFN),
    ZT_INVALID_SLOT(ZTReadFN),
    ZT_INVALID_SLOT(ZTWriteFN),
    ZT_INVALID_SLOT(ZTAvailableFN),
    ZT_INVALID_SLOT(ZTAvailable64FN),
    ZT_INVALID_SLOT(ZTFsyncFN),
    ZT_INVALID_SLOT(ZTSeekFN),
    ZT_INVALID_SLOT(ZTSeek64FN),
    ZT_INVALID_SLOT(ZTFileInfoFN),
    ZT_INVALID_SLOT(ZTFileInfo64FN),
    ZT_INVALID_SLOT(ZTWritevFN),
    ZT_INVALID_SLOT(ZTConnectFN),
    ZT_INVALID_SLOT(ZTAcceptFN),
    ZT_INVALID_SLOT(ZTBindFN),
    ZT_INVALID_SLOT(ZTListenFN),
    ZT_INVALID_SLOT(ZTShutdownFN),
    ZT_INVALID_SLOT(ZTRecvFN),
    ZT_INVALID_SLOT(ZTSendFN),
    ZT_INVALID_SLOT(ZTRecvfromFN),
    ZT_INVALID_SLOT(ZTSendtoFN),
    ZT_INVALID_SLOT(ZTPollFN),
    ZT_INVALID_SLOT(ZTAcceptreadFN),
    ZT_INVALID_SLOT(ZTTransmitfileFN),
    ZT_INVALID_SLOT(ZTGetsocknameFN),
    ZT_INVALID_SLOT(ZTGetpeernameFN),
    ZT_INVALID_SLOT(ZTGetsockoptFN),
    ZT_INVALID_SLOT(ZTSetsockoptFN),
    ZT_INVALID_SLOT(ZTGetsocketoptionFN),
    ZT_INVALID_SLOT(ZTSetsocketoptionFN),
};

// --- dispatching calls -----------------------------------------------------------

ZTStatus ZT_Close(ZTFileDesc *fd) { return fd->methods->close(fd); }

// As in the other dispatching calls, fd is dereferenced without a null test, so it must point to a
// record. The table used is that of the record passed in; a layer pushed on a file sees the call
// before the file does.
ZTInt32 ZT_Read(ZTFileDesc *fd, void *buf, ZTInt32 amount)
{
    return fd->methods->read(fd, buf, amount);
}

ZTInt32 ZT_Write(ZTFileDesc *fd, const void *buf, ZTInt32 amount)
{
    return fd->methods->write(fd, buf, amount);
}

ZTInt32 ZT_Available(ZTFileDesc *fd) { return fd->methods->available(fd); }
ZTInt64 ZT_Available64(ZTFileDesc *fd) { return fd->methods->available64(fd); }
ZTStatus ZT_Sync(ZTFileDesc *fd) { return fd->methods->fsync(fd); }

ZTInt32 ZT_Seek(ZTFileDesc *fd, ZTInt32 offset, ZTSeekWhence whence)
{
    return fd->methods->seek(fd, offset, whence);
}

ZTInt64 ZT_Seek64(ZTFileDesc *fd, ZTInt64 offset, ZTSeekWhence whence)
{
    return fd->methods->seek64(fd, offset, whence);
}

ZTStatus ZT_GetOpenFileInfo(ZTFileDesc *fd, ZTFileInfo *info)
{
    return fd->methods->fileInfo(fd, info);
}

ZTStatus ZT_GetOpenFileInfo64(ZTFileDesc *fd, ZTFileInfo64 *info)
{
    return fd->methods->fileInfo64(fd, info);
}

ZTInt32 ZT_Writev(ZTFileDesc *fd, const ZTIOVec *iov, ZTInt32 iov_size, ZTIntervalTime timeout)
{
    // Checked before dispatch, so an oversized vector fails with nothing written. A count equal to
    // ZT_MAX_IOVECTOR_SIZE still passes.
    if (iov_size > ZT_MAX_IOVECTOR_SIZE) {
        ZT_SetError(ZT_BUFFER_OVERFLOW_ERROR, 0);
        return -1;
    }
    return fd->methods->writev(fd, iov, iov_size, timeout);
}

ZTStatus ZT_Connect(ZTFileDesc *fd, const ZTNetAddr *addr, ZTIntervalTime timeout)
{
    return fd->methods->connect(fd, addr, timeout);
}

ZTFileDesc *ZT_Accept(ZTFileDesc *fd, ZTNetAddr *addr, ZTIntervalTime timeout)
{
    return fd->methods->accept(fd, addr, timeout);
}

ZTStatus ZT_Bind(ZTFileDesc *fd, const ZTNetAddr *addr) { return fd->methods->bind(fd, addr); }
ZTStatus ZT_Listen(ZTFileDesc *fd, ZTIntn backlog) { return fd->methods->listen(fd, backlog); }
ZTStatus ZT_Shutdown(ZTFileDesc *fd, ZTIntn how) { return fd->methods->shutdown(fd, how); }

ZTInt32 ZT_Recv(ZTFileDesc *fd, void *buf, ZTInt32 amount, ZTIntn flags, ZTIntervalTime timeout)
{
    return fd->methods->recv(fd, buf, amount, flags, timeout);
}

ZTInt32 ZT_Send(ZTFileDesc *fd, const void *buf, ZTInt32 amount, ZTIntn flags,
                ZTIntervalTime timeout)
{
    return fd->methods->send(fd, buf, amount, flags, timeout);
}

ZTInt32 ZT_RecvFrom(ZTFileDesc *fd, void *buf, ZTInt32 amount, ZTIntn flags, ZTNetAddr *addr,
                    ZTIntervalTime timeout)
{
    return fd->methods->recvfrom(fd, buf, amount, flags, addr, timeout);
}

ZTInt32 ZT_SendTo(ZTFileDesc *fd, const void *buf, ZTInt32 amount, ZTIntn flags,
                  const ZTNetAddr *addr, ZTIntervalTime timeout)
{
    return fd->methods->sendto(fd, buf, amount, flags, addr, timeout);
}

ZTInt32 ZT_AcceptRead(ZTFileDesc *sd, ZTFileDesc **nd, ZTNetAddr **raddr, void *buf,
                      ZTInt32 amount, ZTIntervalTime timeout)
{
    return sd->methods->acceptread(sd, nd, raddr, buf, amount, timeout);
}

// The socket sd selects the method, and fd is only handed on as an argument. A file passed as sd
// would end in an invalid-method stub, whatever fd is.
ZTInt32 ZT_TransmitFile(ZTFileDesc *sd, ZTFileDesc *fd, const void *headers, ZTInt32 hlen,
                        ZTTransmitFileFlags flags, ZTIntervalTime timeout)
{
    return sd->methods->transmitfile(sd, fd, headers, hlen, flags, timeout);
}

ZTStatus ZT_GetSockName(ZTFileDesc *fd, ZTNetAddr *addr)
{
    return fd->methods->getsockname(fd, addr);
}

ZTStatus ZT_GetPeerName(ZTFileDesc *fd, ZTNetAddr *addr)
{
    return fd->methods->getpeername(fd, addr);
}

ZTStatus ZT_GetSocketOption(ZTFileDesc *fd, ZTSocketOptionData *data)
{
    return fd->methods->getsocketoption(fd, data);
}

ZTStatus ZT_SetSocketOption(ZTFileDesc *fd, const ZTSocketOptionData *data)
{
    return fd->methods->setsocketoption(fd, data);
}

ZTStatus ZT_GetSockOpt(ZTFileDesc *fd, ZTInt32 optname, void *optval, ZTInt32 *optlen)
{
    // The exchange stores 1 and returns the old value in one step. If two threads make the first
    // call together, one reads 0 and warns while the other reads 1; a separate test and store
    // could let both warn. The call itself goes ahead either way.
    if (__atomic_exchange_n(&getSockOptWarned, 1, __ATOMIC_ACQ_REL) == 0)
        _ZT_Obsolete("ZT_GetSockOpt()", "ZT_GetSocketOption()");
    return fd->methods->getsockopt(fd, optname, optval, optlen);
}

ZTStatus ZT_SetSockOpt(ZTFileDesc *fd, ZTInt32 optname, const void *optval, ZTInt32 optlen)
{
    if (__atomic_exchange_n(&setSockOptWarned, 1, __ATOMIC_ACQ_REL) == 0)
        _ZT_Obsolete("ZT_SetSockOpt()", "ZT_SetSocketOption()");
    return fd->methods->setsockopt(fd, optname, optval, optlen);
}

// --- descriptor records ----------------------------------------------------------

ZTDescType ZT_GetDescType(ZTFileDesc *fd) { return fd->methods->file_type; }

// On failure osfd is left open and still belongs to the caller, which has to close it as
// wrapHandle does.
ZTFileDesc *ZT_AllocFileDesc(ZTInt32 osfd, const ZTIOMethods *methods)
{
    ZT_ENSURE_INIT();
    ZTFileDesc *fd = _ZT_Getfd();
    if (!fd) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    // _ZT_Getfd clears the secret and the links but not the methods: a recycled record still
    // carries the failing table until this line. The lock count and the nonblocking and waitable
    // flags start at zero from that clearing.
    fd->methods = methods;
    fd->secret->state = _ZT_FILEDESC_OPEN;
    fd->secret->md.osfd = osfd;
    return fd;
}

// Gives back the record only. The native handle is not closed, so whoever owns it must close it
// first or keep its number.
void ZT_FreeFileDesc(ZTFileDesc *fd)
{
    ZT_ASSERT(fd != NULL);
    _ZT_Putfd(fd);
}

ZTFileDesc *ZT_GetSpecialFD(ZTSpecialFD osfd)
{
    ZT_ASSERT((int) osfd >= ZT_StandardInput && osfd <= ZT_StandardError);
    ZT_ENSURE_INIT();
    // Repeats the assertion for builds that leave assertions out. The cast to int keeps a negative
    // value below the lower bound even if the enum's underlying type is unsigned.
    if (static_cast<int>(osfd) < ZT_StandardInput || osfd > ZT_StandardError) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return nullptr;
    }
    // Every caller gets the same static record, not a copy. Once closed through _ZT_CloseBottom it
    // is still returned here, but with the failing table.
    return &standardFds[osfd];
}

// The array is contiguous, so an inclusive address range is enough. _ZT_Putfd relies on this test
// to keep the static records off the cache and away from the heap's free.
bool _ZT_IsStandardFD(const ZTFileDesc *fd)
{
    return fd >= &standardFds[0] && fd <= &standardFds[2];
}

ZTInt32 ZT_FileDesc2NativeHandle(ZTFileDesc *fd)
{
    if (!fd) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return -1;
    }
    // Layers have no handle to offer here, so the walk goes down to the record that has nothing
    // below it.
    while (fd->lower)
        fd = fd->lower;
    return fd->secret->md.osfd;
}

// Changes the very record passed in, without walking down the layers, and does not close the
// handle that was there before.
void ZT_ChangeFileDescNativeHandle(ZTFileDesc *fd, ZTInt32 handle)
{
    if (fd)
        fd->secret->md.osfd = handle;
}

ZTInt32 ZT_GetSysfdTableMax(void) { return 16384; }

ZTInt32 ZT_SetSysfdTableSize(ZTIntn table_size)
{
    (void)table_size;
    ZT_SetError(ZT_NOT_IMPLEMENTED_ERROR, 0);
    return -1;
}

// --- helpers of the bottom-layer tables --------------------------------------------

bool _ZT_IOThreadChecks(void)
{
    ZTThread *me = _ZT_MD_CURRENT_THREAD();
    if (!me)
        return true;
    // Both checks run even if the first one fails. With an interrupt and pending I/O together,
    // ZT_IO_PENDING_ERROR is set last and is what the caller sees.
    bool fail = _ZT_TakePendingInterrupt(me);
    if (me->io_pending) {
        ZT_SetError(ZT_IO_PENDING_ERROR, 0);
        fail = true;
    }
    return !fail;
}

ZTStatus _ZT_CloseBottom(ZTFileDesc *fd, ZTInt32 (*nativeClose)(ZTInt32 osfd))
{
    // A record already given back is in the freed state and is refused here, so it cannot enter
    // the cache twice. The closed state is accepted: the native close is skipped and only the
    // record is returned.
    if (!fd || !fd->secret ||
        (fd->secret->state != _ZT_FILEDESC_OPEN && fd->secret->state != _ZT_FILEDESC_CLOSED)) {
        ZT_SetError(ZT_BAD_DESCRIPTOR_ERROR, 0);
        return ZT_FAILURE;
    }
    ZTStatus rv = ZT_SUCCESS;
    if (fd->secret->state == _ZT_FILEDESC_OPEN) {
        // The native handle is released even when its close reports an
        // error, so the record goes back too: keeping it open would let a
        // second close hit a handle number reused by another open.
        if (nativeClose(fd->secret->md.osfd) < 0)
            rv = ZT_FAILURE;
        fd->secret->state = _ZT_FILEDESC_CLOSED;
    }
    // Runs whether or not the native close succeeded, so after ZT_FAILURE from that close the
    // caller must not use or close fd again.
    ZT_FreeFileDesc(fd);
    return rv;
}

// --- start-up ----------------------------------------------------------------------

void _ZT_InitIO(void)
{
    _ZT_InitFdCache();
    // Created once and kept over a restart, because threads from the earlier start may still be
    // using it.
    if (!_zt_fileLockLock) {
        _zt_fileLockLock = ZT_NewLock();
        ZT_ASSERT(NULL != _zt_fileLockLock);
    }
}
