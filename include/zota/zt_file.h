/* Files, directories, file locks, file maps and pipes. */
#ifndef ZOTA_ZT_FILE_H
#define ZOTA_ZT_FILE_H

#include "zt_types.h"
#include "zt_io.h"

ZT_BEGIN_EXTERN_C

/* Open flags of ZT_Open. The first of RDONLY, WRONLY, RDWR that is set
 * chooses the access (read-only when none is). CREATE_FILE creates a missing
 * file and keeps an existing one; TRUNCATE alone empties an existing file
 * and fails on a missing one. Other bits have no effect. */
#define ZT_RDONLY 0x01
#define ZT_WRONLY 0x02
#define ZT_RDWR 0x04
#define ZT_CREATE_FILE 0x08
#define ZT_TRUNCATE 0x20

/* Opens path; mode gives the permission bits of a created file. */
ZT_EXTERN(ZTFileDesc *) ZT_Open(const char *name, ZTIntn flags, ZTIntn mode);
/* Wraps an open native file handle; on failure the handle is closed. */
ZT_EXTERN(ZTFileDesc *) ZT_ImportFile(ZTInt32 osfd);
/* The table of files and standard streams. */
ZT_EXTERN(const ZTIOMethods *) ZT_GetFileMethods(void);
/* A pipe: bytes written to *writePipe are read from *readPipe. */
ZT_EXTERN(ZTStatus) ZT_CreatePipe(ZTFileDesc **readPipe, ZTFileDesc **writePipe);

/* --- path calls ---------------------------------------------------------------- */

typedef enum ZTAccessHow {
    ZT_ACCESS_EXISTS = 1,
    ZT_ACCESS_WRITE_OK = 2,
    ZT_ACCESS_READ_OK = 3
} ZTAccessHow;

ZT_EXTERN(ZTStatus) ZT_Delete(const char *name);
ZT_EXTERN(ZTStatus) ZT_Rename(const char *from, const char *to);
/* mode gives the permission bits of the new directory. */
ZT_EXTERN(ZTStatus) ZT_MkDir(const char *name, ZTIntn mode);
ZT_EXTERN(ZTStatus) ZT_RmDir(const char *name);
/* A failed ZT_ACCESS_EXISTS test leaves the thread's error untouched. */
ZT_EXTERN(ZTStatus) ZT_Access(const char *name, ZTAccessHow how);
/* info may be null to test only that the path exists. A size beyond the
 * 32-bit range fails with ZT_FILE_TOO_BIG_ERROR. */
ZT_EXTERN(ZTStatus) ZT_GetFileInfo(const char *fn, ZTFileInfo *info);
ZT_EXTERN(ZTStatus) ZT_GetFileInfo64(const char *fn, ZTFileInfo64 *info);
/* The C library's status of path (a struct stat); 0 or -1. */
ZT_EXTERN(ZTIntn) ZT_Stat(const char *path, void *statBuf);

/* --- directories ------------------------------------------------------------------ */

typedef enum ZTDirFlags {
    ZT_SKIP_NONE = 0x0,
    ZT_SKIP_DOT = 0x1,
    ZT_SKIP_DOT_DOT = 0x2,
    ZT_SKIP_BOTH = 0x3,
    ZT_SKIP_HIDDEN = 0x4 /* names beginning with "." */
} ZTDirFlags;

typedef struct ZTDirEntry {
    const char *name;
} ZTDirEntry;

typedef struct ZTDir ZTDir;

ZT_EXTERN(ZTDir *) ZT_OpenDir(const char *name);
/* The next entry not skipped by flags, or null (ZT_NO_MORE_FILES_ERROR at
 * the end). The name lives until the next read or the close. */
ZT_EXTERN(ZTDirEntry *) ZT_ReadDir(ZTDir *dir, ZTDirFlags flags);
/* A null handle succeeds. */
ZT_EXTERN(ZTStatus) ZT_CloseDir(ZTDir *dir);

/* --- whole-file locks ----------------------------------------------------------------
 * Locks nest per descriptor: only the first lock and the matching last unlock
 * reach the platform. ZT_TLockFile waits for the lock exactly as
 * ZT_LockFile does. */
ZT_EXTERN(ZTStatus) ZT_LockFile(ZTFileDesc *fd);
ZT_EXTERN(ZTStatus) ZT_TLockFile(ZTFileDesc *fd);
/* Unlocking a descriptor that holds no lock fails with
 * ZT_INVALID_STATE_ERROR. */
ZT_EXTERN(ZTStatus) ZT_UnlockFile(ZTFileDesc *fd);

/* --- file maps ----------------------------------------------------------------------- */

typedef enum ZTFileMapProtect {
    ZT_PROT_READONLY = 0,
    ZT_PROT_READWRITE = 1,
    ZT_PROT_WRITECOPY = 2
} ZTFileMapProtect;

typedef struct ZTFileMap ZTFileMap;

/* A map of the first size bytes of the open file fd; a read-write map of a
 * shorter file extends it to size. */
ZT_EXTERN(ZTFileMap *) ZT_CreateFileMap(ZTFileDesc *fd, ZTInt64 size, ZTFileMapProtect prot);
/* Maps len bytes from offset (a multiple of the page size); null on failure. */
ZT_EXTERN(void *) ZT_MemMap(ZTFileMap *fmap, ZTInt64 offset, ZTUint32 len);
ZT_EXTERN(ZTStatus) ZT_MemUnmap(void *addr, ZTUint32 len);
/* Closes the map (not the file). */
ZT_EXTERN(ZTStatus) ZT_CloseFileMap(ZTFileMap *fmap);

/* Turns every '/' among the first len bytes of cp into '\\'. */
ZT_EXTERN(void) FlipSlashes(char *cp, ZTIntn len);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_FILE_H */
