// Helpers for the data-structure library's tests: runtime threads running
// lambdas.
#ifndef ZOTA_TESTS_DATA_DATA_HELPERS_H
#define ZOTA_TESTS_DATA_DATA_HELPERS_H

#include <zota.h>

#include <functional>
#include <vector>

namespace zl_test {

inline void RunTask(void *arg)
{
    auto *fn = static_cast<std::function<void()> *>(arg);
    (*fn)();
    delete fn;
}

// A joinable runtime thread running fn; null when it cannot be made.
inline ZTThread *Start(std::function<void()> fn)
{
    auto *p = new std::function<void()>(std::move(fn));
    ZTThread *t = ZT_CreateThread(ZT_USER_THREAD, RunTask, p, ZT_PRIORITY_NORMAL,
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

}  // namespace zl_test

#endif  // ZOTA_TESTS_DATA_DATA_HELPERS_H
