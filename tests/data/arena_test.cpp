// Arena pools: alignment, arena creation, growth, release to marks, the
// shared free-arena list with its 0xDA fill, a model-based check of random
// operation sequences, and pools on many threads sharing the free list.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string.h>
#include <vector>

#include <zdat.h>

#include "threads/sync_helpers.h"

namespace {

bool InPool(const ZLArenaPool &pool, const void *p)
{
    auto a = reinterpret_cast<uintptr_t>(p);
    auto lo = reinterpret_cast<uintptr_t>(&pool);
    return a >= lo && a <= lo + sizeof(pool) + pool.mask;
}

bool AllBytes(ZTUword from, ZTUword to, unsigned char byte)
{
    for (auto *p = reinterpret_cast<const unsigned char *>(from); p < reinterpret_cast<const unsigned char *>(to); p++)
        if (*p != byte)
            return false;
    return true;
}

int ChainLength(const ZLArenaPool &pool)
{
    int n = 0;
    for (ZLArena *a = pool.head.next; a; a = a->next)
        n++;
    return n;
}

TEST(ArenaPool, AlignmentRoundsUpToAPowerOfTwo)
{
    const struct { ZTUint32 requested, alignment; } cases[] = {
        {0, 8}, {1, 1}, {2, 2}, {3, 4}, {8, 8}, {16, 16}, {100, 128}, {4096, 4096}};
    for (const auto &c : cases) {
        ZLArenaPool pool;
        ZL_InitArenaPool(&pool, "align", 1000, c.requested);
        EXPECT_EQ(pool.mask, c.alignment - 1) << c.requested;
        for (ZTSize size : {1, 3, 7, 13, 64, 999, 3000}) {
            void *p = ZL_ArenaAllocateInline(&pool, size);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u) << c.requested << " " << size;
            memset(p, 1, size);
        }
        ZL_FinishArenaPool(&pool);
    }
}

TEST(ArenaPool, ArenasAreMadeOnDemandAndLargeRequestsGetTheirOwn)
{
    ZLArenaPool pool;
    ZL_InitArenaPool(&pool, "demand", 256, 0);
    EXPECT_EQ(pool.active, &pool.head);
    EXPECT_EQ(pool.head.avail, pool.head.limit);  // nothing fits in head

    void *p = ZL_ArenaAllocateInline(&pool, 8);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(InPool(pool, p));
    ASSERT_EQ(ChainLength(pool), 1);
    ZLArena *first = pool.head.next;
    EXPECT_EQ(pool.active, first);
    EXPECT_GE(first->limit - first->base, 256u);
    EXPECT_EQ(first->base, reinterpret_cast<ZTUword>(p));

    // 31 more 8-byte blocks fit in the first arena.
    for (int i = 0; i < 31; i++)
        ASSERT_NE(ZL_ArenaAllocateInline(&pool, 8), nullptr);
    EXPECT_EQ(ChainLength(pool), 1);

    // A request above the arena size gets an arena of its own size.
    void *big = ZL_ArenaAllocateInline(&pool, 1000);
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(ChainLength(pool), 2);
    ZLArena *second = first->next;
    EXPECT_EQ(pool.active, second);
    EXPECT_GE(second->limit - second->base, 1000u);
    EXPECT_LE(second->limit - second->base, 1000u + pool.mask);
    memset(big, 2, 1000);
    ZL_FinishArenaPool(&pool);
    EXPECT_EQ(ChainLength(pool), 0);
    EXPECT_EQ(pool.active, &pool.head);
}

TEST(ArenaPool, GrowCopiesToANewPlaceAndKeepsTheOld)
{
    ZLArenaPool pool;
    ZL_InitArenaPool(&pool, "grow", 64, 8);
    char *p = static_cast<char *>(ZL_ArenaAllocateInline(&pool, 16));
    memcpy(p, "fifteen chars!!", 16);
    char *old = p;
    void *grown = p;
    ZL_ARENA_GROW(grown, &pool, 16, 8);  // the last allocation, room in the arena
    ASSERT_NE(grown, nullptr);
    EXPECT_NE(grown, old);
    p = static_cast<char *>(grown);
    EXPECT_STREQ(p, "fifteen chars!!");
    EXPECT_STREQ(old, "fifteen chars!!");

    char *q = static_cast<char *>(ZL_ArenaGrow(&pool, p, 16, 200));  // needs a new arena
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q, "fifteen chars!!");
    EXPECT_EQ(ChainLength(pool), 2);

    // Sizes that cannot be represented fail instead of wrapping around.
    EXPECT_EQ(ZL_ArenaGrow(&pool, q, 16, SIZE_MAX - 8), nullptr);
    EXPECT_EQ(ZL_ArenaAllocateInline(&pool, SIZE_MAX - 2), nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_OUT_OF_MEMORY_ERROR);
    EXPECT_EQ(ZL_ArenaAllocate(&pool, ZTSize(UINT32_MAX) + 1), nullptr);
    EXPECT_STREQ(q, "fifteen chars!!");
    ZL_FinishArenaPool(&pool);
}

TEST(ArenaPool, ReleaseCutsBackToTheMarkAndFreesLaterArenas)
{
    ZLArenaPool pool;
    ZL_InitArenaPool(&pool, "release", 128, 8);

    // A mark taken before any allocation lies in head: releasing to it
    // changes nothing.
    void *headMark = ZL_ARENA_MARK(&pool);
    char *keep = static_cast<char *>(ZL_ArenaAllocateInline(&pool, 32));
    memset(keep, 'k', 32);
    ZL_ArenaRelease(&pool, headMark);
    ASSERT_EQ(ChainLength(pool), 1);
    ZLArena *first = pool.head.next;
    EXPECT_EQ(first->avail, reinterpret_cast<ZTUword>(keep) + 32);

    // A mark inside the first arena, then enough to fill two more arenas.
    void *mark = ZL_ARENA_MARK(&pool);
    for (int i = 0; i < 6; i++)
        memset(ZL_ArenaAllocateInline(&pool, 64), 'x', 64);
    ASSERT_GE(ChainLength(pool), 3);
    ZTUword oldAvail = first->avail;
    ZL_ARENA_RELEASE(&pool, mark);
    EXPECT_EQ(ChainLength(pool), 1);
    EXPECT_EQ(pool.active, first);
    EXPECT_EQ(first->avail, reinterpret_cast<ZTUword>(mark));
    EXPECT_TRUE(AllBytes(first->avail, oldAvail, 0xDA));
    EXPECT_EQ(std::count(keep, keep + 32, 'k'), 32);  // earlier memory untouched

    // A mark taken when the active arena is exactly full still releases
    // everything allocated after it (it equals that arena's avail).
    while (first->limit - first->avail >= 8)
        ZL_ArenaAllocateInline(&pool, 8);
    ASSERT_EQ(pool.active, first);
    void *fullMark = ZL_ARENA_MARK(&pool);
    ZL_ArenaAllocateInline(&pool, 64);
    ASSERT_EQ(ChainLength(pool), 2);
    ZL_ArenaRelease(&pool, fullMark);
    EXPECT_EQ(ChainLength(pool), 1);
    EXPECT_EQ(pool.active, first);

    // A mark from somewhere else entirely changes nothing.
    int elsewhere;
    ZL_ArenaAllocateInline(&pool, 64);
    ZL_ArenaRelease(&pool, &elsewhere);
    EXPECT_EQ(ChainLength(pool), 2);
    ZL_FinishArenaPool(&pool);
}

TEST(ArenaPool, FreedArenasReadDAAndAreRecycledByExactSize)
{
    ZLArenaPool a;
    ZL_InitArenaPool(&a, "a", 512, 0);
    memset(ZL_ArenaAllocateInline(&a, 100), 'a', 100);
    memset(ZL_ArenaAllocateInline(&a, 2000), 'b', 2000);  // a large arena too
    ASSERT_EQ(ChainLength(a), 2);
    ZLArena *small = a.head.next, *large = small->next;
    ZL_FreeArenaPool(&a);
    EXPECT_EQ(ChainLength(a), 0);
    EXPECT_EQ(a.active, &a.head);
    // Both now sit on the free-arena list, still readable, emptied.
    for (ZLArena *arena : {small, large}) {
        EXPECT_EQ(arena->avail, arena->base);
        EXPECT_TRUE(AllBytes(arena->base, arena->limit, 0xDA));
    }

    // Another alignment or another size takes neither.
    ZLArenaPool other;
    ZL_InitArenaPool(&other, "other", 512, 64);
    ZL_ArenaAllocateInline(&other, 8);
    ZLArenaPool bigger;
    ZL_InitArenaPool(&bigger, "bigger", 1024, 0);
    ZL_ArenaAllocateInline(&bigger, 8);
    EXPECT_NE(other.head.next, small);
    EXPECT_NE(other.head.next, large);
    EXPECT_NE(bigger.head.next, small);
    EXPECT_NE(bigger.head.next, large);

    // The same size and alignment gets the arena back; so does a pool whose
    // arena size is the large arena's capacity.
    ZLArenaPool same;
    ZL_InitArenaPool(&same, "same", 512, 8);
    ZL_ArenaAllocateInline(&same, 8);
    EXPECT_EQ(same.head.next, small);
    ZLArenaPool large2000;
    ZL_InitArenaPool(&large2000, "large", 2000, 0);
    ZL_ArenaAllocateInline(&large2000, 8);
    EXPECT_EQ(large2000.head.next, large);

    // Filling and emptying one pool over and over reuses its arenas.
    ZL_FreeArenaPool(&same);
    std::vector<ZLArena *> firstRound;
    for (int round = 0; round < 5; round++) {
        for (int i = 0; i < 40; i++)
            memset(ZL_ArenaAllocateInline(&same, 64), round, 64);
        std::vector<ZLArena *> chain;
        for (ZLArena *x = same.head.next; x; x = x->next)
            chain.push_back(x);
        std::sort(chain.begin(), chain.end());
        if (round == 0)
            firstRound = chain;
        else
            EXPECT_EQ(chain, firstRound) << round;
        ZL_FreeArenaPool(&same);
    }

    for (ZLArenaPool *p : {&other, &bigger, &large2000})
        ZL_FinishArenaPool(p);
    ZL_CompactArenaPool(&same);
    ZL_ArenaFinish();
}

// Random allocations, grows, marks, releases and pool resets on three pools
// (two sharing an arena size, so arenas pass between them through the free
// list), checked against a list of live allocations and their contents.
TEST(ArenaPool, RandomOperationsMatchAModel)
{
    struct Block { unsigned char *p; ZTSize size; unsigned char fill; };
    struct Mark { void *mark; size_t live; bool inHead; };
    struct Model {
        ZLArenaPool pool;
        std::vector<Block> live;
        std::vector<Mark> marks;
    } models[3];
    ZL_InitArenaPool(&models[0].pool, "m0", 1024, 8);
    ZL_InitArenaPool(&models[1].pool, "m1", 1024, 8);
    ZL_InitArenaPool(&models[2].pool, "m2", 300, 32);

    std::mt19937 rng(77);
    unsigned char nextFill = 1;
    auto check = [](const Model &m, size_t from) {
        for (size_t i = from; i < m.live.size(); i++) {
            const Block &b = m.live[i];
            ASSERT_EQ(reinterpret_cast<uintptr_t>(b.p) & m.pool.mask, 0u);
            for (ZTSize j = 0; j < b.size; j++)
                ASSERT_EQ(b.p[j], b.fill) << "block " << i << " byte " << j;
        }
    };

    for (int op = 0; op < 20000; op++) {
        Model &m = models[rng() % 3];
        int pick = rng() % 100;
        if (pick < 60) {
            ZTSize size = rng() % 100 < 95 ? 1 + rng() % 120 : 1 + rng() % 3000;
            auto *p = static_cast<unsigned char *>(ZL_ArenaAllocateInline(&m.pool, size));
            ASSERT_NE(p, nullptr);
            memset(p, nextFill, size);
            m.live.push_back({p, size, nextFill++});
            if (!nextFill)
                nextFill = 1;
        } else if (pick < 70 && !m.live.empty()) {
            Block &b = m.live[rng() % m.live.size()];
            ZTSize incr = rng() % 200;
            auto *p = static_cast<unsigned char *>(ZL_ArenaGrow(&m.pool, b.p, b.size, incr));
            ASSERT_NE(p, nullptr);
            for (ZTSize j = 0; j < b.size; j++)
                ASSERT_EQ(p[j], b.fill);
            memset(p + b.size, b.fill, incr);
            m.live.push_back({p, b.size + incr, b.fill});
        } else if (pick < 82) {
            m.marks.push_back({ZL_ARENA_MARK(&m.pool), m.live.size(), m.pool.active == &m.pool.head});
        } else if (pick < 94 && !m.marks.empty()) {
            size_t depth = rng() % m.marks.size();
            Mark mk = m.marks[depth];
            m.marks.resize(depth);
            ZL_ArenaRelease(&m.pool, mk.mark);
            if (!mk.inHead)
                m.live.resize(mk.live);
        } else if (pick < 97) {
            ZL_FreeArenaPool(&m.pool);
            for (const Block &b : m.live)
                ASSERT_EQ(b.p[0], 0xDA);
            m.live.clear();
            m.marks.clear();
        } else if (pick < 98) {
            ZL_FinishArenaPool(&m.pool);
            m.live.clear();
            m.marks.clear();
        }
        ASSERT_NO_FATAL_FAILURE(check(m, m.live.size() > 4 ? m.live.size() - 4 : 0));
        if (op % 500 == 0) {
            for (const Model &each : models) {
                ASSERT_NO_FATAL_FAILURE(check(each, 0));
                std::vector<Block> sorted = each.live;
                std::sort(sorted.begin(), sorted.end(), [](const Block &x, const Block &y) { return x.p < y.p; });
                for (size_t i = 1; i < sorted.size(); i++)
                    ASSERT_LE(sorted[i - 1].p + sorted[i - 1].size, sorted[i].p);
            }
        }
    }
    for (Model &m : models)
        ZL_FinishArenaPool(&m.pool);
    ZL_ArenaFinish();
}

// Pools on eight threads, filled and emptied repeatedly: their arenas
// travel between threads through the shared free-arena list.
TEST(ArenaPool, PoolsOnManyThreadsShareTheFreeList)
{
    std::atomic<int> corrupt{0};
    zt_test::RunThreads(8, [&](int id) {
        ZLArenaPool pool;
        ZL_InitArenaPool(&pool, "thread", 512, 16);
        std::vector<std::pair<unsigned char *, ZTSize>> blocks;
        for (int round = 0; round < 200; round++) {
            unsigned char fill = static_cast<unsigned char>(id * 31 + round);
            for (int i = 0; i < 30; i++) {
                ZTSize size = 8 + (i * 37 + round) % 200;
                auto *p = static_cast<unsigned char *>(ZL_ArenaAllocateInline(&pool, size));
                if (!p) {
                    corrupt++;
                    return;
                }
                memset(p, fill, size);
                blocks.emplace_back(p, size);
            }
            for (auto &[p, size] : blocks)
                if (std::count(p, p + size, fill) != static_cast<long>(size))
                    corrupt++;
            blocks.clear();
            if (round % 7 == 6)
                ZL_FinishArenaPool(&pool);
            else
                ZL_FreeArenaPool(&pool);
        }
        ZL_FreeArenaPool(&pool);
    });
    EXPECT_EQ(corrupt.load(), 0);
    ZL_ArenaFinish();
}

}  // namespace
