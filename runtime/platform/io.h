// The platform layer for files, directories, I/O waits and the resolver.
//
// Every call here reports a failure by its result (-1 or null) after setting
// the calling thread's error through the operation's mapping table
// (zota/zt_errmap.h), with errno as the platform error.
#ifndef ZOTA_PLATFORM_IO_H
#define ZOTA_PLATFORM_IO_H

#include <zota.h>

// Platform part of a bottom-layer descriptor.
struct ZTMDFileDesc {
    ZTInt32 osfd;
    // Reads and writes may block for long (pipes): they wait for readiness
    // in poll beside the thread's interrupt descriptor first.
    ZTBool waitable;
};

// --- waits ---------------------------------------------------------------------

enum : int {
    ZT_MD_WANT_READ = 0x1,
    ZT_MD_WANT_WRITE = 0x2,
};

// --- files ---------------------------------------------------------------------

// Opens a path with the runtime's open flags; mode gives the permission bits
// of a created file. The native handle, or -1.
ZTInt32 _ZT_MD_OPEN(const char *name, ZTIntn flags, ZTIntn mode);
// One read: bytes read, 0 at the end of the data, or -1.
ZTInt32 _ZT_MD_READ(ZTMDFileDesc *md, void *buf, ZTInt32 amount);
// One write of what can be written: bytes written or -1.
ZTInt32 _ZT_MD_WRITE(ZTMDFileDesc *md, const void *buf, ZTInt32 amount);
// Seeks; the 32-bit form fails with ZT_FILE_TOO_BIG_ERROR, leaving the
// position as it was, when the new position does not fit.
ZTInt32 _ZT_MD_LSEEK(ZTMDFileDesc *md, ZTInt32 offset, ZTSeekWhence whence);
ZTInt64 _ZT_MD_LSEEK64(ZTMDFileDesc *md, ZTInt64 offset, ZTSeekWhence whence);
ZTInt32 _ZT_MD_FSYNC(ZTMDFileDesc *md);
// Closes a native file handle: 0 or -1. The handle is released either way.
ZTInt32 _MD_CloseFile(ZTInt32 osfd);
// Information on an open file; the 32-bit form fails with
// ZT_FILE_TOO_BIG_ERROR when the size does not fit.
ZTInt32 _ZT_MD_GETOPENFILEINFO(ZTMDFileDesc *md, ZTFileInfo *info);
ZTInt32 _ZT_MD_GETOPENFILEINFO64(ZTMDFileDesc *md, ZTFileInfo64 *info);
// Information on a path; info may be null to test existence only.
ZTInt32 _ZT_MD_GETFILEINFO(const char *name, ZTFileInfo *info);
ZTInt32 _ZT_MD_GETFILEINFO64(const char *name, ZTFileInfo64 *info);
// The C library's stat into statBuf (a struct stat): 0 or -1.
ZTInt32 _ZT_MD_STAT(const char *name, void *statBuf);
ZTInt32 _ZT_MD_DELETE(const char *name);
// Renames; an existing target is not replaced (ZT_FILE_EXISTS_ERROR).
ZTInt32 _ZT_MD_RENAME(const char *from, const char *to);
ZTInt32 _ZT_MD_MKDIR(const char *name, ZTIntn mode);
ZTInt32 _ZT_MD_RMDIR(const char *name);
// 0 when the test passes; -1 otherwise, with the error set except for a
// failed existence test.
ZTInt32 _ZT_MD_ACCESS(const char *name, ZTAccessHow how);
// Whole-file lock of the open file: waits until granted; 0 or -1.
ZTInt32 _ZT_MD_LOCKFILE(ZTMDFileDesc *md);
ZTInt32 _ZT_MD_UNLOCKFILE(ZTMDFileDesc *md);
// A pipe: fds[0] reads what fds[1] writes. 0 or -1.
ZTInt32 _ZT_MD_PIPE(ZTInt32 fds[2]);

// --- directories -------------------------------------------------------------------

struct ZTMDDir {
    void *d_hdl;     // the open directory stream
    ZTUint32 magic;  // 0x55555555 while open, 0xFFFFFFFF once closed
};

ZTInt32 _ZT_MD_OPEN_DIR(ZTMDDir *md, const char *name);
// The next name not skipped by flags, or null: at the end with
// ZT_NO_MORE_FILES_ERROR. The name lives until the next read or the close.
const char *_ZT_MD_READ_DIR(ZTMDDir *md, ZTIntn flags);
ZTInt32 _ZT_MD_CLOSE_DIR(ZTMDDir *md);

// --- file maps ----------------------------------------------------------------------

struct ZTMDFileMap {
    int prot;   // protection of the pages
    int flags;  // shared, or private for copy-on-write
};

// Prepares a map of size bytes of osfd; a writable map of a shorter file
// extends the file. 0 or -1.
ZTInt32 _MD_CreateFileMap(ZTMDFileMap *md, ZTInt32 osfd, ZTFileMapProtect prot, ZTInt64 size);
void *_MD_MemMap(ZTMDFileMap *md, ZTInt32 osfd, ZTInt64 offset, ZTUint32 len);
ZTInt32 _MD_MemUnmap(void *addr, ZTUint32 len);

// --- resolver ------------------------------------------------------------------------

// A resolver answer seen through the runtime's records: the strings and
// arrays point into *scratch, which the caller frees with ZT_Free. 0, or -1
// with ZT_DIRECTORY_LOOKUP_ERROR set (errno as the platform error).
ZTInt32 _ZT_MD_GetHostByName(const char *name, ZTHostEnt *ent, char **scratch);
ZTInt32 _ZT_MD_GetHostByAddr(const void *addr, ZTInt32 len, ZTInt32 family, ZTHostEnt *ent,
                             char **scratch);
ZTInt32 _ZT_MD_GetProtoByName(const char *name, ZTProtoEnt *ent, char **scratch);
ZTInt32 _ZT_MD_GetProtoByNumber(ZTInt32 number, ZTProtoEnt *ent, char **scratch);
// The C library's dotted-address conversion: the address in network order,
// all ones when the text is not an address.
ZTUint32 _ZT_MD_InetAddr(const char *text);

// --- error tables without a name of their own ----------------------------------------

// Failures of mmap and munmap.
void _ZT_MD_MapMmapError(ZTInt32 err);

#endif  // ZOTA_PLATFORM_IO_H
