/* Arena pools.
 *
 * A pool hands out memory by advancing a pointer through a chain of large
 * blocks (arenas) and takes it back all at once, or back to a mark taken
 * earlier; single allocations are never freed. Arenas a pool gives back
 * with ZL_FreeArenaPool go to one process-wide free-arena list, from which
 * pools of the same arena size and alignment take them again, so a pool that
 * is filled and emptied over and over stops calling the heap.
 *
 * A pool has no lock: one thread at a time uses it. The free-arena list is
 * shared and locked. Emptied arena memory reads 0xDA. */
#ifndef ZOTA_ZL_ARENA_H
#define ZOTA_ZL_ARENA_H

#include "../zota/zt_types.h"

ZT_BEGIN_EXTERN_C

typedef struct ZLArena ZLArena;

/* The header at the start of every arena block. base <= avail <= limit. */
struct ZLArena {
    ZLArena *next; /* next arena in the pool's chain or in the free-arena list */
    ZTUword base;  /* first usable byte, aligned */
    ZTUword limit; /* one past the block's last byte */
    ZTUword avail; /* next free byte */
};

typedef struct ZLArenaPool {
    ZLArena head;       /* start of the chain; owns no memory, nothing fits in it */
    ZLArena *active;    /* the arena allocations come from */
    ZTUint32 arenaSize; /* usable size asked of each new arena */
    ZTUint32 mask;      /* alignment - 1 */
} ZLArenaPool;

/* n rounded up to the pool's alignment. */
#define ZL_ARENA_ALIGN(pool, n) \
    (((ZTUword)(n) + (pool)->mask) & ~(ZTUword)(pool)->mask)

/* Makes pool usable: arenas of arenaSize usable bytes, allocations aligned
 * to the power of two at or above alignment (0 means 8). name is not kept. */
ZL_EXTERN(void) ZL_InitArenaPool(ZLArenaPool *pool, const char *name, ZTUint32 arenaSize,
                                 ZTUint32 alignment);

/* nb bytes (rounded to the pool's alignment) from a new or recycled arena.
 * Null, with ZT_OUT_OF_MEMORY_ERROR, when the heap cannot give an arena; the
 * pool is then unchanged. Callers normally use ZL_ArenaAllocateInline. */
ZL_EXTERN(void *) ZL_ArenaAllocate(ZLArenaPool *pool, ZTSize nb);

/* A new allocation of size + incr bytes holding a copy of the size bytes at
 * p; the old bytes stay where they are. Null when the allocation fails. */
ZL_EXTERN(void *) ZL_ArenaGrow(ZLArenaPool *pool, void *p, ZTSize size, ZTSize incr);

/* Gives back everything allocated since mark (a value of ZL_ARENA_MARK):
 * the arena holding the mark is cut back to it and later arenas go to the
 * heap. A mark taken before the pool's first allocation, or one that lies in
 * no arena of the pool, changes nothing. */
ZL_EXTERN(void) ZL_ArenaRelease(ZLArenaPool *pool, void *mark);

/* Empties the pool; its arenas go to the free-arena list. The pool may be
 * used again. */
ZL_EXTERN(void) ZL_FreeArenaPool(ZLArenaPool *pool);

/* Empties the pool; its arenas go back to the heap. The pool may be used
 * again. */
ZL_EXTERN(void) ZL_FinishArenaPool(ZLArenaPool *pool);

/* Does nothing. */
ZL_EXTERN(void) ZL_CompactArenaPool(ZLArenaPool *pool);

/* Returns every arena on the free-arena list to the heap. */
ZL_EXTERN(void) ZL_ArenaFinish(void);

/* The common allocation, inlined: a compare and an add on the active arena,
 * reaching the lock and the heap only when the arena is full. */
static inline void *ZL_ArenaAllocateInline(ZLArenaPool *pool, ZTSize nb)
{
    ZLArena *a = pool->active;
    ZTUword n = ZL_ARENA_ALIGN(pool, nb);
    if (n >= nb && n <= a->limit - a->avail) {
        void *p = (void *)a->avail;
        a->avail += n;
        return p;
    }
    return ZL_ArenaAllocate(pool, nb);
}

/* The macro forms: p = allocation of nb bytes; p = grown copy; the pool's
 * current mark; release to a mark. */
#define ZL_ARENA_ALLOCATE(p, pool, nb) ((p) = ZL_ArenaAllocateInline((pool), (nb)))
#define ZL_ARENA_GROW(p, pool, size, incr) ((p) = ZL_ArenaGrow((pool), (p), (size), (incr)))
#define ZL_ARENA_MARK(pool) ((void *)(pool)->active->avail)
#define ZL_ARENA_RELEASE(pool, mark) ZL_ArenaRelease((pool), (mark))

ZT_END_EXTERN_C

#endif /* ZOTA_ZL_ARENA_H */
