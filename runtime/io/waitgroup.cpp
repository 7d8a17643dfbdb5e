// Wait groups: many threads waiting for receives on many sockets.
//
// The threads inside ZT_WaitRecvReady share the work: one at a time is the
// poller, which polls every registered socket (at most max_polling_interval
// per poll, so that new descriptors and expired time-outs are seen soon) and
// moves finished descriptors to io_ready; the others sleep on io_complete
// and take them. The poller returns itself only when it is the last thread
// waiting and something is ready; when it leaves, io_complete hands the role
// to another waiting thread. An interrupt reaches the poller through ZT_Poll
// (the thread's wake descriptor) and the other waiters through their
// condition wait.
#include <stdint.h>
#include <string.h>

#include "core/runtime.h"
#include "io/socket_internal.h"
#include "io/waitgroup_internal.h"
#include "threads/thread_internal.h"

namespace {

struct MWState {
    ZTCList group_list;  // every group
    ZTWaitGroup *group;  // the default group, made on first use
};

// Guards mw_state (the list of groups and the default group). Taken with no
// group's ml held.
ZTLock *mw_lock;
MWState mw_state;
ZTIntervalTime max_polling_interval;

// --- the ready list ---------------------------------------------------------------

inline void initLink(ZTRecvWaitLink *l) { l->next = l->prev = l; }
inline bool listEmpty(const ZTRecvWaitLink *l) { return l->next == l; }

inline ZTRecvWait *waitOf(ZTRecvWaitLink *l)
{
    return reinterpret_cast<ZTRecvWait *>(reinterpret_cast<char *>(l) -
                                          offsetof(ZTRecvWait, internal));
}

void appendReady(ZTWaitGroup *g, ZTRecvWait *desc)
{
    ZTRecvWaitLink *l = &desc->internal;
    l->next = &g->io_ready;
    l->prev = g->io_ready.prev;
    g->io_ready.prev->next = l;
    g->io_ready.prev = l;
}

ZTRecvWait *takeFirstReady(ZTWaitGroup *g)
{
    ZTRecvWaitLink *l = g->io_ready.next;
    l->prev->next = l->next;
    l->next->prev = l->prev;
    initLink(l);
    return waitOf(l);
}

bool isReady(ZTWaitGroup *g, const ZTRecvWait *desc)
{
    for (ZTRecvWaitLink *l = g->io_ready.next; l != &g->io_ready; l = l->next)
        if (waitOf(l) == desc)
            return true;
    return false;
}

// --- the table ------------------------------------------------------------------------

struct Probe {
    ZTUintn slot;
    ZTUintn step;
};

Probe firstProbe(const ZTFileDesc *fd, ZTUintn length)
{
    uintptr_t p = reinterpret_cast<uintptr_t>(fd);
    uintptr_t h = (p >> 4) ^ (p >> 10);
    return Probe{static_cast<ZTUintn>(h % length), static_cast<ZTUintn>(h % (length - 2)) + 1};
}

bool allocTable(_ZTWaiterHash *t, ZTUint16 length)
{
    t->recv_wait = static_cast<ZTRecvWait **>(ZT_Calloc(length, sizeof(ZTRecvWait *)));
    t->idle = static_cast<ZTUint8 *>(ZT_Calloc(length, 1));
    if (!t->recv_wait || !t->idle) {
        ZT_Free(t->recv_wait);
        ZT_Free(t->idle);
        t->recv_wait = nullptr;
        t->idle = nullptr;
        return false;
    }
    t->length = length;
    t->count = 0;
    return true;
}

void freeTable(_ZTWaiterHash *t)
{
    ZT_Free(t->recv_wait);
    ZT_Free(t->idle);
    t->recv_wait = nullptr;
    t->idle = nullptr;
}

enum class Insert { ok, duplicate, full };

Insert insertDesc(_ZTWaiterHash *t, ZTRecvWait *desc, ZTUint8 idle)
{
    Probe p = firstProbe(desc->fd, t->length);
    for (int i = 0; i < _zt_mwMaxProbes; i++) {
        ZTRecvWait *here = t->recv_wait[p.slot];
        if (!here) {
            t->recv_wait[p.slot] = desc;
            t->idle[p.slot] = idle;
            t->count++;
            return Insert::ok;
        }
        if (here == desc)
            return Insert::duplicate;
        p.slot = (p.slot + p.step) % t->length;
    }
    return Insert::full;
}

// The slot of the descriptor registered for fd, or -1.
ZTIntn lookupSlot(const _ZTWaiterHash *t, const ZTFileDesc *fd)
{
    Probe p = firstProbe(fd, t->length);
    for (int i = 0; i < _zt_mwMaxProbes; i++) {
        ZTRecvWait *here = t->recv_wait[p.slot];
        if (here && here->fd == fd)
            return static_cast<ZTIntn>(p.slot);
        p.slot = (p.slot + p.step) % t->length;
    }
    return -1;
}

// Rebuilds the table at the next prime size into which every descriptor
// fits within the probe limit. False with ZT_OUT_OF_MEMORY_ERROR when none
// does or memory runs out.
bool growTable(ZTWaitGroup *g)
{
    _ZTWaiterHash *old = &g->waiter;
    size_t next = 0;
    while (next < sizeof _zt_mwTableSizes / sizeof _zt_mwTableSizes[0] &&
           _zt_mwTableSizes[next] <= old->length)
        next++;
    for (; next < sizeof _zt_mwTableSizes / sizeof _zt_mwTableSizes[0]; next++) {
        _ZTWaiterHash fresh = {};
        if (!allocTable(&fresh, _zt_mwTableSizes[next]))
            break;
        bool fits = true;
        for (ZTUintn s = 0; s < old->length && fresh.count < old->count; s++) {
            if (old->recv_wait[s] && insertDesc(&fresh, old->recv_wait[s], old->idle[s]) != Insert::ok) {
                fits = false;
                break;
            }
        }
        if (!fits) {
            freeTable(&fresh);
            continue;
        }
        freeTable(old);
        *old = fresh;
        g->p_timestamp++;
        return true;
    }
    ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
    return false;
}

// Moves the descriptor in slot to the ready list with outcome.
void finishSlot(ZTWaitGroup *g, ZTUintn slot, ZTMWStatus outcome)
{
    ZTRecvWait *desc = g->waiter.recv_wait[slot];
    desc->outcome = outcome;
    appendReady(g, desc);
    ZT_NotifyCondVar(g->io_complete);
    g->waiter.count--;
    g->waiter.recv_wait[slot] = nullptr;
    g->waiter.idle[slot] = 0;
}

// True when fd's socket has never been connected. Such a socket can never
// receive, yet the platform's poll reports it hung up (and so readable) at
// once; polled, it would end every poll early.
bool neverConnected(ZTFileDesc *fd)
{
    if (fd->methods == &_zt_faulty_methods)
        return false;
    ZTFileDesc *bottom = ZT_GetIdentitiesLayer(fd, ZT_ZOTA_IO_LAYER);
    if (!bottom || !bottom->secret || bottom->secret->state != _ZT_FILEDESC_OPEN ||
        bottom->secret->md.osfd < 0)
        return false;
    ZTMDPollFd pfd = {bottom->secret->md.osfd, ZT_MD_POLLIN, 0};
    if (_ZT_MD_Poll(&pfd, 1, 0) != 1)
        return false;
    return (pfd.revents & ZT_MD_POLLHUP) && !(pfd.revents & (ZT_MD_POLLIN | ZT_MD_POLLERR));
}

// --- groups -------------------------------------------------------------------------

void freeGroup(ZTWaitGroup *g)
{
    freeTable(&g->waiter);
    ZT_Free(g->polling_list);
    if (g->io_taken)
        ZT_DestroyCondVar(g->io_taken);
    if (g->io_complete)
        ZT_DestroyCondVar(g->io_complete);
    if (g->new_business)
        ZT_DestroyCondVar(g->new_business);
    if (g->mw_manage)
        ZT_DestroyCondVar(g->mw_manage);
    if (g->ml)
        ZT_DestroyLock(g->ml);
    ZT_Free(g);
}

// The group a call names: the given one, or the default group (made now
// when create is set). Null with ZT_INVALID_ARGUMENT_ERROR (or the creation's
// error) when there is none.
ZTWaitGroup *resolveGroup(ZTWaitGroup *group, bool create)
{
    if (group)
        return group;
    ZTWaitGroup *made = nullptr;
    if (create) {
        bool missing;
        {
            ZTLockGuard hold(mw_lock);
            missing = mw_state.group == nullptr;
        }
        if (missing)
            made = ZT_CreateWaitGroup(59);
    }
    ZTWaitGroup *found;
    {
        ZTLockGuard hold(mw_lock);
        if (made && !mw_state.group) {
            mw_state.group = made;
            made = nullptr;
        }
        found = mw_state.group;
    }
    if (made)
        ZT_DestroyWaitGroup(made);  // another thread installed one first
    if (!found && !create)
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
    return found;
}

// Leaving ZT_WaitRecvReady: the last thread out of a stopping group stops it.
void maybeStopped(ZTWaitGroup *g)
{
    if (g->state == _zt_mw_stopping && g->waiting_threads == 0) {
        g->state = _zt_mw_stopped;
        ZT_NotifyAllCondVar(g->mw_manage);
    }
}

bool pollingListFits(ZTWaitGroup *g) { return g->polling_count >= g->waiter.count; }

// Grows the polling list to hold every registered descriptor, allocating
// with ml released. False with the error set when the group stopped
// meanwhile or memory ran out.
bool growPollingList(ZTWaitGroup *g)
{
    while (!pollingListFits(g)) {
        ZTUint32 want = (static_cast<ZTUint32>(g->waiter.count) + 63) / 64 * 64;
        ZT_Unlock(g->ml);
        auto *list = static_cast<ZTPollDesc *>(ZT_Calloc(want, sizeof(ZTPollDesc)));
        ZT_Lock(g->ml);
        if (g->state != _zt_mw_running) {
            ZT_Free(list);
            ZT_SetError(ZT_INVALID_STATE_ERROR, 0);
            return false;
        }
        if (!list) {
            ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
            return false;
        }
        if (want > g->polling_count) {
            ZT_Free(g->polling_list);
            g->polling_list = list;
            g->polling_count = static_cast<ZTUint16>(want > 0xFFFF ? 0xFFFF : want);
        } else {
            ZT_Free(list);
        }
    }
    return true;
}

// True when the poller may return: something is ready and nobody else
// waits to take it.
bool pollerMayReturn(ZTWaitGroup *g)
{
    return !listEmpty(&g->io_ready) && g->waiting_threads == 1;
}

// The poller's loop, entered and left with ml held. True when the poller
// itself should take a ready descriptor; false with the error set.
bool pollLoop(ZTWaitGroup *g)
{
    g->poller = ZT_GetCurrentThread();
    bool ok = false;
    for (;;) {
        while (g->waiter.count == 0 && !pollerMayReturn(g)) {
            if (ZT_WaitCondVar(g->new_business, ZT_INTERVAL_NO_TIMEOUT) != ZT_SUCCESS)
                goto out;
            if (g->state != _zt_mw_running) {
                ZT_SetError(ZT_INVALID_STATE_ERROR, 0);
                goto out;
            }
        }
        if (pollerMayReturn(g)) {
            ok = true;
            goto out;
        }
        if (!growPollingList(g))
            goto out;

        const ZTIntervalTime now = ZT_IntervalNow();
        const ZTIntervalTime elapsed = now - g->last_poll;
        ZTIntervalTime limit = max_polling_interval;
        ZTIntn n = 0;
        for (ZTUintn s = 0; s < g->waiter.length; s++) {
            ZTRecvWait *desc = g->waiter.recv_wait[s];
            if (!desc)
                continue;
            if (desc->timeout != ZT_INTERVAL_NO_TIMEOUT) {
                if (elapsed >= desc->timeout) {
                    finishSlot(g, s, ZT_MW_TIMEOUT);
                    continue;
                }
                desc->timeout -= elapsed;
                if (desc->timeout < limit)
                    limit = desc->timeout;
            }
            if (g->waiter.idle[s])
                continue;
            g->polling_list[n].fd = desc->fd;
            g->polling_list[n].in_flags = ZT_POLL_READ;
            g->polling_list[n].out_flags = 0;
            n++;
        }
        g->last_poll = now;
        if (pollerMayReturn(g)) {
            ok = true;
            goto out;
        }
        if (g->waiter.count == 0)
            continue;

        // With only idle descriptors left this is a plain sleep until the
        // nearest time-out (or the poll interval).
        ZT_Unlock(g->ml);
        ZTInt32 got = ZT_Poll(g->polling_list, n, limit);
        ZT_Lock(g->ml);
        if (g->state != _zt_mw_running) {
            ZT_SetError(ZT_INVALID_STATE_ERROR, 0);
            goto out;
        }
        if (got < 0)
            goto out;
        for (ZTIntn i = 0; got > 0 && i < n; i++) {
            if (!g->polling_list[i].out_flags)
                continue;
            ZTIntn slot = lookupSlot(&g->waiter, g->polling_list[i].fd);
            if (slot < 0)
                continue;  // cancelled meanwhile
            if (neverConnected(g->polling_list[i].fd))
                g->waiter.idle[slot] = 1;
            else
                finishSlot(g, static_cast<ZTUintn>(slot), ZT_MW_SUCCESS);
        }
        if (pollerMayReturn(g)) {
            ok = true;
            goto out;
        }
    }
out:
    g->poller = nullptr;
    if (g->state == _zt_mw_running && g->waiting_threads > 1)
        ZT_NotifyCondVar(g->io_complete);
    return ok;
}

// Completes a taken descriptor outside the lock: receives its data or sets
// the error its outcome stands for.
void deliver(ZTRecvWait *desc)
{
    switch (desc->outcome) {
    case ZT_MW_TIMEOUT:
        ZT_SetError(ZT_IO_TIMEOUT_ERROR, 0);
        break;
    case ZT_MW_INTERRUPT:
        ZT_SetError(ZT_PENDING_INTERRUPT_ERROR, 0);
        break;
    case ZT_MW_SUCCESS:
        if (desc->buffer.start && desc->buffer.length) {
            ZTInt32 amount = desc->buffer.length > 0x7FFFFFFF
                                 ? 0x7FFFFFFF
                                 : static_cast<ZTInt32>(desc->buffer.length);
            ZTInt32 got = desc->fd->methods->recv(desc->fd, desc->buffer.start, amount, 0,
                                                  desc->timeout);
            desc->bytesRecv = got;
            if (got < 0)
                desc->outcome = ZT_MW_FAILURE;
        } else {
            desc->bytesRecv = 0;
        }
        break;
    default:
        break;
    }
}

}  // namespace

void _ZT_InitMW(void)
{
    if (!mw_lock) {
        mw_lock = ZT_NewLock();
        ZT_ASSERT(NULL != mw_lock);
        ZT_INIT_CLIST(&mw_state.group_list);
    }
    max_polling_interval = ZT_MillisecondsToInterval(100);
}

ZTWaitGroup *ZT_CreateWaitGroup(ZTIntn size)
{
    (void)size;
    ZT_ENSURE_INIT();
    auto *g = static_cast<ZTWaitGroup *>(ZT_Calloc(1, sizeof(ZTWaitGroup)));
    if (!g) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    g->ml = ZT_NewLock();
    if (g->ml) {
        g->io_taken = ZT_NewCondVar(g->ml);
        g->io_complete = ZT_NewCondVar(g->ml);
        g->new_business = ZT_NewCondVar(g->ml);
        g->mw_manage = ZT_NewCondVar(g->ml);
    }
    if (!g->ml || !g->io_taken || !g->io_complete || !g->new_business || !g->mw_manage ||
        !allocTable(&g->waiter, _zt_mwTableSizes[0])) {
        freeGroup(g);
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    initLink(&g->io_ready);
    g->state = _zt_mw_running;
    ZTLockGuard hold(mw_lock);
    ZT_APPEND_LINK(&g->group_link, &mw_state.group_list);
    return g;
}

ZTStatus ZT_DestroyWaitGroup(ZTWaitGroup *group)
{
    ZT_ENSURE_INIT();
    ZTWaitGroup *g = resolveGroup(group, false);
    if (!g)
        return ZT_FAILURE;
    {
        ZTLockGuard hold(g->ml);
        if (g->state == _zt_mw_stopping || g->waiting_threads != 0 || g->waiter.count != 0 ||
            !listEmpty(&g->io_ready)) {
            ZT_SetError(ZT_INVALID_STATE_ERROR, 0);
            return ZT_FAILURE;
        }
        g->state = _zt_mw_stopped;
    }
    {
        ZTLockGuard hold(mw_lock);
        ZT_REMOVE_LINK(&g->group_link);
        if (mw_state.group == g)
            mw_state.group = nullptr;
    }
    freeGroup(g);
    return ZT_SUCCESS;
}

ZTStatus ZT_AddWaitFileDesc(ZTWaitGroup *group, ZTRecvWait *desc)
{
    ZT_ENSURE_INIT();
    ZTWaitGroup *g = resolveGroup(group, true);
    if (!g)
        return ZT_FAILURE;
    ZT_ASSERT(NULL != desc && NULL != desc->fd);

    ZTLockGuard hold(g->ml);
    // A descriptor finished but not yet handed out is still linked into
    // io_ready; registering it again would tear that list apart.
    if (desc->internal.next && desc->internal.next != &desc->internal && isReady(g, desc)) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return ZT_FAILURE;
    }
    desc->outcome = ZT_MW_PENDING;
    desc->bytesRecv = 0;
    if (g->state != _zt_mw_running) {
        desc->outcome = ZT_MW_INTERRUPT;
        ZT_SetError(ZT_INVALID_STATE_ERROR, 0);
        return ZT_FAILURE;
    }
    if (g->waiter.count == 0)
        g->last_poll = ZT_IntervalNow();
    for (;;) {
        Insert r = insertDesc(&g->waiter, desc, 0);
        if (r == Insert::ok)
            break;
        if (r == Insert::duplicate) {
            ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
            return ZT_FAILURE;
        }
        if (!growTable(g))
            return ZT_FAILURE;
    }
    initLink(&desc->internal);
    ZT_NotifyCondVar(g->new_business);
    return ZT_SUCCESS;
}

ZTRecvWait *ZT_WaitRecvReady(ZTWaitGroup *group)
{
    ZT_ENSURE_INIT();
    ZTWaitGroup *g = resolveGroup(group, true);
    if (!g)
        return nullptr;
    ZTRecvWait *taken = nullptr;

    ZT_Lock(g->ml);
    if (g->state != _zt_mw_running) {
        ZT_SetError(ZT_INVALID_STATE_ERROR, 0);
        maybeStopped(g);
        ZT_Unlock(g->ml);
        return nullptr;
    }
    g->waiting_threads++;
    bool take = true;
    while (listEmpty(&g->io_ready)) {
        if (!g->poller) {
            if (!pollLoop(g)) {
                take = false;
                break;
            }
            continue;
        }
        bool interrupted = false;
        while (g->poller && listEmpty(&g->io_ready) && g->state == _zt_mw_running) {
            if (ZT_WaitCondVar(g->io_complete, ZT_INTERVAL_NO_TIMEOUT) != ZT_SUCCESS) {
                interrupted = true;
                break;
            }
        }
        if (interrupted) {
            // The wake-up this thread may have taken belongs to another.
            if (!(g->poller && listEmpty(&g->io_ready)) && g->waiting_threads > 1)
                ZT_NotifyCondVar(g->io_complete);
            take = false;
            break;
        }
        if (g->state != _zt_mw_running) {
            ZT_SetError(ZT_INVALID_STATE_ERROR, 0);
            take = false;
            break;
        }
        if (!g->poller && !listEmpty(&g->io_ready) && g->waiting_threads > 1)
            ZT_NotifyCondVar(g->io_complete);
    }
    if (take && !listEmpty(&g->io_ready)) {
        taken = takeFirstReady(g);
        ZT_NotifyCondVar(g->io_taken);
    }
    g->waiting_threads--;
    // A poller sleeping for new descriptors may now be the only one left to
    // take what is ready.
    if (g->poller && pollerMayReturn(g))
        ZT_NotifyCondVar(g->new_business);
    maybeStopped(g);
    ZT_Unlock(g->ml);

    if (taken)
        deliver(taken);
    return taken;
}

ZTStatus ZT_CancelWaitFileDesc(ZTWaitGroup *group, ZTRecvWait *desc)
{
    ZT_ENSURE_INIT();
    ZTWaitGroup *g = resolveGroup(group, false);
    if (!g)
        return ZT_FAILURE;
    ZTLockGuard hold(g->ml);
    if (g->state != _zt_mw_running) {
        ZT_SetError(ZT_INVALID_STATE_ERROR, 0);
        return ZT_FAILURE;
    }
    ZTIntn slot = lookupSlot(&g->waiter, desc->fd);
    if (slot >= 0) {
        finishSlot(g, static_cast<ZTUintn>(slot), ZT_MW_INTERRUPT);
        return ZT_SUCCESS;
    }
    if (isReady(g, desc))
        return ZT_SUCCESS;
    ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
    return ZT_FAILURE;
}

ZTRecvWait *ZT_CancelWaitGroup(ZTWaitGroup *group)
{
    ZT_ENSURE_INIT();
    ZTWaitGroup *g = resolveGroup(group, false);
    if (!g)
        return nullptr;
    ZTLockGuard hold(g->ml);
    if (g->state != _zt_mw_stopped) {
        g->state = _zt_mw_stopping;
        if (g->waiting_threads == 0) {
            g->state = _zt_mw_stopped;
        } else {
            ZT_NotifyAllCondVar(g->new_business);
            ZT_NotifyAllCondVar(g->io_complete);
            // The group must be stopped before its descriptors can be
            // handed back, and the waiting threads leave promptly (the
            // poller within one poll interval), so an interrupt does not
            // end this wait: it is kept for the caller's next call.
            bool interrupted = false;
            while (g->state != _zt_mw_stopped)
                if (ZT_WaitCondVar(g->mw_manage, ZT_INTERVAL_NO_TIMEOUT) != ZT_SUCCESS)
                    interrupted = true;
            if (interrupted)
                ZT_Interrupt(ZT_GetCurrentThread());
        }
    }
    for (ZTUintn s = 0; g->waiter.count > 0 && s < g->waiter.length; s++)
        if (g->waiter.recv_wait[s])
            finishSlot(g, s, ZT_MW_INTERRUPT);
    if (listEmpty(&g->io_ready)) {
        ZT_SetError(ZT_GROUP_EMPTY_ERROR, 0);
        return nullptr;
    }
    return takeFirstReady(g);
}

// --- enumeration -----------------------------------------------------------------------

ZTMWaitEnumerator *ZT_CreateMWaitEnumerator(ZTWaitGroup *group)
{
    ZT_ENSURE_INIT();
    auto *e = static_cast<ZTMWaitEnumerator *>(ZT_Calloc(1, sizeof(ZTMWaitEnumerator)));
    if (!e) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    e->group = group;
    e->seal = _ZT_ENUM_SEALED;
    return e;
}

ZTRecvWait *ZT_EnumerateWaitGroup(ZTMWaitEnumerator *enumerator, const ZTRecvWait *previous)
{
    ZT_ENSURE_INIT();
    if (!enumerator || enumerator->seal != _ZT_ENUM_SEALED) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return nullptr;
    }
    bool restart = previous == nullptr;
    if (previous && enumerator->thread != ZT_GetCurrentThread()) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return nullptr;
    }
    if (restart) {
        ZTWaitGroup *g = enumerator->group;
        if (!g) {
            ZTLockGuard hold(mw_lock);
            g = mw_state.group;
        }
        if (!g) {
            ZT_SetError(ZT_GROUP_EMPTY_ERROR, 0);
            return nullptr;
        }
        enumerator->current = g;
        enumerator->thread = ZT_GetCurrentThread();
    }
    ZTWaitGroup *g = enumerator->current;
    if (!g) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return nullptr;
    }
    ZTLockGuard hold(g->ml);
    if (restart || enumerator->p_timestamp != g->p_timestamp) {
        enumerator->p_timestamp = g->p_timestamp;
        enumerator->waiter = 0;
        enumerator->index = 0;
    }
    while (enumerator->index < g->waiter.length) {
        ZTRecvWait *desc = g->waiter.recv_wait[enumerator->waiter];
        enumerator->waiter++;
        enumerator->index++;
        if (desc)
            return desc;
    }
    return nullptr;
}

ZTStatus ZT_DestroyMWaitEnumerator(ZTMWaitEnumerator *enumerator)
{
    ZT_ENSURE_INIT();
    if (!enumerator || enumerator->seal != _ZT_ENUM_SEALED) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return ZT_FAILURE;
    }
    enumerator->seal = _ZT_ENUM_UNSEALED;
    ZT_Free(enumerator);
    return ZT_SUCCESS;
}
