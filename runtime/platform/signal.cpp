// Suspending another thread and reading its registers, by signal.
//
// Linux has no call that stops another thread. The suspender sends a
// real-time signal; the target's handler records its registers from the
// signal context, acknowledges, and waits on a futex word until it is
// resumed. Only async-signal-safe calls (futex, atomics) run in the handler.
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <ucontext.h>
#include <unistd.h>

#include "core/runtime.h"
#include "platform/futex.h"
#include "platform/sigevent.h"
#include "threads/thread_internal.h"

namespace {

enum : int { kRunning = 0, kRequested = 1, kSuspended = 2 };

int suspendSignal() { return SIGRTMIN + 3; }

void saveRegisters(ZTWord *out, const ucontext_t *uc)
{
#if defined(__x86_64__)
    const greg_t *g = uc->uc_mcontext.gregs;
    const int order[ZT_MD_SAVED_REGISTERS] = {REG_RAX, REG_RBX, REG_RCX, REG_RDX, REG_RSI, REG_RDI,
                                              REG_RSP, REG_RBP, REG_R8,  REG_R9,  REG_R10, REG_R11,
                                              REG_R12, REG_R13, REG_R14, REG_R15, REG_RIP};
    for (int i = 0; i < ZT_MD_SAVED_REGISTERS; i++)
        out[i] = static_cast<ZTWord>(g[order[i]]);
#else
    // Other processors: keep the stack pointer slot meaningful by recording
    // an address inside the handler's frame, which lies on the thread's stack.
    (void)uc;
    memset(out, 0, sizeof(ZTWord) * ZT_MD_SAVED_REGISTERS);
    volatile int marker = 0;
    out[6] = reinterpret_cast<ZTWord>(&marker);
#endif
}

void onSuspendSignal(int, siginfo_t *, void *context)
{
    int savedErrno = errno;
    ZTThread *me = _ZT_MD_CURRENT_THREAD();
    if (me && me->md.suspendState.load(std::memory_order_acquire) == kRequested) {
        saveRegisters(me->md.savedRegisters, static_cast<const ucontext_t *>(context));
        me->md.suspendState.store(kSuspended, std::memory_order_release);
        futexWake(&me->md.suspendState);
        while (me->md.suspendState.load(std::memory_order_acquire) == kSuspended)
            futexWait(&me->md.suspendState, kSuspended);
    }
    errno = savedErrno;
}

pthread_once_t handlerOnce = PTHREAD_ONCE_INIT;

void installHandler()
{
    struct sigaction sa;
    memset(&sa, 0, sizeof(sa));
    sa.sa_sigaction = onSuspendSignal;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigfillset(&sa.sa_mask);
    sigaction(suspendSignal(), &sa, nullptr);
}

}  // namespace

void _ZT_MD_SUSPEND_THREAD(ZTThread *thread)
{
    pthread_once(&handlerOnce, installHandler);
    if (thread->md.osThreadId.load(std::memory_order_acquire) == 0)
        return;  // not running on a platform thread yet
    thread->md.suspendState.store(kRequested, std::memory_order_release);
    int rc = pthread_kill(thread->md.handle, suspendSignal());
    ZT_ASSERT(rc == 0);
    if (rc != 0) {
        thread->md.suspendState.store(kRunning, std::memory_order_release);
        return;
    }
    // Return only once the thread is stopped and its registers are saved.
    // The request is a state, not a signal count, so the signal can safely
    // be sent again: it is whenever the thread has not answered within
    // 50 ms, since a handler interposed in front of ours (a sanitizer's, for
    // one) may defer a signal and drop a second one that comes meanwhile.
    const struct timespec patience = {0, 50 * 1000 * 1000};
    while (thread->md.suspendState.load(std::memory_order_acquire) == kRequested) {
        futexWait(&thread->md.suspendState, kRequested, &patience);
        if (thread->md.suspendState.load(std::memory_order_acquire) == kRequested)
            pthread_kill(thread->md.handle, suspendSignal());
    }
}

void _ZT_MD_RESUME_THREAD(ZTThread *thread)
{
    if (thread->md.suspendState.exchange(kRunning, std::memory_order_acq_rel) != kRunning)
        futexWake(&thread->md.suspendState);
}

ZTWord *_MD_HomeGCRegisters(ZTThread *thread, ZTIntn isCurrent, ZTIntn *count)
{
    if (isCurrent) {
        ucontext_t uc;
        getcontext(&uc);
        saveRegisters(thread->md.savedRegisters, &uc);
    }
    // Another thread's registers were saved by its suspension handler.
    *count = ZT_MD_SAVED_REGISTERS;
    return thread->md.savedRegisters;
}

int _ZT_MD_SuspendSignal(void) { return suspendSignal(); }
