// Synchronisation costs against their C-library and pthreads counterparts,
// measured in the same run so that the ratios hold on any machine:
//   ZT_AtomicIncrement          vs std::atomic<int32_t>::fetch_add
//   ZT_EnterMonitor/ExitMonitor vs a recursive pthread mutex (depth 1 and 2)
//   ZT_CEnterMonitor/CExitMonitor (the monitor cache's lookup on top)
// Monitor benchmarks run on the main thread, which the runtime knows.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <zota.h>

#include <atomic>

namespace {

ZTInt32 g_ztCounter;
std::atomic<ZTInt32> g_stdCounter;

void BM_ZT_AtomicIncrement(benchmark::State &state)
{
    ZT_GetCurrentThread();
    for (auto _ : state)
        benchmark::DoNotOptimize(ZT_AtomicIncrement(&g_ztCounter));
}
BENCHMARK(BM_ZT_AtomicIncrement)->Threads(1)->Threads(4);

void BM_std_atomic_fetch_add(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_stdCounter.fetch_add(1, std::memory_order_seq_cst) + 1);
}
BENCHMARK(BM_std_atomic_fetch_add)->Threads(1)->Threads(4);

void BM_ZT_MonitorEnterExit(benchmark::State &state)
{
    ZTMonitor *mon = ZT_NewMonitor();
    const int depth = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int d = 0; d < depth; d++)
            ZT_EnterMonitor(mon);
        for (int d = 0; d < depth; d++)
            ZT_ExitMonitor(mon);
    }
    ZT_DestroyMonitor(mon);
}
BENCHMARK(BM_ZT_MonitorEnterExit)->Arg(1)->Arg(2);

void BM_pthread_recursive_mutex(benchmark::State &state)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_t mutex;
    pthread_mutex_init(&mutex, &attr);
    const int depth = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int d = 0; d < depth; d++)
            pthread_mutex_lock(&mutex);
        for (int d = 0; d < depth; d++)
            pthread_mutex_unlock(&mutex);
    }
    pthread_mutex_destroy(&mutex);
    pthread_mutexattr_destroy(&attr);
}
BENCHMARK(BM_pthread_recursive_mutex)->Arg(1)->Arg(2);

void BM_ZT_CachedMonitorEnterExit(benchmark::State &state)
{
    static int objects[64];
    ZT_GetCurrentThread();
    unsigned i = 0;
    for (auto _ : state) {
        void *address = &objects[i++ % 64];
        ZT_CEnterMonitor(address);
        ZT_CExitMonitor(address);
    }
}
BENCHMARK(BM_ZT_CachedMonitorEnterExit);

}  // namespace

BENCHMARK_MAIN();
