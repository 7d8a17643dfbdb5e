// Cached monitors: a monitor for any address, on demand, from a runtime-wide
// hash table. An entry stays bound to its address while some thread has
// entered it (or is on its way in); the last exit returns it to the free
// list, and its monitor serves the next address. Entries and their monitors
// are never freed.
#include "core/runtime.h"
#include "threads/monitor.h"

namespace {

struct ZTMonitorCacheEntry {
    ZTMonitorCacheEntry *next;  // bucket chain when in use, free list when not
    ZTUword address;            // the address served; 0 when free
    ZTMonitor *mon;             // made with the entry, kept for the process
    ZTInt32 cacheEntryCount;    // outstanding ZT_CEnterMonitor calls
};

// Guards everything below. Taken before a monitor's lock (ZT_CExitMonitor
// leaves the monitor while holding it) and never held while waiting for one.
ZTLock *_zt_mcacheLock;
ZTMonitorCacheEntry **_zt_mcacheBuckets;
ZTUint32 _zt_mcacheBucketCount;
ZTUint32 _zt_mcacheBucketLog2;
ZTUint32 _zt_mcacheMask;
ZTMonitorCacheEntry *_zt_mcacheFree;
ZTUint32 num_free_entries;
ZTBool _zt_mcacheGrowing;

constexpr ZTUint32 kInitialLog2 = 3;
// The cache grows when the free entries fall to this many.
constexpr ZTUint32 kGrowThreshold = 4;

inline ZTUint32 hashAddress(ZTUword a, ZTUint32 mask)
{
    return static_cast<ZTUint32>((a >> 2) ^ (a >> 10)) & mask;
}

// Adds 2^log2 entries to the free list and, when the bucket array can be
// made, rehashes into 2^log2 buckets.
ZTStatus growCache(ZTUint32 log2)
{
    ZTUint32 n = 1u << log2;
    auto *block = static_cast<ZTMonitorCacheEntry *>(ZT_Calloc(n, sizeof(ZTMonitorCacheEntry)));
    if (!block)
        return ZT_FAILURE;
    ZTUint32 made = 0;
    for (; made < n; made++) {
        block[made].mon = ZT_NewMonitor();
        if (!block[made].mon)
            break;
    }
    if (made == 0) {
        ZT_Free(block);
        return ZT_FAILURE;
    }
    if (made < n) {
        auto *p = static_cast<ZTMonitorCacheEntry *>(
            ZT_Realloc(block, made * static_cast<ZTUint32>(sizeof(ZTMonitorCacheEntry))));
        ZT_ASSERT(p != 0);
        if (!p) {
            for (ZTUint32 i = 0; i < made; i++)
                ZT_DestroyMonitor(block[i].mon);
            ZT_Free(block);
            return ZT_FAILURE;
        }
        block = p;
    }
    for (ZTUint32 i = 0; i + 1 < made; i++)
        block[i].next = &block[i + 1];
    block[made - 1].next = _zt_mcacheFree;
    _zt_mcacheFree = block;
    num_free_entries += made;

    auto *buckets =
        static_cast<ZTMonitorCacheEntry **>(ZT_Calloc(n, sizeof(ZTMonitorCacheEntry *)));
    if (!buckets) {
        ZT_RTLOG(_zt_cmonLog, ZT_LOG_WARNING, ("unable to grow monitor cache hash buckets"));
        return ZT_SUCCESS;
    }
    _zt_mcacheMask = n - 1;
    for (ZTUint32 i = 0; i < _zt_mcacheBucketCount; i++) {
        ZTMonitorCacheEntry *e = _zt_mcacheBuckets[i];
        while (e) {
            ZTMonitorCacheEntry *next = e->next;
            ZTUint32 b = hashAddress(e->address, _zt_mcacheMask);
            e->next = buckets[b];
            buckets[b] = e;
            e = next;
        }
    }
    ZT_Free(_zt_mcacheBuckets);
    _zt_mcacheBuckets = buckets;
    _zt_mcacheBucketCount = n;
    _zt_mcacheBucketLog2 = log2;
    ZT_RTLOG(_zt_cmonLog, ZT_LOG_DEBUG,
             ("expanded monitor cache to %d (buckets %d)", (int)num_free_entries, (int)n));
    return ZT_SUCCESS;
}

// The in-use entry for address, or null. Cache lock held.
ZTMonitorCacheEntry *lookup(ZTUword address)
{
    if (!_zt_mcacheBuckets)
        return nullptr;
    for (ZTMonitorCacheEntry *e = _zt_mcacheBuckets[hashAddress(address, _zt_mcacheMask)]; e;
         e = e->next) {
        if (e->address == address)
            return e;
    }
    return nullptr;
}

// The entry for address, made from the free list when there is none, with
// its count raised by one; null when the cache cannot grow. Cache lock held.
ZTMonitorCacheEntry *lookupOrCreate(ZTUword address)
{
    if (ZTMonitorCacheEntry *e = lookup(address)) {
        e->cacheEntryCount++;
        return e;
    }
    if ((num_free_entries <= kGrowThreshold || !_zt_mcacheBuckets) && !_zt_mcacheGrowing) {
        _zt_mcacheGrowing = ZT_TRUE;
        ZTStatus rv = growCache(_zt_mcacheBucketLog2 + 1);
        _zt_mcacheGrowing = ZT_FALSE;
        if (rv != ZT_SUCCESS)
            return nullptr;
    }
    ZT_ASSERT(num_free_entries > 0);
    ZTMonitorCacheEntry *p = _zt_mcacheFree;
    if (!p || !_zt_mcacheBuckets)
        return nullptr;
    _zt_mcacheFree = p->next;
    num_free_entries--;
    ZT_ASSERT(p->cacheEntryCount == 0);
    p->address = address;
    ZTMonitorCacheEntry **bucket = &_zt_mcacheBuckets[hashAddress(address, _zt_mcacheMask)];
    p->next = *bucket;
    *bucket = p;
    p->cacheEntryCount = 1;
    return p;
}

// Unlinks an entry whose count fell to 0 and puts it on the free list.
void releaseEntry(ZTMonitorCacheEntry *e)
{
    ZTMonitorCacheEntry **pp = &_zt_mcacheBuckets[hashAddress(e->address, _zt_mcacheMask)];
    while (*pp != e)
        pp = &(*pp)->next;
    *pp = e->next;
    e->address = 0;
    e->next = _zt_mcacheFree;
    _zt_mcacheFree = e;
    num_free_entries++;
}

// The monitor of address's entry, or null when nobody has entered it.
ZTMonitor *monitorOf(void *address)
{
    ZT_ENSURE_INIT();
    ZTLockGuard hold(_zt_mcacheLock);
    ZTMonitorCacheEntry *e = lookup(reinterpret_cast<ZTUword>(address));
    return e ? e->mon : nullptr;
}

}  // namespace

void _ZT_MonitorCacheCounts(ZTUint32 *freeEntries, ZTUint32 *buckets)
{
    ZTLockGuard hold(_zt_mcacheLock);
    *freeEntries = num_free_entries;
    *buckets = _zt_mcacheBucketCount;
}

void _ZT_InitCMon(void)
{
    // The cache outlives a shutdown; a later start-up keeps it.
    if (_zt_mcacheLock)
        return;
    _zt_mcacheLock = ZT_NewLock();
    ZT_ASSERT(NULL != _zt_mcacheLock);
    ZTLockGuard hold(_zt_mcacheLock);
    ZTStatus rv = growCache(kInitialLog2);
    ZT_ASSERT(rv == ZT_SUCCESS);
    (void)rv;
}

ZTMonitor *ZT_CEnterMonitor(void *address)
{
    ZT_ENSURE_INIT();
    ZTMonitor *mon;
    {
        ZTLockGuard hold(_zt_mcacheLock);
        ZTMonitorCacheEntry *e = lookupOrCreate(reinterpret_cast<ZTUword>(address));
        if (!e) {
            ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
            return nullptr;
        }
        mon = e->mon;
    }
    // The raised count keeps the entry bound to address while we wait.
    ZT_EnterMonitor(mon);
    return mon;
}

ZTStatus ZT_CExitMonitor(void *address)
{
    // No entry can exist before start-up, but the cache lock must.
    ZT_ENSURE_INIT();
    ZTLockGuard hold(_zt_mcacheLock);
    ZTMonitorCacheEntry *e = lookup(reinterpret_cast<ZTUword>(address));
    // Only the thread inside the monitor may give up an entry: a stray exit
    // must not take away a count that keeps another thread's entry bound.
    if (!e || ZT_GetMonitorEntryCount(e->mon) == 0)
        return ZT_FAILURE;
    ZT_ASSERT(e->cacheEntryCount > 0);
    if (--e->cacheEntryCount == 0)
        releaseEntry(e);
    return ZT_ExitMonitor(e->mon);
}

ZTStatus ZT_CWait(void *address, ZTIntervalTime ticks)
{
    ZTMonitor *mon = monitorOf(address);
    return mon ? ZT_Wait(mon, ticks) : ZT_FAILURE;
}

ZTStatus ZT_CNotify(void *address)
{
    ZTMonitor *mon = monitorOf(address);
    return mon ? ZT_Notify(mon) : ZT_FAILURE;
}

ZTStatus ZT_CNotifyAll(void *address)
{
    ZTMonitor *mon = monitorOf(address);
    return mon ? ZT_NotifyAll(mon) : ZT_FAILURE;
}
