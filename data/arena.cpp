// Arena pools: bump allocation from a chain of arenas, release to a mark,
// and one process-wide list of emptied arenas recycled by exact size.
#include <stdint.h>
#include <string.h>

#include <zdat.h>


namespace {

// Written over emptied arena bytes, and over whole blocks before they go
// back to the heap, so that a use after release reads an unmistakable
// pattern.
constexpr unsigned char kFreedByte = 0xDA;

ZTOnceControl arenaOnce;
// Guards freeArenas. A leaf: nothing else is locked while it is held (the
// heap's own lock aside).
ZTMonitor *arenaLock;
// Arenas given back by pools, newest first, unordered by size.
ZLArena *freeArenas;

ZTStatus CreateArenaLock(void)
{
    arenaLock = ZT_NewMonitor();
    return arenaLock ? ZT_SUCCESS : ZT_FAILURE;
}

bool EnsureArenaLock() { return ZT_CallOnce(&arenaOnce, CreateArenaLock) == ZT_SUCCESS; }

// The size of the block a pool asks of the heap for an arena of usable
// bytes: the header and room to align the first usable byte.
inline ZTUword BlockSize(const ZLArenaPool *pool, ZTUword usable)
{
    return usable + pool->mask + sizeof(ZLArena);
}

inline ZTUword FirstUsable(const ZLArenaPool *pool, ZLArena *a)
{
    return ZL_ARENA_ALIGN(pool, reinterpret_cast<ZTUword>(a + 1));
}

void FillFreed(ZTUword from, ZTUword to)
{
    memset(reinterpret_cast<void *>(from), kFreedByte, to - from);
}

void FreeToHeap(ZLArena *a)
{
    FillFreed(reinterpret_cast<ZTUword>(a), a->limit);
    ZT_Free(a);
}

// Unlinks and returns the first free arena whose block is exactly the size
// this pool would allocate for a new arena. Matching on the block size
// rather than on limit - base keeps recycling working whatever alignment
// slack the heap's address left at the front of the block.
// Called with arenaLock held.
ZLArena *TakeFreeArena(const ZLArenaPool *pool)
{
    ZTUword want = BlockSize(pool, pool->arenaSize);
    for (ZLArena **ap = &freeArenas; *ap; ap = &(*ap)->next) {
        ZLArena *a = *ap;
        if (a->limit - reinterpret_cast<ZTUword>(a) == want) {
            *ap = a->next;
            return a;
        }
    }
    return nullptr;
}

// Called with arenaLock held.
ZLArena *NewArena(const ZLArenaPool *pool, ZTUword nb)
{
    ZTUword size = BlockSize(pool, nb > pool->arenaSize ? nb : pool->arenaSize);
    if (size > UINT32_MAX)
        return nullptr;
    auto *a = static_cast<ZLArena *>(ZT_Malloc(static_cast<ZTUint32>(size)));
    if (!a)
        return nullptr;
    a->limit = reinterpret_cast<ZTUword>(a) + size;
    return a;
}

// Empties every arena after h: back to the heap when reallyFree (or when the
// shared list's lock could not be made), else onto the free-arena list.
// Either way the emptied bytes read 0xDA and h becomes the active arena.
void EmptyChainAfter(ZLArenaPool *pool, ZLArena *h, bool reallyFree)
{
    pool->active = h;
    ZLArena *first = h->next;
    if (!first)
        return;
    h->next = nullptr;

    if (reallyFree || !EnsureArenaLock()) {
        ZLArena *next;
        for (ZLArena *a = first; a; a = next) {
            next = a->next;
            FreeToHeap(a);
        }
        return;
    }

    ZLArena *last = first;
    for (ZLArena *a = first; a; a = a->next) {
        a->avail = a->base;
        FillFreed(a->base, a->limit);
        last = a;
    }
    ZT_EnterMonitor(arenaLock);
    last->next = freeArenas;
    freeArenas = first;
    ZT_ExitMonitor(arenaLock);
}

}  // namespace

void ZL_InitArenaPool(ZLArenaPool *pool, const char *, ZTUint32 arenaSize, ZTUint32 alignment)
{
    if (alignment == 0)
        alignment = 8;
    pool->mask = static_cast<ZTUint32>((ZTUint64(1) << ZT_CeilingLog2(alignment)) - 1);
    pool->head.next = nullptr;
    pool->head.base = pool->head.avail = pool->head.limit =
        ZL_ARENA_ALIGN(pool, reinterpret_cast<ZTUword>(&pool->head + 1));
    pool->active = &pool->head;
    pool->arenaSize = arenaSize;
}

void *ZL_ArenaAllocate(ZLArenaPool *pool, ZTSize nb)
{
    // Callers pass aligned sizes; aligning again keeps every later
    // allocation aligned even when one does not.
    ZTUword n = ZL_ARENA_ALIGN(pool, nb);
    if (n < nb || n > UINT32_MAX || !EnsureArenaLock()) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }

    ZT_EnterMonitor(arenaLock);
    ZLArena *a = pool->active;
    while (n > a->limit - a->avail) {
        ZLArena *b = a->next;
        if (!b) {
            b = TakeFreeArena(pool);
            if (!b)
                b = NewArena(pool, n);
            if (!b) {
                ZT_ExitMonitor(arenaLock);
                ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
                return nullptr;
            }
            b->next = nullptr;
            b->base = b->avail = FirstUsable(pool, b);
            a->next = b;
        }
        a = b;
        pool->active = a;
    }
    ZT_ExitMonitor(arenaLock);

    void *p = reinterpret_cast<void *>(a->avail);
    a->avail += n;
    return p;
}

void *ZL_ArenaGrow(ZLArenaPool *pool, void *p, ZTSize size, ZTSize incr)
{
    if (incr > SIZE_MAX - size) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    void *q = ZL_ArenaAllocateInline(pool, size + incr);
    if (q && size)
        memcpy(q, p, size);
    return q;
}

void ZL_ArenaRelease(ZLArenaPool *pool, void *mark)
{
    ZTUword m = reinterpret_cast<ZTUword>(mark);
    for (ZLArena *a = pool->head.next; a; a = a->next) {
        // A mark equal to avail belongs to this arena too: it is the mark of
        // an arena that was current when marked, and everything allocated
        // since then lies in the arenas after it.
        if (m - a->base <= a->avail - a->base) {
            ZTUword avail = ZL_ARENA_ALIGN(pool, m);
            if (avail < a->avail)
                FillFreed(avail, a->avail);
            a->avail = avail;
            EmptyChainAfter(pool, a, true);
            return;
        }
    }
}

void ZL_FreeArenaPool(ZLArenaPool *pool) { EmptyChainAfter(pool, &pool->head, false); }

void ZL_FinishArenaPool(ZLArenaPool *pool) { EmptyChainAfter(pool, &pool->head, true); }

void ZL_CompactArenaPool(ZLArenaPool *) {}

void ZL_ArenaFinish(void)
{
    if (!EnsureArenaLock())
        return;
    ZT_EnterMonitor(arenaLock);
    ZLArena *list = freeArenas;
    freeArenas = nullptr;
    ZT_ExitMonitor(arenaLock);
    ZLArena *next;
    for (ZLArena *a = list; a; a = next) {
        next = a->next;
        FreeToHeap(a);
    }
}
