// Memory, pages, the environment and system information.
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "core/runtime.h"
#include "platform/sysinfo.h"

#ifdef ZT_FAULT_INJECTION
#include "core/fault.h"
#endif

// Passes allocation on to the C heap, hands out page constants and answers environment and system
// queries through the _ZT_MD_ helpers. With ZT_FAULT_INJECTION defined, malloc, calloc and realloc
// requests can be made to fail first. Queries run the start-up check; allocation and page calls do
// not.
ZTUint32 _zt_pageSize;
ZTUint32 _zt_pageShift;
// Serialises reads of the environment; created at start-up. A leaf lock.
static ZTLock *_zt_envLock;

void *ZT_Malloc(ZTUint32 size)
{
#ifdef ZT_FAULT_INJECTION
    if (_ZT_FaultInjectNow())
        return nullptr;
#endif
    return malloc(size);
}

void *ZT_Calloc(ZTUint32 nelem, ZTUint32 elsize)
{
#ifdef ZT_FAULT_INJECTION
    if (_ZT_FaultInjectNow())
        return nullptr;
#endif
    return calloc(nelem, elsize);
}

void *ZT_Realloc(void *ptr, ZTUint32 size)
{
#ifdef ZT_FAULT_INJECTION
    // An injected failure returns before realloc runs, so the old block stays valid and still
    // belongs to the caller.
    if (_ZT_FaultInjectNow())
        return nullptr;
#endif
    return realloc(ptr, size);
}

void ZT_Free(void *ptr) { free(ptr); }

ZTInt32 ZT_GetPageSize(void)
{
    if (__atomic_load_n(&_zt_pageSize, __ATOMIC_RELAXED) == 0) {
        // Both words are filled on first use and must agree: 1 << 12 is 4096.
        __atomic_store_n(&_zt_pageShift, 12u, __ATOMIC_RELAXED);
        __atomic_store_n(&_zt_pageSize, 4096u, __ATOMIC_RELAXED);
    }
    return static_cast<ZTInt32>(__atomic_load_n(&_zt_pageSize, __ATOMIC_RELAXED));
}

ZTInt32 ZT_GetPageShift(void)
{
    // Called for its side effect, which fills in the shift.
    ZT_GetPageSize();
    return static_cast<ZTInt32>(__atomic_load_n(&_zt_pageShift, __ATOMIC_RELAXED));
}

void _ZT_InitSegs(void) {}

ZTSegment *_ZT_NewSegment(ZTUint32 size, void *vaddr)
{
    (void)size;
    (void)vaddr;
    // Both arguments are ignored, so vaddr and size read as zero in the new record; null when the
    // allocation fails.
    return static_cast<ZTSegment *>(ZT_Calloc(1, sizeof(ZTSegment)));
}

void _ZT_DestroySegment(ZTSegment *seg) { ZT_Free(seg); }

void _ZT_InitEnv(void)
{
    // A repeated call keeps the existing lock.
    if (!_zt_envLock)
        _zt_envLock = ZT_NewLock();
}

char *ZT_GetEnv(const char *var)
{
    ZT_ENSURE_INIT();
    // The lock exists once start-up has reached its step; earlier reads
    // (the log modules read ZOTA_LOG_MODULES) run before any other thread.
    if (ZTLock *lock = _zt_envLock) {
        ZTLockGuard hold(lock);
        return _ZT_MD_GET_ENV(var);
    }
    return _ZT_MD_GET_ENV(var);
}

ZTStatus ZT_GetSystemInfo(ZTSysInfoKind cmd, char *buf, ZTUint32 buflen)
{
    ZT_ENSURE_INIT();
    switch (cmd) {
    case ZT_SYSINFO_HOSTNAME: {
        char name[256];
        if (_ZT_MD_GetHostName(name, sizeof(name)) != ZT_SUCCESS)
            return ZT_FAILURE;
        // The domain part is dropped: copy up to the first '.', looking at no
        // more than buflen bytes.
        if (buflen == 0)
            return ZT_SUCCESS;
        ZTUint32 i = 0;
        // The i + 1 test reserves a byte for the NUL: "alpha.lan" gives "alp" with buflen 4 and
        // "alpha" with 16, both with ZT_SUCCESS.
        for (; i + 1 < buflen && name[i] && name[i] != '.'; i++)
            buf[i] = name[i];
        buf[i] = '\0';
        return ZT_SUCCESS;
    }
    case ZT_SYSINFO_SYSNAME:
    case ZT_SYSINFO_RELEASE:
    case ZT_SYSINFO_ARCHITECTURE: {
        char text[256];
        if (_ZT_MD_GetUname(cmd, text, sizeof(text)) != ZT_SUCCESS)
            return ZT_FAILURE;
        // The result is not checked, so a text too long for buf is not reported as a failure.
        ZT_snprintf(buf, buflen, "%s", text);
        return ZT_SUCCESS;
    }
    default:
        return ZT_SUCCESS;
    }
}

char ZT_GetDirectorySeparator(void) { return '/'; }

char ZT_GetDirectorySepartor(void)
{
    static std::atomic<int> warn{1};
    // exchange hands the initial 1 to a single caller, so racing threads still produce one
    // warning.
    if (warn.exchange(0, std::memory_order_relaxed))
        _ZT_Obsolete("ZT_GetDirectorySepartor()", "ZT_GetDirectorySeparator()");
    return ZT_GetDirectorySeparator();
}
