// Counters and trace recording against the plain pthreads equivalent (a
// mutex around the same work), single and multi-threaded, in one run so the
// ratios can be read off side by side.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>
#include <zota.h>

#include <stdint.h>

namespace {

ZTCounterHandle sharedCounter()
{
    static ZTCounterHandle c = ZT_CreateCounter("Bench", "counter", "");
    return c;
}

void BM_ZT_IncrementCounter(benchmark::State &state)
{
    ZTCounterHandle c = sharedCounter();
    for (auto _ : state)
        ZT_IncrementCounter(c);
}
BENCHMARK(BM_ZT_IncrementCounter)->ThreadRange(1, 4);

pthread_mutex_t counterMutex = PTHREAD_MUTEX_INITIALIZER;
uint32_t plainCount;

void BM_pthread_MutexCounter(benchmark::State &state)
{
    for (auto _ : state) {
        pthread_mutex_lock(&counterMutex);
        benchmark::DoNotOptimize(++plainCount);
        pthread_mutex_unlock(&counterMutex);
    }
}
BENCHMARK(BM_pthread_MutexCounter)->ThreadRange(1, 4);

ZTTraceHandle sharedTrace()
{
    static ZTTraceHandle t = ZT_CreateTrace("Bench", "trace", "");
    return t;
}

void BM_ZT_Trace(benchmark::State &state)
{
    ZTTraceHandle t = sharedTrace();
    uint32_t i = 0;
    for (auto _ : state) {
        ZT_Trace(t, i, i, i, i, i, i, i, i);
        i++;
    }
}
BENCHMARK(BM_ZT_Trace)->ThreadRange(1, 4);

// The same work with a mutex: claim a slot of a preallocated ring, stamp it
// with the wall clock and fill it.
struct PlainEntry {
    void *thread;
    void *handle;
    int64_t time;
    uint32_t data[8];
};
constexpr uint32_t kRing = 18724;
PlainEntry ring[kRing];
uint32_t ringNext;
pthread_mutex_t ringMutex = PTHREAD_MUTEX_INITIALIZER;

void BM_pthread_MutexRing(benchmark::State &state)
{
    uint32_t i = 0;
    for (auto _ : state) {
        pthread_mutex_lock(&ringMutex);
        PlainEntry *e = &ring[ringNext];
        ringNext = ringNext + 1 == kRing ? 0 : ringNext + 1;
        pthread_mutex_unlock(&ringMutex);
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        e->thread = nullptr;
        e->handle = &ringMutex;
        e->time = int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
        for (uint32_t &d : e->data)
            d = i;
        benchmark::ClobberMemory();
        i++;
    }
}
BENCHMARK(BM_pthread_MutexRing)->ThreadRange(1, 4);

}  // namespace

BENCHMARK_MAIN();
