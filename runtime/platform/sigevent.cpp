// Signals delivered as events.
//
// A watched signal's handler writes the signal's number (one byte) to the
// pipe of every event that watches it; an event is readable while bytes are
// queued, and the bytes keep the arrival order. A handler works whichever
// thread the kernel picks: signalfd would see only signals blocked in the
// receiving thread, so it would need the mask of every thread, also of those
// that the program's libraries start.
//
// The handler makes async-signal-safe calls only (write, getpid, sigaction,
// raise) and touches only the route table, which is static and never freed.
// When a pipe is full (65536 queued arrivals) an arrival is counted for that
// event and signal instead, so none is lost; counted arrivals are reported
// once the queue runs dry, not in their arrival order.
//
// Closing an event first gives each signal back to what the program had
// (when no other event watches it) and clears the event's slots; it then
// waits until no handler that may have read a slot before is still running,
// and only then closes the pipe, so a handler never writes to a closed or
// reused handle. A handler counts itself in its route before it reads the
// slots, and the closer clears a slot before it reads the count; both in
// one total order, so either the closer sees the handler or the handler
// sees the cleared slot.
//
// A child made by fork without exec inherits the handler but not the
// events: there the handler puts back what the program had for the signal
// and raises it again, so the child sees the signal as it would have without
// the watch. exec resets caught signals to their defaults, and the pipes are
// close-on-exec.
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "core/runtime.h"
#include "platform/sigevent.h"

static_assert(NSIG <= ZT_MD_SIGNAL_LIMIT, "a signal number must fit the route table");

namespace {

struct Slot {
    std::atomic<int> fd{-1};             // write end of a watching event's pipe, or -1
    std::atomic<ZTUint32> overflow{0};  // arrivals that found that pipe full
};

struct Route {
    Slot slots[ZT_MD_SIGNAL_WATCHERS];
    std::atomic<int> running{0};     // handlers between their first and last look at the slots
    std::atomic<pid_t> owner{0};     // the process whose events the slots name
    int watchers = 0;                // events watching the signal; under routeLock
    struct sigaction previous = {};  // what the program had; under routeLock
};

Route routes[ZT_MD_SIGNAL_LIMIT];

// Guards the watcher counts, the slot assignments, the saved dispositions and
// the changes of the watched signals' dispositions. A leaf: nothing else is
// taken while it is held.
pthread_mutex_t routeLock = PTHREAD_MUTEX_INITIALIZER;

void onWatchedSignal(int sig)
{
    const int savedErrno = errno;
    Route &r = routes[sig];
    if (r.owner.load(std::memory_order_acquire) != getpid()) {
        // A forked child: the events are the parent's. The signal stays
        // blocked until this handler returns, and then meets what the program
        // had for it.
        sigaction(sig, &r.previous, nullptr);
        raise(sig);
    } else {
        r.running.fetch_add(1, std::memory_order_seq_cst);
        const unsigned char number = static_cast<unsigned char>(sig);
        for (Slot &s : r.slots) {
            const int fd = s.fd.load(std::memory_order_seq_cst);
            if (fd >= 0 && write(fd, &number, 1) != 1)
                s.overflow.fetch_add(1, std::memory_order_release);
        }
        r.running.fetch_sub(1, std::memory_order_release);
    }
    errno = savedErrno;
}

bool isOurs(const struct sigaction &a)
{
    return !(a.sa_flags & SA_SIGINFO) && a.sa_handler == onWatchedSignal;
}

// Numbers an event cannot watch: those that cannot be caught, those a fault
// raises (the handler would return to the faulting instruction), those the
// C library keeps for itself and the runtime's own suspension signal.
bool watchable(ZTInt32 sig)
{
    if (sig <= 0 || sig >= NSIG)
        return false;
    switch (sig) {
    case SIGKILL:
    case SIGSTOP:
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
        return false;
    default:
        break;
    }
    if (sig > SIGSYS && sig < SIGRTMIN)
        return false;
    return sig != _ZT_MD_SuspendSignal();
}

// Installs the handler, keeping what the program had (unless that was the
// handler already: a forked child re-watching a signal its parent watched).
// Called with routeLock held.
int install(int sig, Route &r)
{
    struct sigaction sa = {};
    sa.sa_handler = onWatchedSignal;
    sa.sa_flags = SA_RESTART;
    // The handler runs whole: no other signal (the runtime's suspension one
    // included) lands in the middle of it.
    sigfillset(&sa.sa_mask);
    struct sigaction old;
    if (sigaction(sig, &sa, &old) != 0)
        return -1;
    if (!isOurs(old))
        r.previous = old;
    return 0;
}

// Releases the first n signals of a watch. Called with routeLock held.
void release(ZTMDSignalWatch *w, ZTIntn n)
{
    for (ZTIntn i = 0; i < n; i++) {
        Route &r = routes[w->watched[i].signal];
        if (--r.watchers == 0) {
            // A disposition the program set meanwhile is the program's to keep.
            struct sigaction current;
            if (sigaction(w->watched[i].signal, nullptr, &current) == 0 && isOurs(current))
                sigaction(w->watched[i].signal, &r.previous, nullptr);
        }
        r.slots[w->watched[i].slot].fd.store(-1, std::memory_order_seq_cst);
    }
    for (ZTIntn i = 0; i < n; i++) {
        const Route &r = routes[w->watched[i].signal];
        while (r.running.load(std::memory_order_seq_cst) != 0)
            sched_yield();
    }
}

// Takes a free slot of r for fd, forgetting slots inherited from the
// process this one was forked from. -1 when all are taken. Called with
// routeLock held.
int takeSlot(Route &r, pid_t me, int fd)
{
    if (r.owner.load(std::memory_order_relaxed) != me) {
        for (Slot &s : r.slots)
            s.fd.store(-1, std::memory_order_relaxed);
        r.watchers = 0;
        r.owner.store(me, std::memory_order_release);
    }
    for (int i = 0; i < ZT_MD_SIGNAL_WATCHERS; i++) {
        Slot &s = r.slots[i];
        if (s.fd.load(std::memory_order_relaxed) < 0) {
            s.overflow.store(0, std::memory_order_relaxed);
            s.fd.store(fd, std::memory_order_seq_cst);
            return i;
        }
    }
    return -1;
}

}  // namespace

ZTInt32 _ZT_MD_WatchSignals(ZTMDSignalWatch *w, const ZTInt32 *signals, ZTIntn count)
{
    w->count = 0;
    for (ZTIntn i = 0; i < count; i++) {
        if (!watchable(signals[i])) {
            ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
            return -1;
        }
        bool seen = false;
        for (ZTIntn j = 0; j < w->count; j++)
            seen = seen || w->watched[j].signal == signals[i];
        if (!seen)
            w->watched[w->count++].signal = static_cast<ZTUint8>(signals[i]);
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        _MD_os2_map_open_error(errno);
        return -1;
    }
    w->readFd = fds[0];
    w->writeFd = fds[1];
    w->pid = getpid();

    pthread_mutex_lock(&routeLock);
    ZTErrorCode failure = 0;
    ZTInt32 osError = 0;
    ZTIntn done = 0;
    for (; done < w->count; done++) {
        const int sig = w->watched[done].signal;
        Route &r = routes[sig];
        const int slot = takeSlot(r, w->pid, w->writeFd);
        if (slot < 0) {
            failure = ZT_INSUFFICIENT_RESOURCES_ERROR;
            break;
        }
        // The slot is filled before the handler is installed, so the first
        // arrival already has somewhere to go.
        if (r.watchers == 0 && install(sig, r) != 0) {
            osError = errno;
            failure = ZT_INVALID_ARGUMENT_ERROR;
            r.slots[slot].fd.store(-1, std::memory_order_seq_cst);
            break;
        }
        r.watchers++;
        w->watched[done].slot = static_cast<ZTUint8>(slot);
    }
    if (failure)
        release(w, done);
    pthread_mutex_unlock(&routeLock);
    if (failure) {
        close(fds[0]);
        close(fds[1]);
        ZT_SetError(failure, osError);
        return -1;
    }
    return 0;
}

void _ZT_MD_UnwatchSignals(ZTMDSignalWatch *w)
{
    // In a forked child the routes are not this watch's: only the child's
    // copy of the pipe goes.
    if (w->pid == getpid()) {
        pthread_mutex_lock(&routeLock);
        release(w, w->count);
        pthread_mutex_unlock(&routeLock);
    }
    close(w->writeFd);
}

ZTInt32 _ZT_MD_TakeArrivedSignal(ZTMDSignalWatch *w)
{
    unsigned char number;
    ssize_t n;
    do {
        n = read(w->readFd, &number, 1);
    } while (n < 0 && errno == EINTR);
    if (n == 1)
        return number;
    if (n < 0 && errno != EAGAIN) {
        _MD_os2_map_read_error(errno);
        return -1;
    }
    if (w->pid != getpid())
        return 0;
    for (ZTIntn i = 0; i < w->count; i++) {
        Slot &s = routes[w->watched[i].signal].slots[w->watched[i].slot];
        ZTUint32 c = s.overflow.load(std::memory_order_acquire);
        while (c > 0) {
            if (s.overflow.compare_exchange_weak(c, c - 1, std::memory_order_acq_rel))
                return w->watched[i].signal;
        }
    }
    return 0;
}

bool _ZT_MD_SignalsOverflowed(const ZTMDSignalWatch *w)
{
    if (w->pid != getpid())
        return false;
    for (ZTIntn i = 0; i < w->count; i++) {
        const Slot &s = routes[w->watched[i].signal].slots[w->watched[i].slot];
        if (s.overflow.load(std::memory_order_acquire) > 0)
            return true;
    }
    return false;
}
