// Records and internal calls shared by descriptors, files, layers and (later)
// sockets and polling.
#ifndef ZOTA_IO_IO_INTERNAL_H
#define ZOTA_IO_IO_INTERNAL_H

#include <zota.h>

#include "platform/io.h"

// Life of a bottom-layer record's private part.
enum : ZTUint32 {
    _ZT_FILEDESC_OPEN = 0xAAAAAAAA,
    _ZT_FILEDESC_CLOSED = 0x55555555,
    _ZT_FILEDESC_FREED = 0x11111111,
};

// Private part of a bottom-layer descriptor, zeroed each time the record is
// handed out.
struct ZTFilePrivate {
    ZTUint32 state;
    ZTBool nonblocking;  // sockets only
    ZTInt32 lockCount;   // nesting of file locks; guarded by _zt_fileLockLock
    ZTMDFileDesc md;
};

struct ZTDir {
    ZTDirEntry d;
    ZTMDDir md;
};

struct ZTFileMap {
    ZTFileDesc *fd;
    ZTFileMapProtect prot;
    ZTMDFileMap md;
};

// The method tables of the bottom layers.
extern const ZTIOMethods _zt_fileMethods;
extern const ZTIOMethods _zt_layerStubMethods;

// Serialises the lock counts of file locks and the platform calls that
// change them; a leaf lock, never held while waiting for a file lock.
extern ZTLock *_zt_fileLockLock;

// The invalid-method stubs, one per result kind: each fails with
// ZT_INVALID_METHOD_ERROR.
ZTInt32 _ZT_InvalidInt(void);
ZTInt16 _ZT_InvalidInt16(void);
ZTInt64 _ZT_InvalidInt64(void);
ZTStatus _ZT_InvalidStatus(void);
ZTFileDesc *_ZT_InvalidDesc(void);

// A stub of exactly a slot's type, for filling tables:
// ZT_INVALID_SLOT(ZTSeekFN) fails as the seek slot must.
inline ZTInt32 _ZT_InvalidResult(ZTInt32 *) { return _ZT_InvalidInt(); }
inline ZTInt16 _ZT_InvalidResult(ZTInt16 *) { return _ZT_InvalidInt16(); }
inline ZTInt64 _ZT_InvalidResult(ZTInt64 *) { return _ZT_InvalidInt64(); }
inline ZTStatus _ZT_InvalidResult(ZTStatus *) { return _ZT_InvalidStatus(); }
inline ZTFileDesc *_ZT_InvalidResult(ZTFileDesc **) { return _ZT_InvalidDesc(); }

template <typename Slot>
struct ZTInvalidSlot;
template <typename R, typename... Args>
struct ZTInvalidSlot<R (*)(Args...)> {
    static R fn(Args...) { return _ZT_InvalidResult(static_cast<R *>(nullptr)); }
};
#define ZT_INVALID_SLOT(_slotType) (&ZTInvalidSlot<_slotType>::fn)

// True for the runtime's standard input, output and error records, which
// live outside the cache.
bool _ZT_IsStandardFD(const ZTFileDesc *fd);

// The descriptor cache (fdcache.cpp).
ZTFileDesc *_ZT_Getfd(void);
void _ZT_Putfd(ZTFileDesc *fd);
void _ZT_InitFdCache(void);
// The cache's limits and the records on its list (with caching off: 0 and
// 0, and the records on the stack).
void _ZT_FdCacheState(ZTInt32 *low, ZTInt32 *high, ZTInt32 *cached);

// The checks that open every file read or write and every blocking socket
// call: a pending interrupt (ZT_PENDING_INTERRUPT_ERROR, cleared) and then
// outstanding I/O of the thread (ZT_IO_PENDING_ERROR). False when the call
// must fail.
bool _ZT_IOThreadChecks(void);

// Waits until osfd is ready for want (ZT_MD_WANT_READ or ZT_MD_WANT_WRITE)
// or the time-out passes, ending early with ZT_PENDING_INTERRUPT_ERROR when
// the thread is interrupted. 1 when ready, 0 on time-out (no error set), -1
// on failure.
ZTInt32 _ZT_WaitForIO(ZTInt32 osfd, int want, ZTIntervalTime timeout);

// The close of a bottom-layer descriptor: closes the native handle once with
// nativeClose and returns the record to the cache.
ZTStatus _ZT_CloseBottom(ZTFileDesc *fd, ZTInt32 (*nativeClose)(ZTInt32 osfd));

#endif  // ZOTA_IO_IO_INTERNAL_H
