// The platform layer for threads and synchronisation.
//
// The portable thread and lock code reaches Linux only through the records
// and operations declared here. The condition-variable emulation (cvar.cpp)
// is logic rather than platform: condition variables are built from one
// private wake-up event per thread, a wait list per condition variable and a
// list of pending notifications per lock, so that notified threads are woken
// only after the notifier has released the lock, first waiter first.
#ifndef ZOTA_PLATFORM_MD_H
#define ZOTA_PLATFORM_MD_H

#include <zota.h>

#include <pthread.h>
#include <sys/types.h>
#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define ZT_MD_SINGLE_THREADED() (__libc_single_threaded != 0)
#else
#define ZT_MD_SINGLE_THREADED() false
#endif

#include <atomic>

struct ZTMDCondVar;

// ---------------------------------------------------------------------------
// Per-thread wake-up event.
//
// A word of bits. ZT_MD_EV_POST is the thread's wake-up semaphore: a post is
// remembered until a wait consumes it. ZT_MD_EV_KICK is posted by
// ZT_Interrupt to a thread in a condition wait; keeping it apart from POST
// means an interrupt can never stand in for, or leave behind, a notifier's
// post. ZT_MD_EV_SLEEPING tells a poster that the owner sleeps in the kernel
// and needs a futex wake.
// ---------------------------------------------------------------------------
enum : unsigned {
    ZT_MD_EV_POST = 0x1,
    ZT_MD_EV_KICK = 0x2,
    ZT_MD_EV_SLEEPING = 0x4,
};

struct ZTMDEvent {
    std::atomic<unsigned> bits{0};
};

// Posts bits (ZT_MD_EV_POST or ZT_MD_EV_KICK) to the event.
void _ZT_MD_EventPost(ZTMDEvent *ev, unsigned bits);
// Waits until one of the bits in mask is posted or ticks pass
// (ZT_INTERVAL_NO_TIMEOUT: no limit). Consumes and returns the posted bits of
// mask; 0 means the time ran out.
unsigned _ZT_MD_EventWait(ZTMDEvent *ev, unsigned mask, ZTIntervalTime ticks);
// Consumes the bits of mask that are posted, without waiting.
unsigned _ZT_MD_EventTake(ZTMDEvent *ev, unsigned mask);

// ---------------------------------------------------------------------------
// Platform lock and the pending notifications of a hold.
// ---------------------------------------------------------------------------
constexpr int ZT_MD_NOTIFY_ENTRIES = 6;

struct ZTMDNotified {
    ZTInt32 length;  // entries in use, 0 to 6
    struct {
        ZTMDCondVar *cv;
        ZTInt32 times;         // number of notifies, or -1 for notify-all
        ZTThread *notifyHead;  // threads to wake, filled at the unlock
    } entries[ZT_MD_NOTIFY_ENTRIES];
    ZTMDNotified *link;  // next block, allocated when all 6 entries are used
};

// The mutex is a futex word: 0 free, 1 held, 2 held with sleepers. Lock and
// unlock are one atomic instruction each when nobody contends.
struct ZTMDLock {
    std::atomic<unsigned> mutex;
    // Notifications recorded while the lock is held; guarded by mutex.
    ZTMDNotified notified;
};

void _ZT_MD_NEW_LOCK(ZTMDLock *lock);
void _ZT_MD_FREE_LOCK(ZTMDLock *lock);
void _ZT_MD_MutexLockSlow(ZTMDLock *lock);
void _ZT_MD_MutexWake(ZTMDLock *lock);

// Takes the mutex itself, without delivering or recording anything. While
// the process has a single thread no other thread can contend, so the word
// is set without an atomic instruction (the C library does the same for its
// own mutexes); the flag only ever goes from single to multi-threaded, and
// only by this thread starting another.
inline void _ZT_MD_MUTEX_LOCK(ZTMDLock *lock)
{
    if (ZT_MD_SINGLE_THREADED() && lock->mutex.load(std::memory_order_relaxed) == 0) {
        lock->mutex.store(1, std::memory_order_relaxed);
        return;
    }
    unsigned free = 0;
    if (!lock->mutex.compare_exchange_strong(free, 1, std::memory_order_acquire,
                                             std::memory_order_relaxed))
        _ZT_MD_MutexLockSlow(lock);
}
inline bool _ZT_MD_MUTEX_TRYLOCK(ZTMDLock *lock)
{
    unsigned free = 0;
    return lock->mutex.compare_exchange_strong(free, 1, std::memory_order_acquire,
                                               std::memory_order_relaxed);
}
inline void _ZT_MD_MUTEX_UNLOCK(ZTMDLock *lock)
{
    if (ZT_MD_SINGLE_THREADED()) {
        lock->mutex.store(0, std::memory_order_relaxed);
        return;
    }
    if (lock->mutex.exchange(0, std::memory_order_release) == 2)
        _ZT_MD_MutexWake(lock);
}

inline void _ZT_MD_LOCK(ZTMDLock *lock) { _ZT_MD_MUTEX_LOCK(lock); }
inline bool _ZT_MD_TRYLOCK(ZTMDLock *lock) { return _ZT_MD_MUTEX_TRYLOCK(lock); }
void _ZT_MD_UnlockAndPost(ZTMDLock *lock, ZTThread *waiter, ZTMDCondVar *waitCV);
// Releases the lock, first delivering the notifications of the hold.
inline void _ZT_MD_UNLOCK(ZTMDLock *lock)
{
    if (lock->notified.length == 0)
        _ZT_MD_MUTEX_UNLOCK(lock);
    else
        _ZT_MD_UnlockAndPost(lock, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Platform condition variable: the wait list, guarded by the mutex of the
// lock the waiters use.
// ---------------------------------------------------------------------------
constexpr ZTUint32 ZT_MD_CV_MAGIC = 0x66666666;
constexpr ZTUint32 ZT_MD_CV_FREED = 0xFFFFFFFF;

struct ZTMDCondVar {
    ZTUint32 magic;
    ZTThread *waitHead;
    ZTThread *waitTail;
    ZTInt32 nwait;
};

ZTStatus _ZT_MD_NEW_CV(ZTMDCondVar *cv);
void _ZT_MD_FREE_CV(ZTMDCondVar *cv);
// Both called with lock held. Return ZT_FAILURE (recording nothing) only when
// a further notification block cannot be allocated.
ZTStatus _ZT_MD_NOTIFY_CV(ZTMDCondVar *cv, ZTMDLock *lock);
ZTStatus _ZT_MD_NOTIFYALL_CV(ZTMDCondVar *cv, ZTMDLock *lock);
// Called with lock held by me; releases it while waiting and holds it again on
// return. Returns true when the thread was notified, false when it left the
// list by itself (time-out or interrupt kick).
bool _ZT_MD_WAIT_CV(ZTMDCondVar *cv, ZTMDLock *lock, ZTIntervalTime ticks);

// Wait-list helpers shared with the naked condition variables.
void _ZT_MD_AppendWaiter(ZTMDCondVar *cv, ZTThread *thread);
void _ZT_MD_RemoveWaiter(ZTMDCondVar *cv, ZTThread *thread);
// Takes up to times (-1: all) threads off the front of the list, leaving
// them chained through md.next; returns the first.
ZTThread *_ZT_MD_TakeWaiters(ZTMDCondVar *cv, ZTInt32 times);
// Posts every thread of a chain made by _ZT_MD_TakeWaiters.
void _ZT_MD_PostWaiters(ZTThread *head);

// ---------------------------------------------------------------------------
// Platform part of the thread record.
// ---------------------------------------------------------------------------
constexpr int ZT_MD_SAVED_REGISTERS = 17;

struct ZTMDThread {
    ZTMDEvent waitSem;       // the thread's private wake-up event
    ZTBool inCVWaitQueue;    // on some wait list; guarded by that list's mutex
    pthread_t handle;        // the pthread running the thread (created threads)
    std::atomic<pid_t> osThreadId;  // kernel thread id, for priorities and signals
    // Registers captured by _MD_HomeGCRegisters: rax rbx rcx rdx rsi rdi rsp
    // rbp r8..r15 rip (ZT_GetSP returns rsp).
    ZTWord savedRegisters[ZT_MD_SAVED_REGISTERS];
    ZTThread *prev, *next;   // wait-list or wake-list links
    // Lazily made eventfd that ZT_Interrupt writes to, so that a socket or
    // file wait polling it beside its descriptor wakes up; -1 until needed.
    std::atomic<int> wakeFd;
    // Suspension handshake of ZT_SuspendAll (signal.cpp).
    std::atomic<int> suspendState;
};

// Spins for at most a few microseconds, and only on a machine with more than
// one processor, until done() holds; returns whether it did. Used before a
// sleep that is usually about to become unnecessary.
bool _ZT_MD_MultiProcessor(void);
void _ZT_MD_CpuRelax(void);
template <typename Done>
bool _ZT_MD_SpinUntil(Done done)
{
    if (!_ZT_MD_MultiProcessor())
        return done();
    for (int i = 0; i < 400; i++) {
        if (done())
            return true;
        _ZT_MD_CpuRelax();
    }
    return done();
}

// The calling thread's record; null in a thread the runtime does not know.
extern __thread ZTThread *_zt_md_currentThread __attribute__((tls_model("initial-exec")));
#define _ZT_MD_CURRENT_THREAD() (_zt_md_currentThread)
#define _ZT_MD_SET_CURRENT_THREAD(_t) (_zt_md_currentThread = (_t))
#define _ZT_MD_CURRENT_CPU() ((void *)0)

void _ZT_MD_EARLY_INIT(void);
ZTStatus _ZT_MD_INIT_THREAD(ZTThread *thread);
ZTStatus _ZT_MD_CREATE_THREAD(ZTThread *thread, void *(*start)(void *), ZTThreadPriority priority,
                              ZTThreadScope scope, ZTThreadState state, ZTUint32 stackSize);
void _ZT_MD_SET_PRIORITY(ZTMDThread *md, ZTThreadPriority priority);
void _ZT_MD_YIELD(void);
// Sleeps the calling thread in the kernel for about ns nanoseconds (a signal
// may end it early).
void _ZT_MD_SLEEP_NS(ZTUint64 ns);
ZTStatus _ZT_MD_WAIT(ZTThread *thread, ZTIntervalTime ticks);
ZTStatus _ZT_MD_WAKEUP_WAITER(ZTThread *thread);
void _ZT_MD_SUSPEND_THREAD(ZTThread *thread);
void _ZT_MD_RESUME_THREAD(ZTThread *thread);
void _ZT_MD_EXIT_THREAD(ZTThread *thread);
void _ZT_MD_CLEAN_THREAD(ZTThread *thread);
[[noreturn]] void _ZT_MD_EXIT(int status);
ZTWord *_MD_HomeGCRegisters(ZTThread *thread, ZTIntn isCurrent, ZTIntn *count);
pid_t _ZT_MD_GetTid(void);

// The thread's interrupt wake descriptor, made on first use (-1 when it
// cannot be made). _ZT_MD_WakeIO writes to it; _ZT_MD_DrainWakeFd empties it.
int _ZT_MD_GetWakeFd(ZTThread *thread);
void _ZT_MD_WakeIO(ZTThread *thread);
void _ZT_MD_DrainWakeFd(int fd);
void _ZT_MD_CloseWakeFd(ZTThread *thread);

// Event semaphores with a remembered post (ZTMDSemaphore).
struct ZTMDSemaphore {
    ZTMDEvent ev;
};
void _ZT_MD_NEW_SEM(ZTMDSemaphore *sem, ZTUintn value);
void _ZT_MD_DESTROY_SEM(ZTMDSemaphore *sem);
ZTStatus _ZT_MD_TIMED_WAIT_SEM(ZTMDSemaphore *sem, ZTIntervalTime ticks);
ZTStatus _ZT_MD_WAIT_SEM(ZTMDSemaphore *sem);
void _ZT_MD_POST_SEM(ZTMDSemaphore *sem);

// The tick source (clock.cpp).
void _ZT_MD_INTERVAL_INIT(void);
ZTUint32 _ZT_MD_INTERVAL_PER_SEC(void);
ZTIntervalTime _ZT_MD_GET_INTERVAL(void);
// Wall clock: seconds and milliseconds since 1970.
void _ZT_MD_WallClock(ZTInt64 *seconds, ZTInt32 *milliseconds);
// Nanoseconds of the monotonic clock (for waits).
ZTUint64 _ZT_MD_MonotonicNanos(void);

#endif  // ZOTA_PLATFORM_MD_H
