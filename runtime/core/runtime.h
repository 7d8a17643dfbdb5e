// Shared internals of the runtime: initialisation test, the runtime's own log
// modules and small helpers every subsystem uses.
#ifndef ZOTA_CORE_RUNTIME_H
#define ZOTA_CORE_RUNTIME_H

#include <zota.h>

#include <string.h>

#include <atomic>

// Start-up state: 0 not started, 1 being started, 2 started. The exported
// _zt_initialized is set as the first step of start-up; this word tells
// other threads when start-up has finished, so a thread that races the
// first call waits for it instead of running into a half-made runtime.
extern std::atomic<int> _zt_initState;

// Every public entry point that may be a program's first call runs this.
#define ZT_ENSURE_INIT()                                                    \
    do {                                                                    \
        if (_zt_initState.load(std::memory_order_acquire) != 2)             \
            _ZT_ImplicitInitialization();                                   \
    } while (0)

// The runtime's nine log modules, created first of all by initialisation.
extern ZTLogModule *_zt_clockLog;
extern ZTLogModule *_zt_cmonLog;
extern ZTLogModule *_zt_ioLog;
extern ZTLogModule *_zt_monLog;
extern ZTLogModule *_zt_linkerLog;
extern ZTLogModule *_zt_cvarLog;
extern ZTLogModule *_zt_schedLog;
extern ZTLogModule *_zt_threadLog;
extern ZTLogModule *_zt_gcLog;

// Log through a module that may not exist yet (early initialisation).
#define ZT_RTLOG(_module, _level, _args)                           \
    do {                                                          \
        if ((_module) && ZT_LOG_TEST(_module, _level))            \
            ZT_LogPrint _args;                                    \
    } while (0)

// Initialisation steps owned by the core.
void _ZT_InitRuntime(void);
void _ZT_InitSegs(void);
// A segment describes no memory on this system: a zero-filled record, for
// the thread stack cache that created threads do not use.
struct ZTSegment {
    void *vaddr;
    ZTUint32 size;
    ZTUint32 flags;
};
ZTSegment *_ZT_NewSegment(ZTUint32 size, void *vaddr);
void _ZT_DestroySegment(ZTSegment *seg);
void _ZT_InitEnv(void);
void _ZT_InitLog(void);
void _ZT_LogCleanup(void);

// Steps owned by later subsystems. Each is defined by its subsystem; a
// subsystem not yet built provides an empty one in core/init_hooks.cpp.
void _ZT_InitAtomic(void);
void _ZT_InitLayerCache(void);
void _ZT_InitClock(void);
void _ZT_InitCMon(void);
void _ZT_InitIO(void);
void _ZT_InitNet(void);
void _ZT_InitLinker(void);
void _ZT_InitDtoa(void);
void _ZT_InitMW(void);
void _ZT_CleanupFdCache(void);

// An assertion that reports text instead of the expression as written, for
// checks whose natural text names a field that the code reads atomically.
#ifdef ZT_DEBUG
#define ZT_ASSERT_TEXT(_expr, _text) ((_expr) ? ((void)0) : ZT_Assert(_text, __FILE__, __LINE__))
#else
#define ZT_ASSERT_TEXT(_expr, _text) ((void)0)
#endif

// The thread that called ZT_SuspendAll, read atomically.
#define ZT_SUSPEND_ALL_THREAD() (__atomic_load_n(&suspendAllThread, __ATOMIC_RELAXED))

// A copy of s on the runtime's heap (ZT_Free it), or null.
inline char *_ZT_CopyString(const char *s)
{
    size_t size = strlen(s) + 1;
    char *copy = static_cast<char *>(ZT_Malloc(static_cast<ZTUint32>(size)));
    if (copy)
        memcpy(copy, s, size);
    return copy;
}

// RAII hold of a ZTLock for the runtime's internal locks. The lock's
// bookkeeping (owner, assertions) is that of ZT_Lock and ZT_Unlock.
class ZTLockGuard {
public:
    explicit ZTLockGuard(ZTLock *lock) : lock_(lock) { ZT_Lock(lock_); }
    ~ZTLockGuard() { ZT_Unlock(lock_); }
    ZTLockGuard(const ZTLockGuard &) = delete;
    ZTLockGuard &operator=(const ZTLockGuard &) = delete;

private:
    ZTLock *lock_;
};

#endif  // ZOTA_CORE_RUNTIME_H
