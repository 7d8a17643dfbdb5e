// Files: the file method table, opening and importing, path calls,
// directories, whole-file locks, file maps and pipes.
#include "core/runtime.h"
#include "io/io_internal.h"

namespace {

// Implements descriptors for files and pipes, along with calls on paths, directories, file locks
// and file maps, over the platform layer. ZT_Open, ZT_ImportFile and ZT_CreatePipe pass native
// handles to wrapHandle, which attaches _zt_fileMethods; reads, writes, seeks and closes then
// arrive through that table. Negative platform results become ZT_FAILURE, -1 or null, mostly with
// the error the platform call left. File locks are counted on the bottom record under
// _zt_fileLockLock, while a file map borrows its descriptor and asks it for the handle at each
// mapping.
ZTMDFileDesc *mdOf(ZTFileDesc *fd) { return &fd->secret->md; }

// The file under any layers pushed on it.
ZTFileDesc *bottomOf(ZTFileDesc *fd)
{
    while (fd->lower)
        fd = fd->lower;
    return fd;
}

// --- the file table -----------------------------------------------------------

ZTStatus fileClose(ZTFileDesc *fd) { return _ZT_CloseBottom(fd, _MD_CloseFile); }

ZTInt32 fileRead(ZTFileDesc *fd, void *buf, ZTInt32 amount)
{
    // Comes before the argument check and any transfer, so an interrupted thread, or one with I/O
    // pending, moves no bytes.
    if (!_ZT_IOThreadChecks())
        return -1;
    // A negative amount would reach the platform as a huge size.
    if (amount < 0) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return -1;
    }
    ZTMDFileDesc *md = mdOf(fd);
    ZTInt32 rv;
    // The waitable flag is set on pipe ends by ZT_CreatePipe. The wait comes first so that the
    // thread blocks in _ZT_WaitForIO, where it can be interrupted, and not in the native read.
    // Other files go straight to the read.
    if (md->waitable && _ZT_WaitForIO(md->osfd, ZT_MD_WANT_READ, ZT_INTERVAL_NO_TIMEOUT) < 0)
        rv = -1;
    else
        rv = _ZT_MD_READ(md, buf, amount);
    ZT_RTLOG(_zt_ioLog, ZT_LOG_DEBUG, ("read -> %d", rv));
    return rv;
}

ZTInt32 fileWrite(ZTFileDesc *fd, const void *buf, ZTInt32 amount)
{
    if (!_ZT_IOThreadChecks())
        return -1;
    ZTMDFileDesc *md = mdOf(fd);
    const char *p = static_cast<const char *>(buf);
    ZTInt32 total = 0;
    // Repeats until everything is written. With amount 10 and a first write of 6, the second pass
    // offers the remaining 4 from p + 6 and the result is 10. An amount of zero or less skips the
    // loop and returns 0.
    while (amount > 0) {
        if (md->waitable &&
            _ZT_WaitForIO(md->osfd, ZT_MD_WANT_WRITE, ZT_INTERVAL_NO_TIMEOUT) < 0) {
            total = -1;
            break;
        }
        ZTInt32 n = _ZT_MD_WRITE(md, p, amount);
        if (n < 0) {
            // An error replaces the running total, so bytes written in earlier passes are not
            // reported.
            total = -1;
            break;
        }
        total += n;
        // A nonblocking descriptor gets one attempt, and a short count is returned as it is: 6 of
        // 10 bytes gives 6, and the caller sends the rest.
        if (fd->secret->nonblocking)
            break;
        p += n;
        amount -= n;
    }
    ZT_RTLOG(_zt_ioLog, ZT_LOG_DEBUG, ("write -> %d", total));
    return total;
}

ZTInt32 fileSeek(ZTFileDesc *fd, ZTInt32 offset, ZTSeekWhence whence)
{
    return _ZT_MD_LSEEK(mdOf(fd), offset, whence);
}

ZTInt64 fileSeek64(ZTFileDesc *fd, ZTInt64 offset, ZTSeekWhence whence)
{
    return _ZT_MD_LSEEK64(mdOf(fd), offset, whence);
}

// Bytes between the position and the end: seek to the end and back.
ZTInt32 fileAvailable(ZTFileDesc *fd)
{
    // The current position is read first because it is needed both to restore the file and for the
    // result. At position 100 in a file of 250 bytes, the end seek gives 250, the position goes
    // back to 100 and 150 is returned. The position is moved in between, so other users of the
    // same open file must not read or write meanwhile.
    ZTInt32 cur = _ZT_MD_LSEEK(mdOf(fd), 0, ZT_SEEK_CUR);
    if (cur < 0)
        return -1;
    ZTInt32 end = _ZT_MD_LSEEK(mdOf(fd), 0, ZT_SEEK_END);
    if (end < 0)
        return -1;
    _ZT_MD_LSEEK(mdOf(fd), cur, ZT_SEEK_SET);
    return end - cur;
}

// Same steps as fileAvailable, with 64-bit offsets for files whose size does not fit in 32 bits.
ZTInt64 fileAvailable64(ZTFileDesc *fd)
{
    ZTInt64 cur = _ZT_MD_LSEEK64(mdOf(fd), 0, ZT_SEEK_CUR);
    if (cur < 0)
        return -1;
    ZTInt64 end = _ZT_MD_LSEEK64(mdOf(fd), 0, ZT_SEEK_END);
    if (end < 0)
        return -1;
    _ZT_MD_LSEEK64(mdOf(fd), cur, ZT_SEEK_SET);
    return end - cur;
}

ZTStatus fileSync(ZTFileDesc *fd)
{
    return _ZT_MD_FSYNC(mdOf(fd)) < 0 ? ZT_FAILURE : ZT_SUCCESS;
}

ZTStatus fileInfo(ZTFileDesc *fd, ZTFileInfo *info)
{
    return _ZT_MD_GETOPENFILEINFO(mdOf(fd), info) < 0 ? ZT_FAILURE : ZT_SUCCESS;
}

ZTStatus fileInfo64(ZTFileDesc *fd, ZTFileInfo64 *info)
{
    return _ZT_MD_GETOPENFILEINFO64(mdOf(fd), info) < 0 ? ZT_FAILURE : ZT_SUCCESS;
}

// A file is always ready.
ZTInt16 filePoll(ZTFileDesc *fd, ZTInt16 in_flags, ZTInt16 *out_flags)
{
    (void)fd;
    *out_flags = 0;
    // Hands back just the conditions the caller asked about, without looking at the descriptor.
    return in_flags;
}

// Takes ownership of osfd: it ends up either in the returned descriptor or closed. Callers must
// not close it themselves after a null result.
ZTFileDesc *wrapHandle(ZTInt32 osfd)
{
    ZTFileDesc *fd = ZT_AllocFileDesc(osfd, &_zt_fileMethods);
    if (!fd)
        _MD_CloseFile(osfd);
    return fd;
}

// Turns the platform layer's convention, negative for failure, into a ZTStatus. Zero and positive
// results both count as success.
ZTStatus status(ZTInt32 rv) { return rv < 0 ? ZT_FAILURE : ZT_SUCCESS; }

}  // namespace

// The socket slots and writev hold stubs, so ZT_Writev or ZT_Recv on a file fails with
// ZT_INVALID_METHOD_ERROR. Pipe ends use this table too and differ only in their waitable flag.
const ZTIOMethods _zt_fileMethods = {
    ZT_DESC_FILE,
    fileClose,
    fileRead,
    fileWrite,
    fileAvailable,
    fileAvailable64,
    fileSync,
    fileSeek,
    fileSeek64,
    fileInfo,
    fileInfo64,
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
    filePoll,
    ZT_INVALID_SLOT(ZTAcceptreadFN),
    ZT_INVALID_SLOT(ZTTransmitfileFN),
    ZT_INVALID_SLOT(ZTGetsocknameFN),
    ZT_INVALID_SLOT(ZTGetpeernameFN),
    ZT_INVALID_SLOT(ZTGetsockoptFN),
    ZT_INVALID_SLOT(ZTSetsockoptFN),
    ZT_INVALID_SLOT(ZTGetsocketoptionFN),
    ZT_INVALID_SLOT(ZTSetsocketoptionFN),
};

// --- descriptors -----------------------------------------------------------------

ZTFileDesc *ZT_Open(const char *name, ZTIntn flags, ZTIntn mode)
{
    ZT_ENSURE_INIT();
    ZTInt32 osfd = _ZT_MD_OPEN(name, flags, mode);
    if (osfd < 0)
        return nullptr;
    return wrapHandle(osfd);
}

// The handle passes to the descriptor, and closing the descriptor closes it. If no record can be
// had, wrapHandle has already closed the handle.
ZTFileDesc *ZT_ImportFile(ZTInt32 osfd)
{
    ZT_ENSURE_INIT();
    return wrapHandle(osfd);
}

const ZTIOMethods *ZT_GetFileMethods(void) { return &_zt_fileMethods; }

ZTStatus ZT_CreatePipe(ZTFileDesc **readPipe, ZTFileDesc **writePipe)
{
    ZT_ENSURE_INIT();
    ZTInt32 fds[2];
    if (_ZT_MD_PIPE(fds) < 0)
        return ZT_FAILURE;
    ZTFileDesc *r = wrapHandle(fds[0]);
    if (!r) {
        // wrapHandle has closed fds[0] by now, but fds[1] has no descriptor yet and would leak.
        _MD_CloseFile(fds[1]);
        return ZT_FAILURE;
    }
    ZTFileDesc *w = wrapHandle(fds[1]);
    if (!w) {
        // Here fds[1] is the one already closed, and closing r releases fds[0] with its record.
        // The error is set afterwards because that close may set one of its own.
        ZT_Close(r);
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return ZT_FAILURE;
    }
    // A pipe can block for as long as its peer likes: wait interruptibly.
    r->secret->md.waitable = ZT_TRUE;
    w->secret->md.waitable = ZT_TRUE;
    *readPipe = r;
    *writePipe = w;
    return ZT_SUCCESS;
}

// --- path calls ----------------------------------------------------------------------

ZTStatus ZT_Delete(const char *name)
{
    ZT_ENSURE_INIT();
    return status(_ZT_MD_DELETE(name));
}

ZTStatus ZT_Rename(const char *from, const char *to)
{
    ZT_ENSURE_INIT();
    return status(_ZT_MD_RENAME(from, to));
}

ZTStatus ZT_MkDir(const char *name, ZTIntn mode)
{
    ZT_ENSURE_INIT();
    return status(_ZT_MD_MKDIR(name, mode));
}

ZTStatus ZT_RmDir(const char *name)
{
    ZT_ENSURE_INIT();
    return status(_ZT_MD_RMDIR(name));
}

ZTStatus ZT_Access(const char *name, ZTAccessHow how)
{
    ZT_ENSURE_INIT();
    // Unknown values are turned away here, so the platform call sees only the three listed modes.
    if (how != ZT_ACCESS_EXISTS && how != ZT_ACCESS_WRITE_OK && how != ZT_ACCESS_READ_OK) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return ZT_FAILURE;
    }
    return status(_ZT_MD_ACCESS(name, how));
}

ZTStatus ZT_GetFileInfo(const char *fn, ZTFileInfo *info)
{
    ZT_ENSURE_INIT();
    return status(_ZT_MD_GETFILEINFO(fn, info));
}

ZTStatus ZT_GetFileInfo64(const char *fn, ZTFileInfo64 *info)
{
    ZT_ENSURE_INIT();
    ZT_ASSERT(NULL != info);
    if (!info) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return ZT_FAILURE;
    }
    return status(_ZT_MD_GETFILEINFO64(fn, info));
}

ZTIntn ZT_Stat(const char *path, void *statBuf)
{
    ZT_ENSURE_INIT();
    // Returns the platform's number unchanged, not a ZTStatus as the neighbouring calls do.
    return _ZT_MD_STAT(path, statBuf);
}

// --- directories ----------------------------------------------------------------------

ZTDir *ZT_OpenDir(const char *name)
{
    ZT_ENSURE_INIT();
    auto *dir = static_cast<ZTDir *>(ZT_Calloc(1, sizeof(ZTDir)));
    if (!dir) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    if (_ZT_MD_OPEN_DIR(&dir->md, name) < 0) {
        // A directory that did not open has nothing to close, so only the memory is released.
        ZT_Free(dir);
        return nullptr;
    }
    return dir;
}

ZTDirEntry *ZT_ReadDir(ZTDir *dir, ZTDirFlags flags)
{
    if (!dir) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return nullptr;
    }
    const char *name = _ZT_MD_READ_DIR(&dir->md, flags);
    if (!name)
        return nullptr;
    // The entry lives inside dir and is reused by each call. A caller that wants to keep a name
    // past the next ZT_ReadDir or ZT_CloseDir must copy it.
    dir->d.name = name;
    return &dir->d;
}

ZTStatus ZT_CloseDir(ZTDir *dir)
{
    if (!dir)
        return ZT_SUCCESS;
    ZTInt32 rv = _ZT_MD_CLOSE_DIR(&dir->md);
    // The memory goes even when the platform close fails, so dir is invalid after either result
    // and must not be closed again.
    ZT_Free(dir);
    return status(rv);
}

// --- whole-file locks ---------------------------------------------------------------------
//
// lockCount changes only under _zt_fileLockLock. The wait for the platform
// lock happens outside it: another thread may hold the file lock and need
// _zt_fileLockLock to release it. Two threads that both find the count 0 both
// ask the platform; the lock belongs to the open file, so the second is
// granted at once and both count.

ZTStatus ZT_LockFile(ZTFileDesc *fd)
{
    // Locks are counted on the bottom record, so a caller holding a layer and one holding the file
    // itself share one count.
    fd = bottomOf(fd);
    {
        ZTLockGuard hold(_zt_fileLockLock);
        // A lock already held through this descriptor is only counted, without a platform call.
        // Each successful lock therefore needs its own unlock: after two locks the count is 2, and
        // the first unlock just lowers it to 1.
        if (fd->secret->lockCount != 0) {
            fd->secret->lockCount++;
            return ZT_SUCCESS;
        }
    }
    if (_ZT_MD_LOCKFILE(mdOf(fd)) < 0)
        return ZT_FAILURE;
    ZTLockGuard hold(_zt_fileLockLock);
    fd->secret->lockCount++;
    return ZT_SUCCESS;
}

// Waits for the lock exactly as ZT_LockFile does.
ZTStatus ZT_TLockFile(ZTFileDesc *fd) { return ZT_LockFile(fd); }

ZTStatus ZT_UnlockFile(ZTFileDesc *fd)
{
    fd = bottomOf(fd);
    ZTLockGuard hold(_zt_fileLockLock);
    ZTInt32 &count = fd->secret->lockCount;
    // An unlock with no matching lock is refused, which keeps the count from going below zero.
    if (count <= 0) {
        ZT_SetError(ZT_INVALID_STATE_ERROR, 0);
        return ZT_FAILURE;
    }
    if (count == 1) {
        // The platform lock is dropped only with the last count. If that fails the count stays at
        // 1, so the file still counts as locked and the unlock can be tried again.
        if (_ZT_MD_UNLOCKFILE(mdOf(fd)) < 0)
            return ZT_FAILURE;
        count = 0;
        return ZT_SUCCESS;
    }
    count--;
    return ZT_SUCCESS;
}

// --- file maps ------------------------------------------------------------------------------

ZTFileMap *ZT_CreateFileMap(ZTFileDesc *fd, ZTInt64 size, ZTFileMapProtect prot)
{
    ZT_ASSERT(prot == ZT_PROT_READONLY || prot == ZT_PROT_READWRITE ||
              prot == ZT_PROT_WRITECOPY);
    if (!fd || size < 0 ||
        (prot != ZT_PROT_READONLY && prot != ZT_PROT_READWRITE && prot != ZT_PROT_WRITECOPY)) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return nullptr;
    }
    auto *fmap = static_cast<ZTFileMap *>(ZT_Calloc(1, sizeof(ZTFileMap)));
    if (!fmap) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    // The descriptor is borrowed: ZT_CloseFileMap does not close it, and it must stay open while
    // ZT_MemMap is still to be called, because the handle is read from it again each time.
    fmap->fd = fd;
    fmap->prot = prot;
    if (_MD_CreateFileMap(&fmap->md, ZT_FileDesc2NativeHandle(fd), prot, size) < 0) {
        ZT_Free(fmap);
        return nullptr;
    }
    return fmap;
}

void *ZT_MemMap(ZTFileMap *fmap, ZTInt64 offset, ZTUint32 len)
{
    if (!fmap) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return nullptr;
    }
    return _MD_MemMap(&fmap->md, ZT_FileDesc2NativeHandle(fmap->fd), offset, len);
}

ZTStatus ZT_MemUnmap(void *addr, ZTUint32 len) { return status(_MD_MemUnmap(addr, len)); }

// Mappings already made stay valid until unmapped.
ZTStatus ZT_CloseFileMap(ZTFileMap *fmap)
{
    // Frees only the record made by ZT_CreateFileMap; the descriptor remains the caller's to
    // close.
    ZT_Free(fmap);
    return ZT_SUCCESS;
}

// Works in place on exactly len characters and does not stop at a terminator, so len must not
// exceed the buffer. With len 3, "a/b" becomes "a\b"; a len of zero or less changes nothing.
void FlipSlashes(char *cp, ZTIntn len)
{
    for (ZTIntn i = 0; i < len; i++)
        if (cp[i] == '/')
            cp[i] = '\\';
}
