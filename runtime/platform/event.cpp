// Per-thread wake-up events and event semaphores, on a futex word.
//
// Waits use relative futex time-outs, which the kernel measures on
// CLOCK_MONOTONIC, so a change of the wall clock does not end them.
#include <errno.h>
#include <time.h>
#include <unistd.h>

#include "platform/futex.h"
#include "platform/md.h"

void _ZT_MD_CpuRelax(void)
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

bool _ZT_MD_MultiProcessor(void)
{
    static const bool multi = sysconf(_SC_NPROCESSORS_ONLN) > 1;
    return multi;
}

namespace {

ZTUint64 ticksToNanos(ZTIntervalTime ticks)
{
    return static_cast<ZTUint64>(ticks) * 1000000000ull / _ZT_MD_INTERVAL_PER_SEC();
}

// Waits until a bit of mask is set or the time runs out. With consume, the
// bits of mask found set are cleared. Returns the bits of mask found set.
unsigned waitBits(ZTMDEvent *ev, unsigned mask, ZTIntervalTime ticks, bool consume)
{
    const bool forever = ticks == ZT_INTERVAL_NO_TIMEOUT;
    ZTUint64 deadline = 0;
    if (!forever && ticks != ZT_INTERVAL_NO_WAIT)
        deadline = _ZT_MD_MonotonicNanos() + ticksToNanos(ticks);

    for (;;) {
        unsigned v = ev->bits.load(std::memory_order_acquire);
        if (v & mask) {
            if (consume)
                v = ev->bits.fetch_and(~(mask | ZT_MD_EV_SLEEPING), std::memory_order_acq_rel);
            else if (v & ZT_MD_EV_SLEEPING)
                ev->bits.fetch_and(~ZT_MD_EV_SLEEPING, std::memory_order_relaxed);
            return v & mask;
        }
        struct timespec rel;
        if (!forever) {
            ZTUint64 now = ticks == ZT_INTERVAL_NO_WAIT ? deadline : _ZT_MD_MonotonicNanos();
            if (now >= deadline) {
                // One last look, so a post that raced with the time-out counts.
                // A consuming wait is the owner's alone and may drop the
                // sleeper mark; a semaphore may have other waiters asleep
                // on it, so its mark stays for the post that wakes them.
                unsigned last = consume ? ev->bits.fetch_and(~(mask | ZT_MD_EV_SLEEPING),
                                                             std::memory_order_acq_rel)
                                        : ev->bits.load(std::memory_order_acquire);
                return last & mask;
            }
            ZTUint64 left = deadline - now;
            rel.tv_sec = static_cast<time_t>(left / 1000000000ull);
            rel.tv_nsec = static_cast<long>(left % 1000000000ull);
        }
        if (!(v & ZT_MD_EV_SLEEPING) &&
            !ev->bits.compare_exchange_weak(v, v | ZT_MD_EV_SLEEPING, std::memory_order_acq_rel))
            continue;
        futexWait(&ev->bits, v | ZT_MD_EV_SLEEPING, forever ? nullptr : &rel);
    }
}

}  // namespace

void _ZT_MD_EventPost(ZTMDEvent *ev, unsigned bits)
{
    unsigned old = ev->bits.fetch_or(bits, std::memory_order_acq_rel);
    if (old & ZT_MD_EV_SLEEPING)
        futexWake(&ev->bits);
}

unsigned _ZT_MD_EventWait(ZTMDEvent *ev, unsigned mask, ZTIntervalTime ticks)
{
    return waitBits(ev, mask, ticks, true);
}

unsigned _ZT_MD_EventTake(ZTMDEvent *ev, unsigned mask)
{
    if (!(ev->bits.load(std::memory_order_acquire) & mask))
        return 0;
    return ev->bits.fetch_and(~mask, std::memory_order_acq_rel) & mask;
}

// Event semaphores: a post stays until the semaphore is reset; waits do not
// reset it.
void _ZT_MD_NEW_SEM(ZTMDSemaphore *sem, ZTUintn value)
{
    ZT_ASSERT(value <= 1);
    (void)value;
    sem->ev.bits.store(0, std::memory_order_relaxed);
}

void _ZT_MD_DESTROY_SEM(ZTMDSemaphore *sem) { (void)sem; }

ZTStatus _ZT_MD_TIMED_WAIT_SEM(ZTMDSemaphore *sem, ZTIntervalTime ticks)
{
    return waitBits(&sem->ev, ZT_MD_EV_POST, ticks, false) ? ZT_SUCCESS : ZT_FAILURE;
}

ZTStatus _ZT_MD_WAIT_SEM(ZTMDSemaphore *sem)
{
    return waitBits(&sem->ev, ZT_MD_EV_POST, ZT_INTERVAL_NO_TIMEOUT, false) ? ZT_SUCCESS
                                                                            : ZT_FAILURE;
}

void _ZT_MD_POST_SEM(ZTMDSemaphore *sem) { _ZT_MD_EventPost(&sem->ev, ZT_MD_EV_POST); }

// --- the platform mutex's slow paths -------------------------------------------

void _ZT_MD_MutexLockSlow(ZTMDLock *lock)
{
    // Spin briefly: most holds are short, and a sleep costs two system calls.
    for (int i = 0; i < 100; i++) {
        unsigned v = lock->mutex.load(std::memory_order_relaxed);
        if (v == 0) {
            if (lock->mutex.compare_exchange_weak(v, 1, std::memory_order_acquire,
                                                  std::memory_order_relaxed))
                return;
        } else if (v == 2) {
            break;
        }
        _ZT_MD_CpuRelax();
    }
    // Mark the mutex contended; whoever takes it this way keeps the mark, so
    // the unlock wakes the next sleeper.
    while (lock->mutex.exchange(2, std::memory_order_acquire) != 0)
        futexWait(&lock->mutex, 2);
}

void _ZT_MD_MutexWake(ZTMDLock *lock)
{
    futexWake(&lock->mutex, 1);
}
