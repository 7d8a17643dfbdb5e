// Platform thread operations on pthreads and Linux thread ids.
#include <errno.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "core/runtime.h"
#include "threads/thread_internal.h"

__thread ZTThread *_zt_md_currentThread __attribute__((tls_model("initial-exec"))) = nullptr;

namespace {

// The smallest stack this port gives a thread. The stack sizes callers ask
// for were chosen for 32-bit code; 64-bit frames are larger, and the
// sanitizers enlarge them again, so small requests are raised to this floor.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kMinStack = 8u << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr size_t kMinStack = 8u << 20;
#else
constexpr size_t kMinStack = 1u << 20;
#endif
#else
constexpr size_t kMinStack = 1u << 20;
#endif

// Nice values for the runtime's four priorities.
constexpr int kNiceOf[4] = {10, 0, -5, -10};

}  // namespace

pid_t _ZT_MD_GetTid(void) { return static_cast<pid_t>(syscall(SYS_gettid)); }

void _ZT_MD_EARLY_INIT(void)
{
    // Nothing to resolve at run time on this platform; the signal used to
    // suspend threads is installed on first use (signal.cpp).
}

ZTStatus _ZT_MD_INIT_THREAD(ZTThread *thread)
{
    // Runs on the thread itself: record who it is for priorities and signals.
    thread->md.handle = pthread_self();
    thread->md.osThreadId.store(_ZT_MD_GetTid(), std::memory_order_seq_cst);
    thread->md.waitSem.bits.store(0, std::memory_order_relaxed);
    thread->md.wakeFd.store(-1, std::memory_order_relaxed);
    return ZT_SUCCESS;
}

ZTStatus _ZT_MD_CREATE_THREAD(ZTThread *thread, void *(*start)(void *), ZTThreadPriority priority,
                              ZTThreadScope scope, ZTThreadState state, ZTUint32 stackSize)
{
    (void)priority;  // applied by the new thread itself once its id is known
    (void)scope;
    (void)state;
    (void)stackSize;  // the size comes from the stack record

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return ZT_FAILURE;
    size_t size = thread->stack ? thread->stack->stackSize : 0;
    if (size < kMinStack)
        size = kMinStack;
    if (size < static_cast<size_t>(PTHREAD_STACK_MIN))
        size = PTHREAD_STACK_MIN;
    pthread_attr_setstacksize(&attr, size);
    // The stack record describes the stack the system gives the thread.
    if (thread->stack)
        thread->stack->stackSize = static_cast<ZTUint32>(size);
    // The record is freed by the thread itself when it ends; nobody joins
    // the pthread.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t handle;
    int rc = pthread_create(&handle, &attr, start, thread);
    pthread_attr_destroy(&attr);
    // An unjoinable thread may already have ended and freed its record: the
    // record is not touched after a successful start.
    return rc == 0 ? ZT_SUCCESS : ZT_FAILURE;
}

void _ZT_MD_SET_PRIORITY(ZTMDThread *md, ZTThreadPriority priority)
{
    int p = static_cast<int>(priority);
    p = p < ZT_PRIORITY_LOW ? ZT_PRIORITY_LOW : (p > ZT_PRIORITY_URGENT ? ZT_PRIORITY_URGENT : p);
    pid_t tid = md->osThreadId.load(std::memory_order_seq_cst);
    if (tid == 0)
        return;  // not started yet: the thread applies its priority itself
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), kNiceOf[p]) != 0) {
        // Raising priority needs privilege; a refusal is not fatal.
        ZT_RTLOG(_zt_threadLog, ZT_LOG_DEBUG, ("ZT_SetThreadPriority: can't set thread priority\n"));
    }
}

void _ZT_MD_YIELD(void) { sched_yield(); }

void _ZT_MD_SLEEP_NS(ZTUint64 ns)
{
    struct timespec ts = {static_cast<time_t>(ns / 1000000000ull),
                          static_cast<long>(ns % 1000000000ull)};
    nanosleep(&ts, nullptr);
}

ZTStatus _ZT_MD_WAIT(ZTThread *thread, ZTIntervalTime ticks)
{
    _ZT_MD_EventWait(&thread->md.waitSem, ZT_MD_EV_POST, ticks);
    return ZT_SUCCESS;
}

ZTStatus _ZT_MD_WAKEUP_WAITER(ZTThread *thread)
{
    _ZT_MD_EventPost(&thread->md.waitSem, ZT_MD_EV_POST);
    return ZT_SUCCESS;
}

void _ZT_MD_EXIT_THREAD(ZTThread *thread)
{
    // Linux cannot safely kill another thread; the runtime only ever ends
    // the calling thread here.
    _ZT_MD_CloseWakeFd(thread);
    thread->md.osThreadId.store(0, std::memory_order_relaxed);
    _ZT_MD_SET_CURRENT_THREAD(nullptr);
}

void _ZT_MD_CLEAN_THREAD(ZTThread *thread)
{
    _ZT_MD_CloseWakeFd(thread);
    thread->md.osThreadId.store(0, std::memory_order_relaxed);
}

void _ZT_MD_EXIT(int status) { exit(status); }

// --- interrupt wake descriptor ----------------------------------------------

int _ZT_MD_GetWakeFd(ZTThread *thread)
{
    int fd = thread->md.wakeFd.load(std::memory_order_seq_cst);
    if (fd >= 0)
        return fd;
    fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd < 0)
        return -1;
    // Only the thread itself makes its descriptor, so a plain store suffices;
    // seq_cst pairs with ZT_Interrupt setting the flag before it loads this.
    thread->md.wakeFd.store(fd, std::memory_order_seq_cst);
    return fd;
}

void _ZT_MD_WakeIO(ZTThread *thread)
{
    int fd = thread->md.wakeFd.load(std::memory_order_seq_cst);
    if (fd >= 0) {
        ZTUint64 one = 1;
        ssize_t n = write(fd, &one, sizeof(one));
        (void)n;  // a full counter still leaves the descriptor readable
    }
}

void _ZT_MD_DrainWakeFd(int fd)
{
    ZTUint64 value;
    ssize_t n = read(fd, &value, sizeof(value));
    (void)n;
}

void _ZT_MD_CloseWakeFd(ZTThread *thread)
{
    int fd = thread->md.wakeFd.exchange(-1, std::memory_order_seq_cst);
    if (fd >= 0)
        close(fd);
}
