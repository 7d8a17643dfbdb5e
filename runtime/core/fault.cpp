// Allocation-failure injection: a test build counts every ZT_Malloc,
// ZT_Calloc and ZT_Realloc and can make a chosen one fail.
#ifdef ZT_FAULT_INJECTION
#include "core/fault.h"

#include <atomic>

namespace {
std::atomic<ZTInt64> countdown{0};
std::atomic<ZTInt64> counted{0};
}  // namespace

bool _ZT_FaultInjectNow(void)
{
    counted.fetch_add(1, std::memory_order_relaxed);
    if (countdown.load(std::memory_order_relaxed) <= 0)
        return false;
    return countdown.fetch_sub(1, std::memory_order_acq_rel) == 1;
}

ZTInt64 _ZT_FaultInjectAfter(ZTInt64 n)
{
    countdown.store(n, std::memory_order_release);
    return counted.exchange(0, std::memory_order_acq_rel);
}
#endif
