// Small helpers for the runtime's tests (synchronisation, sockets, the
// data-structure library): runtime threads running lambdas, and waits with
// generous bounds.
#ifndef ZOTA_TESTS_THREADS_SYNC_HELPERS_H
#define ZOTA_TESTS_THREADS_SYNC_HELPERS_H

#include <zota.h>

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace zt_test {

inline void runTask(void *arg)
{
    auto *fn = static_cast<std::function<void()> *>(arg);
    (*fn)();
    delete fn;
}

// A joinable runtime thread running fn; null when it cannot be made.
inline ZTThread *Start(std::function<void()> fn)
{
    auto *p = new std::function<void()>(std::move(fn));
    ZTThread *t = ZT_CreateThread(ZT_USER_THREAD, runTask, p, ZT_PRIORITY_NORMAL,
                                  ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
    if (!t)
        delete p;
    return t;
}

// Runs fn(0) .. fn(n - 1) on n runtime threads at once and joins them.
inline void RunThreads(int n, const std::function<void(int)> &fn)
{
    std::vector<ZTThread *> threads;
    for (int i = 0; i < n; i++)
        threads.push_back(Start([&fn, i] { fn(i); }));
    for (ZTThread *t : threads)
        if (t)
            ZT_JoinThread(t);
}

inline ZTIntervalTime Ms(ZTUint32 ms) { return ZT_MillisecondsToInterval(ms); }

using Clock = std::chrono::steady_clock;

inline long ElapsedMs(Clock::time_point since)
{
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Polls pred until it holds or limitMs pass; true when it held.
inline bool Eventually(const std::function<bool()> &pred, long limitMs = 5000)
{
    auto start = Clock::now();
    while (!pred()) {
        if (ElapsedMs(start) > limitMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace zt_test

#ifdef ZT_FAULT_INJECTION
#include "core/fault.h"

namespace zt_test {

// Calls make() with its first, second, ... allocation failing until it
// succeeds; a make that meets a failure must return null (and free what it
// made: the asan build checks). Returns how many allocations make needs, or
// -1 when it never succeeds.
template <typename Make, typename Destroy>
int FailEachAllocation(Make make, Destroy destroy)
{
    for (int n = 1; n < 64; n++) {
        _ZT_FaultInjectAfter(n);
        auto *made = make();
        _ZT_FaultInjectAfter(0);
        if (made) {
            destroy(made);
            return n - 1;
        }
    }
    return -1;
}

}  // namespace zt_test
#endif

#endif  // ZOTA_TESTS_THREADS_SYNC_HELPERS_H
