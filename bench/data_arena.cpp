// Arena allocation against malloc for small blocks, in the same run: each
// round allocates the same sequence of 8- to 64-byte blocks, writes one byte
// of each, and gives everything back (ZL_FreeArenaPool, which recycles the
// arenas and fills them with 0xDA; or free of every block). Compare the
// pairs as ratios.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <vector>

#include <zdat.h>

namespace {

constexpr int kBlocks = 1000;

ZTSize SizeOf(int i) { return 8 + (i * 13) % 57; }

void BM_ZL_ArenaAllocateAndFree(benchmark::State &state)
{
    ZLArenaPool pool;
    ZL_InitArenaPool(&pool, "bench", static_cast<ZTUint32>(state.range(0)), 0);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; i++) {
            auto *p = static_cast<char *>(ZL_ArenaAllocateInline(&pool, SizeOf(i)));
            *p = 1;
            benchmark::DoNotOptimize(p);
        }
        ZL_FreeArenaPool(&pool);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
    ZL_FinishArenaPool(&pool);
    ZL_ArenaFinish();
}

// A mark and release back to it: the arena pool's cheapest way to give back.
void BM_ZL_ArenaAllocateAndRelease(benchmark::State &state)
{
    ZLArenaPool pool;
    ZL_InitArenaPool(&pool, "bench", static_cast<ZTUint32>(state.range(0)), 0);
    ZL_ArenaAllocateInline(&pool, 8);
    void *mark = ZL_ARENA_MARK(&pool);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; i++) {
            auto *p = static_cast<char *>(ZL_ArenaAllocateInline(&pool, SizeOf(i)));
            *p = 1;
            benchmark::DoNotOptimize(p);
        }
        ZL_ArenaRelease(&pool, mark);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
    ZL_FinishArenaPool(&pool);
}

void BM_Malloc_AllocateAndFree(benchmark::State &state)
{
    std::vector<char *> blocks(kBlocks);
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; i++) {
            blocks[i] = static_cast<char *>(malloc(SizeOf(i)));
            *blocks[i] = 1;
            benchmark::DoNotOptimize(blocks[i]);
        }
        for (char *p : blocks)
            free(p);
    }
    state.SetItemsProcessed(state.iterations() * kBlocks);
}

BENCHMARK(BM_ZL_ArenaAllocateAndFree)->Arg(4096)->Arg(65536);
BENCHMARK(BM_ZL_ArenaAllocateAndRelease)->Arg(4096)->Arg(65536);
BENCHMARK(BM_Malloc_AllocateAndFree);

}  // namespace

BENCHMARK_MAIN();
