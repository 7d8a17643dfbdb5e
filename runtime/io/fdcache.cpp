// The descriptor cache.
//
// A released descriptor record keeps the table whose every slot fails and
// waits on a first-in, first-out list before it is handed out again, so that
// a stale pointer to a closed descriptor keeps failing for a while instead of
// reaching a new file or socket. The list is linked through `higher`.
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "core/runtime.h"
#include "io/io_internal.h"

namespace {

// Records kept while caching is off, on the runtime's atomic stack. Its
// element is the record's `higher` field, the same link the list uses.
struct RecordStack {
    ZTStack *stack;
    std::atomic<ZTInt32> count;  // records on the stack, for the state call

    static ZTStackElem *elemOf(ZTFileDesc *fd)
    {
        static_assert(sizeof(fd->higher) == sizeof(ZTStackElem), "higher is the stack link");
        return reinterpret_cast<ZTStackElem *>(&fd->higher);
    }

    void push(ZTFileDesc *fd)
    {
        count.fetch_add(1, std::memory_order_relaxed);
        ZT_StackPush(stack, elemOf(fd));
    }

    ZTFileDesc *pop()
    {
        ZTStackElem *elem = ZT_StackPop(stack);
        if (!elem)
            return nullptr;
        count.fetch_sub(1, std::memory_order_relaxed);
        return reinterpret_cast<ZTFileDesc *>(reinterpret_cast<char *>(elem) -
                                              offsetof(ZTFileDesc, higher));
    }
};

struct FdCache {
    // Guards head, tail and count and every change of the limits; taken
    // before the atomic stack's own lock, never while holding another
    // runtime lock.
    ZTLock *ml;
    // count, head and the limits are also read without ml for the quick
    // tests; the decision is made again under ml where it matters.
    std::atomic<ZTInt32> count;
    std::atomic<ZTFileDesc *> head;
    ZTFileDesc *tail;
    std::atomic<ZTInt32> limit_low;
    std::atomic<ZTInt32> limit_high;  // 0: caching off, the stack is used
    RecordStack stack;
};

FdCache cache;

constexpr ZTInt32 kDefaultHigh = 256;

ZTFileDesc *newRecord()
{
    auto *fd = static_cast<ZTFileDesc *>(ZT_Calloc(1, sizeof(ZTFileDesc)));
    auto *secret = static_cast<ZTFilePrivate *>(ZT_Calloc(1, sizeof(ZTFilePrivate)));
    if (!fd || !secret) {
        ZT_Free(fd);
        ZT_Free(secret);
        return nullptr;
    }
    fd->secret = secret;
    return fd;
}

void freeRecord(ZTFileDesc *fd)
{
    ZT_Free(fd->secret);
    ZT_Free(fd);
}

// Appends under ml.
void appendLocked(ZTFileDesc *fd)
{
    fd->higher = nullptr;
    if (cache.tail)
        cache.tail->higher = fd;
    else
        cache.head.store(fd, std::memory_order_relaxed);
    cache.tail = fd;
    cache.count.fetch_add(1, std::memory_order_relaxed);
}

// Unlinks the oldest record under ml; null when the list is empty.
ZTFileDesc *takeHeadLocked()
{
    ZTFileDesc *fd = cache.head.load(std::memory_order_relaxed);
    if (!fd)
        return nullptr;
    ZTFileDesc *next = fd->higher;
    cache.head.store(next, std::memory_order_relaxed);
    if (!next)
        cache.tail = nullptr;
    cache.count.fetch_sub(1, std::memory_order_relaxed);
    return fd;
}

ZTInt32 envLimit(const char *name)
{
    const char *value = ZT_GetEnv(name);
    ZTInt32 n = value ? atoi(value) : 0;
    return n < 0 ? 0 : n;
}

}  // namespace

ZTFileDesc *_ZT_Getfd(void)
{
    ZTFileDesc *fd = nullptr;
    if (cache.limit_high.load(std::memory_order_relaxed) == 0) {
        fd = cache.stack.pop();
    } else {
        for (;;) {
            if (!cache.head.load(std::memory_order_relaxed) ||
                cache.count.load(std::memory_order_relaxed) <
                    cache.limit_low.load(std::memory_order_relaxed))
                break;
            ZTLockGuard hold(cache.ml);
            fd = takeHeadLocked();
            if (fd)
                break;
        }
    }
    if (!fd) {
        fd = newRecord();
        if (!fd)
            return nullptr;
    }
    fd->lower = nullptr;
    fd->higher = nullptr;
    fd->dtor = nullptr;
    fd->identity = ZT_ZOTA_IO_LAYER;
    memset(fd->secret, 0, sizeof(ZTFilePrivate));
    return fd;
}

void _ZT_Putfd(ZTFileDesc *fd)
{
    ZT_ASSERT(fd->identity == ZT_ZOTA_IO_LAYER);
    fd->methods = &_zt_faulty_methods;
    fd->identity = ZT_INVALID_IO_LAYER;
    fd->secret->state = _ZT_FILEDESC_FREED;
    // A closed standard descriptor stays closed; its record is not the heap's.
    if (_ZT_IsStandardFD(fd))
        return;

    if (cache.limit_high.load(std::memory_order_relaxed) == 0) {
        cache.stack.push(fd);
        return;
    }
    // The list may hold one record above the limit.
    if (cache.count.load(std::memory_order_relaxed) >
        cache.limit_high.load(std::memory_order_relaxed)) {
        freeRecord(fd);
        return;
    }
    ZTLockGuard hold(cache.ml);
    // Caching may have been switched off since the quick test.
    if (cache.limit_high.load(std::memory_order_relaxed) == 0)
        cache.stack.push(fd);
    else
        appendLocked(fd);
}

void _ZT_InitFdCache(void)
{
    ZTInt32 low = envLimit("ZOTA_FD_CACHE_SIZE_LOW");
    ZTInt32 high = envLimit("ZOTA_FD_CACHE_SIZE_HIGH");
    // The environment cannot switch caching off.
    if (high == 0)
        high = kDefaultHigh;
    if (high < low)
        high = low;
    cache.limit_low.store(low, std::memory_order_relaxed);
    cache.limit_high.store(high, std::memory_order_relaxed);
    // A start after ZT_Cleanup keeps the lock, the stack and whatever system
    // threads of the earlier start have put back since.
    if (cache.ml)
        return;
    cache.count.store(0, std::memory_order_relaxed);
    cache.head.store(nullptr, std::memory_order_relaxed);
    cache.tail = nullptr;

    cache.ml = ZT_NewLock();
    ZT_ASSERT(NULL != cache.ml);
    cache.stack.stack = ZT_CreateStack("FD");
    ZT_ASSERT(NULL != cache.stack.stack);
    cache.stack.count.store(0, std::memory_order_relaxed);
}

ZTStatus ZT_SetFDCacheSize(ZTIntn low, ZTIntn high)
{
    ZT_ENSURE_INIT();
    if (low < 0)
        low = 0;
    if (high < 0)
        high = 0;
    if (low > high)
        low = high;

    ZTLockGuard hold(cache.ml);
    bool wasOff = cache.limit_high.load(std::memory_order_relaxed) == 0;
    if (high == 0) {
        if (!wasOff) {
            cache.limit_high.store(0, std::memory_order_relaxed);
            while (ZTFileDesc *fd = takeHeadLocked())
                cache.stack.push(fd);
            cache.limit_low.store(0, std::memory_order_relaxed);
        }
        return ZT_SUCCESS;
    }
    cache.limit_low.store(low, std::memory_order_relaxed);
    cache.limit_high.store(high, std::memory_order_relaxed);
    if (wasOff) {
        while (ZTFileDesc *fd = cache.stack.pop()) {
            if (cache.count.load(std::memory_order_relaxed) > high)
                freeRecord(fd);
            else
                appendLocked(fd);
        }
    }
    return ZT_SUCCESS;
}

void _ZT_FdCacheState(ZTInt32 *low, ZTInt32 *high, ZTInt32 *cached)
{
    ZTLockGuard hold(cache.ml);
    *low = cache.limit_low.load(std::memory_order_relaxed);
    *high = cache.limit_high.load(std::memory_order_relaxed);
    if (*high) {
        *cached = cache.count.load(std::memory_order_relaxed);
        return;
    }
    *cached = cache.stack.count.load(std::memory_order_relaxed);
}

// Frees the cached records. The cache's lock and stack, and the file-lock
// lock, stay: system threads are not waited for at shutdown and may still
// open, close and lock descriptors.
void _ZT_CleanupFdCache(void)
{
    if (!cache.ml)
        return;
    {
        ZTLockGuard hold(cache.ml);
        while (ZTFileDesc *fd = takeHeadLocked())
            freeRecord(fd);
    }
    while (ZTFileDesc *fd = cache.stack.pop())
        freeRecord(fd);
}
