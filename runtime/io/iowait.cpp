// Interruptible waits for native handles: the wait under every blocking
// socket call, pipe transfer and ZT_Poll.
//
// ZT_Interrupt sets the target's _ZT_INTERRUPT flag and then, under the
// target's threadLock, writes to the target's wake descriptor if it has one.
// A waiter makes its wake descriptor first, then tests the flag, then polls
// the handles together with the wake descriptor. Either the interrupter's
// write comes after the descriptor exists, so the poll wakes, or the flag is
// already visible to the test; no interrupt is lost. A wake-up whose
// interrupt was consumed elsewhere (a stale one) finds the flag clear after
// draining and only makes the waiter poll again.
#include <atomic>

#include "core/runtime.h"
#include "io/socket_internal.h"
#include "threads/thread_internal.h"

namespace {

// Microseconds in ticks, formed in 64 bits: a long time-out in microseconds
// does not fit 32.
ZTInt64 ticksToMicroseconds(ZTIntervalTime ticks)
{
    ZTUint64 tps = _ZT_MD_INTERVAL_PER_SEC();
    return static_cast<ZTInt64>((static_cast<ZTUint64>(ticks) * 1000000 + tps - 1) / tps);
}

}  // namespace

int _ZT_OwnWakeFd(void)
{
    ZTThread *me = _ZT_MD_CURRENT_THREAD();
    return me ? _ZT_MD_GetWakeFd(me) : -1;
}

ZTInt32 _ZT_PollWait(ZTMDPollFd *fds, ZTInt32 n, ZTIntervalTime timeout)
{
    ZTThread *me = _ZT_MD_CURRENT_THREAD();
    int wakeFd = me ? _ZT_MD_GetWakeFd(me) : -1;
    // Orders the descriptor's creation before the flag test below against
    // ZT_Interrupt's flag update before its look at the descriptor.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    ZTInt32 total = n;
    if (wakeFd >= 0) {
        fds[n].fd = wakeFd;
        fds[n].events = ZT_MD_POLLIN;
        fds[n].revents = 0;
        total++;
    }

    const bool limited = timeout != ZT_INTERVAL_NO_TIMEOUT;
    const ZTIntervalTime start = limited ? _ZT_MD_GET_INTERVAL() : 0;
    bool first = true;
    for (;;) {
        if (me && _ZT_TakePendingInterrupt(me))
            return -1;
        ZTInt64 us = -1;
        if (limited) {
            ZTIntervalTime elapsed = _ZT_MD_GET_INTERVAL() - start;
            ZTIntervalTime remaining = elapsed >= timeout ? 0 : timeout - elapsed;
            // The first round always looks, even with no time to wait.
            if (remaining == 0 && !first)
                return 0;
            us = ticksToMicroseconds(remaining);
        }
        first = false;
        ZTInt32 got = _ZT_MD_Poll(fds, total, us);
        if (got == ZT_MD_POLL_EINTR)
            continue;
        if (got <= 0)
            return got;
        if (wakeFd >= 0 && fds[n].revents) {
            _ZT_MD_DrainWakeFd(wakeFd);
            if (--got == 0)
                continue;  // test the flag again
        }
        return got;
    }
}

ZTInt32 _ZT_WaitForIO(ZTInt32 osfd, int want, ZTIntervalTime timeout)
{
    ZTMDPollFd fds[2];
    fds[0].fd = osfd;
    fds[0].events = static_cast<short>(((want & ZT_MD_WANT_READ) ? ZT_MD_POLLIN : 0) |
                                       ((want & ZT_MD_WANT_WRITE) ? ZT_MD_POLLOUT : 0));
    fds[0].revents = 0;
    // A handle number that is this thread's own wake descriptor was closed
    // behind the runtime's back and reused; waiting on it would never end.
    // (The descriptor is made first: it may take the number of a handle
    // closed just now.)
    if (osfd < 0 || osfd == _ZT_OwnWakeFd()) {
        _ZT_MD_SetPollNvalError();
        return -1;
    }
    ZTInt32 got = _ZT_PollWait(fds, 1, timeout);
    if (got <= 0)
        return got;
    if (fds[0].revents & ZT_MD_POLLNVAL) {
        _ZT_MD_SetPollNvalError();
        return -1;
    }
    return 1;
}
