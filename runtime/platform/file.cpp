// Files, directories, file locks, file maps and pipes on POSIX.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/io.h"

namespace {

constexpr ZTUint32 kDirOpen = 0x55555555;
constexpr ZTUint32 kDirClosed = 0xFFFFFFFF;

int nativeWhence(ZTSeekWhence whence)
{
    switch (whence) {
    case ZT_SEEK_CUR:
        return SEEK_CUR;
    case ZT_SEEK_END:
        return SEEK_END;
    default:
        return SEEK_SET;
    }
}

ZTTime secondsToTime(time_t seconds) { return static_cast<ZTTime>(seconds) * 1000000; }

// Only regular files and directories are told apart by path; an open file is
// a directory or a file.
void fillInfo64(const struct stat &st, ZTFileInfo64 *info, bool open)
{
    if (open)
        info->type = S_ISDIR(st.st_mode) ? ZT_FILE_DIRECTORY : ZT_FILE_FILE;
    else if (S_ISREG(st.st_mode))
        info->type = ZT_FILE_FILE;
    else if (S_ISDIR(st.st_mode))
        info->type = ZT_FILE_DIRECTORY;
    else
        info->type = ZT_FILE_OTHER;
    info->size = static_cast<ZTInt64>(st.st_size);
    info->creationTime = secondsToTime(st.st_ctime);
    info->modifyTime = secondsToTime(st.st_mtime);
}

// The 32-bit record cannot carry a size beyond its range.
ZTInt32 narrowInfo(const ZTFileInfo64 &wide, ZTFileInfo *info)
{
    if (wide.size > INT32_MAX) {
        ZT_SetError(ZT_FILE_TOO_BIG_ERROR, EOVERFLOW);
        return -1;
    }
    info->type = wide.type;
    info->size = static_cast<ZTInt32>(wide.size);
    info->creationTime = wide.creationTime;
    info->modifyTime = wide.modifyTime;
    return 0;
}

bool isHidden(const char *name) { return name[0] == '.'; }

}  // namespace

// --- files ------------------------------------------------------------------------------

ZTInt32 _ZT_MD_OPEN(const char *name, ZTIntn flags, ZTIntn mode)
{
    // The first access flag that is set wins.
    int oflags;
    if (flags & ZT_RDONLY)
        oflags = O_RDONLY;
    else if (flags & ZT_WRONLY)
        oflags = O_WRONLY;
    else if (flags & ZT_RDWR)
        oflags = O_RDWR;
    else
        oflags = O_RDONLY;
    // Creating keeps an existing file's contents even with ZT_TRUNCATE;
    // truncating alone needs the file to exist.
    if (flags & ZT_CREATE_FILE)
        oflags |= O_CREAT;
    else if (flags & ZT_TRUNCATE)
        oflags |= O_TRUNC;

    // Close-on-exec: a child process gets only the descriptors it is given
    // as its standard handles, never the runtime's other files.
    oflags |= O_CLOEXEC;
    int fd;
    do {
        fd = open(name, oflags, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        _MD_os2_map_open_error(errno);
        return -1;
    }
    return fd;
}

ZTInt32 _ZT_MD_READ(ZTMDFileDesc *md, void *buf, ZTInt32 amount)
{
    ssize_t n;
    do {
        n = read(md->osfd, buf, static_cast<size_t>(amount));
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        _MD_os2_map_read_error(errno);
        return -1;
    }
    return static_cast<ZTInt32>(n);
}

ZTInt32 _ZT_MD_WRITE(ZTMDFileDesc *md, const void *buf, ZTInt32 amount)
{
    size_t len = static_cast<size_t>(amount);
    // After a readiness wait a pipe takes PIPE_BUF bytes without blocking.
    if (md->waitable && len > PIPE_BUF)
        len = PIPE_BUF;
    ssize_t n;
    do {
        n = write(md->osfd, buf, len);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        _MD_os2_map_write_error(errno);
        return -1;
    }
    return static_cast<ZTInt32>(n);
}

ZTInt64 _ZT_MD_LSEEK64(ZTMDFileDesc *md, ZTInt64 offset, ZTSeekWhence whence)
{
    off_t pos = lseek(md->osfd, static_cast<off_t>(offset), nativeWhence(whence));
    if (pos < 0) {
        _MD_os2_map_lseek_error(errno);
        return -1;
    }
    return static_cast<ZTInt64>(pos);
}

ZTInt32 _ZT_MD_LSEEK(ZTMDFileDesc *md, ZTInt32 offset, ZTSeekWhence whence)
{
    off_t before = 0;
    if (whence != ZT_SEEK_SET) {
        before = lseek(md->osfd, 0, SEEK_CUR);
        if (before < 0) {
            _MD_os2_map_lseek_error(errno);
            return -1;
        }
    }
    off_t pos = lseek(md->osfd, static_cast<off_t>(offset), nativeWhence(whence));
    if (pos < 0) {
        _MD_os2_map_lseek_error(errno);
        return -1;
    }
    if (pos > INT32_MAX) {
        // Put the position back: the caller cannot learn where it went.
        lseek(md->osfd, before, SEEK_SET);
        ZT_SetError(ZT_FILE_TOO_BIG_ERROR, EOVERFLOW);
        return -1;
    }
    return static_cast<ZTInt32>(pos);
}

ZTInt32 _ZT_MD_FSYNC(ZTMDFileDesc *md)
{
    if (fsync(md->osfd) == 0)
        return 0;
    int err = errno;
    // A handle that has nothing to flush (a pipe, a terminal, a read-only
    // file system) is in sync.
    if (err == EINVAL || err == EROFS)
        return 0;
    _MD_os2_map_fsync_error(err);
    return -1;
}

ZTInt32 _MD_CloseFile(ZTInt32 osfd)
{
    // Linux releases the handle even when close reports EINTR; it must not
    // be closed again.
    if (close(osfd) == 0 || errno == EINTR)
        return 0;
    _MD_os2_map_close_error(errno);
    return -1;
}

ZTInt32 _ZT_MD_GETOPENFILEINFO64(ZTMDFileDesc *md, ZTFileInfo64 *info)
{
    struct stat st;
    if (fstat(md->osfd, &st) != 0) {
        _MD_os2_map_fstat_error(errno);
        return -1;
    }
    fillInfo64(st, info, true);
    return 0;
}

ZTInt32 _ZT_MD_GETOPENFILEINFO(ZTMDFileDesc *md, ZTFileInfo *info)
{
    ZTFileInfo64 wide;
    if (_ZT_MD_GETOPENFILEINFO64(md, &wide) < 0)
        return -1;
    return narrowInfo(wide, info);
}

ZTInt32 _ZT_MD_STAT(const char *name, void *statBuf)
{
    if (stat(name, static_cast<struct stat *>(statBuf)) != 0) {
        _MD_os2_map_stat_error(errno);
        return -1;
    }
    return 0;
}

ZTInt32 _ZT_MD_GETFILEINFO64(const char *name, ZTFileInfo64 *info)
{
    struct stat st;
    if (_ZT_MD_STAT(name, &st) < 0)
        return -1;
    if (info)
        fillInfo64(st, info, false);
    return 0;
}

ZTInt32 _ZT_MD_GETFILEINFO(const char *name, ZTFileInfo *info)
{
    ZTFileInfo64 wide;
    if (_ZT_MD_GETFILEINFO64(name, &wide) < 0)
        return -1;
    return info ? narrowInfo(wide, info) : 0;
}

ZTInt32 _ZT_MD_DELETE(const char *name)
{
    if (unlink(name) != 0) {
        _MD_os2_map_delete_error(errno);
        return -1;
    }
    return 0;
}

ZTInt32 _ZT_MD_RENAME(const char *from, const char *to)
{
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    int err = errno;
    if (err == EINVAL || err == ENOSYS) {
        // A file system without the no-replace rename: test, then rename.
        struct stat st;
        if (lstat(to, &st) == 0) {
            _MD_os2_map_rename_error(EEXIST);
            return -1;
        }
        if (rename(from, to) == 0)
            return 0;
        err = errno;
    }
    _MD_os2_map_rename_error(err);
    return -1;
}

ZTInt32 _ZT_MD_MKDIR(const char *name, ZTIntn mode)
{
    if (mkdir(name, static_cast<mode_t>(mode)) != 0) {
        _MD_os2_map_mkdir_error(errno);
        return -1;
    }
    return 0;
}

ZTInt32 _ZT_MD_RMDIR(const char *name)
{
    if (rmdir(name) != 0) {
        _MD_os2_map_rmdir_error(errno);
        return -1;
    }
    return 0;
}

ZTInt32 _ZT_MD_ACCESS(const char *name, ZTAccessHow how)
{
    int amode = how == ZT_ACCESS_WRITE_OK ? W_OK : how == ZT_ACCESS_READ_OK ? R_OK : F_OK;
    if (access(name, amode) == 0)
        return 0;
    if (how != ZT_ACCESS_EXISTS)
        _MD_os2_map_access_error(errno);
    return -1;
}

// flock locks belong to the open file, so two descriptors opened on one file
// exclude each other even within a process, and a read-only descriptor can
// lock too. The wait blocks in the kernel.
ZTInt32 _ZT_MD_LOCKFILE(ZTMDFileDesc *md)
{
    int rv;
    do {
        rv = flock(md->osfd, LOCK_EX);
    } while (rv != 0 && errno == EINTR);
    if (rv != 0) {
        _MD_os2_map_lockf_error(errno);
        return -1;
    }
    return 0;
}

ZTInt32 _ZT_MD_UNLOCKFILE(ZTMDFileDesc *md)
{
    if (flock(md->osfd, LOCK_UN) != 0) {
        _MD_os2_map_lockf_error(errno);
        return -1;
    }
    return 0;
}

ZTInt32 _ZT_MD_PIPE(ZTInt32 fds[2])
{
    int native[2];
    if (pipe2(native, O_CLOEXEC) != 0) {
        _MD_os2_map_open_error(errno);
        return -1;
    }
    fds[0] = native[0];
    fds[1] = native[1];
    return 0;
}

// --- directories -------------------------------------------------------------------------

ZTInt32 _ZT_MD_OPEN_DIR(ZTMDDir *md, const char *name)
{
    DIR *d = opendir(name);
    if (!d) {
        _MD_os2_map_opendir_error(errno);
        return -1;
    }
    md->d_hdl = d;
    md->magic = kDirOpen;
    return 0;
}

const char *_ZT_MD_READ_DIR(ZTMDDir *md, ZTIntn flags)
{
    if (!md || !md->d_hdl) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return nullptr;
    }
    for (;;) {
        errno = 0;
        struct dirent *de = readdir(static_cast<DIR *>(md->d_hdl));
        if (!de) {
            if (errno == 0)
                ZT_SetError(ZT_NO_MORE_FILES_ERROR, 0);
            else
                _MD_unix_readdir_error(errno);
            return nullptr;
        }
        const char *name = de->d_name;
        if ((flags & ZT_SKIP_DOT) && strcmp(name, ".") == 0)
            continue;
        if ((flags & ZT_SKIP_DOT_DOT) && strcmp(name, "..") == 0)
            continue;
        if ((flags & ZT_SKIP_HIDDEN) && isHidden(name))
            continue;
        return name;
    }
}

ZTInt32 _ZT_MD_CLOSE_DIR(ZTMDDir *md)
{
    if (!md || !md->d_hdl) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return -1;
    }
    DIR *d = static_cast<DIR *>(md->d_hdl);
    md->d_hdl = nullptr;
    if (closedir(d) != 0) {
        _MD_os2_map_closedir_error(errno);
        return -1;
    }
    md->magic = kDirClosed;
    return 0;
}

// --- file maps ------------------------------------------------------------------------------

ZTInt32 _MD_CreateFileMap(ZTMDFileMap *md, ZTInt32 osfd, ZTFileMapProtect prot, ZTInt64 size)
{
    switch (prot) {
    case ZT_PROT_READONLY:
        md->prot = PROT_READ;
        md->flags = MAP_SHARED;
        break;
    case ZT_PROT_READWRITE:
        md->prot = PROT_READ | PROT_WRITE;
        md->flags = MAP_SHARED;
        break;
    default:
        md->prot = PROT_READ | PROT_WRITE;
        md->flags = MAP_PRIVATE;
        break;
    }
    struct stat st;
    if (fstat(osfd, &st) != 0) {
        _ZT_MD_MapMmapError(errno);
        return -1;
    }
    // Pages beyond the end of the file cannot be touched; a shared writable
    // map grows the file to the size asked for.
    if (prot == ZT_PROT_READWRITE && st.st_size < size &&
        ftruncate(osfd, static_cast<off_t>(size)) != 0) {
        _ZT_MD_MapMmapError(errno);
        return -1;
    }
    return 0;
}

void *_MD_MemMap(ZTMDFileMap *md, ZTInt32 osfd, ZTInt64 offset, ZTUint32 len)
{
    void *addr = mmap(nullptr, len, md->prot, md->flags, osfd, static_cast<off_t>(offset));
    if (addr == MAP_FAILED) {
        _ZT_MD_MapMmapError(errno);
        return nullptr;
    }
    return addr;
}

ZTInt32 _MD_MemUnmap(void *addr, ZTUint32 len)
{
    if (munmap(addr, len) != 0) {
        _ZT_MD_MapMmapError(errno);
        return -1;
    }
    return 0;
}
