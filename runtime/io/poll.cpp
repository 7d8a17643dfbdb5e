// ZT_Poll, the obsolete ZT_Select and its descriptor sets.
//
// A poll first asks every descriptor's top layer (its poll slot) what to
// wait for: a layer holding buffered data reports readiness at once, and a
// layer may turn a request into a wait for another platform condition (one
// that must write before it can read asks for writable). Only when no layer
// is ready does the poll wait, once, on all the bottom sockets together.
#include <string.h>

#include <atomic>

#include "core/runtime.h"
#include "io/socket_internal.h"
#include "threads/thread_internal.h"

namespace {

// Marks kept in out_flags while a poll is under way: which platform
// condition answers which request, and whether the element has an entry in
// the native wait list.
enum : ZTInt16 {
    kReadSysRead = 0x01,
    kReadSysWrite = 0x02,
    kWriteSysRead = 0x04,
    kWriteSysWrite = 0x08,
    kWaited = 0x40,
};

// Native entries kept on the stack; a larger poll allocates its list.
constexpr ZTIntn kLocalEntries = 64;

std::atomic<int> selectWarned;

bool isOpenSocket(ZTFileDesc *fd, int wakeFd, ZTInt32 *osfd)
{
    // A closed record has the failing table and sits in the cache, linked
    // through `higher`: it must not be walked as a stack.
    if (fd->methods == &_zt_faulty_methods)
        return false;
    ZTFileDesc *bottom = ZT_GetIdentitiesLayer(fd, ZT_ZOTA_IO_LAYER);
    if (!bottom || !bottom->secret || bottom->secret->state != _ZT_FILEDESC_OPEN)
        return false;
    *osfd = bottom->secret->md.osfd;
    // The calling thread's wake descriptor can only carry a socket's number
    // if that socket was closed behind the runtime's back.
    return *osfd >= 0 && *osfd != wakeFd;
}

// The caller's flags from what the platform reported for one element.
ZTInt16 outcome(ZTInt16 marks, ZTInt16 in_flags, short revents)
{
    if (revents & ZT_MD_POLLNVAL)
        return ZT_POLL_NVAL;
    const bool readable = revents & ZT_MD_READ_READY;
    const bool writable = revents & ZT_MD_WRITE_READY;
    ZTInt16 out = 0;
    if (((marks & kReadSysRead) && readable) || ((marks & kReadSysWrite) && writable))
        out |= ZT_POLL_READ;
    if (((marks & kWriteSysRead) && readable) || ((marks & kWriteSysWrite) && writable))
        out |= ZT_POLL_WRITE;
    // A pending error is the exceptional condition a refused connect shows.
    if ((in_flags & ZT_POLL_EXCEPT) && (revents & (ZT_MD_POLLPRI | ZT_MD_POLLERR)))
        out |= ZT_POLL_EXCEPT;
    return out;
}

void markReady(ZTPollDesc *pds, ZTIntn i, ZTInt32 *ready, ZTInt16 flags)
{
    // The first ready element clears the marks left on the earlier ones.
    if (*ready == 0)
        for (ZTIntn j = 0; j < i; j++)
            pds[j].out_flags = 0;
    pds[i].out_flags = flags;
    ++*ready;
}

}  // namespace

ZTInt32 ZT_Poll(ZTPollDesc *pds, ZTIntn npds, ZTIntervalTime timeout)
{
    ZT_ENSURE_INIT();
    if (_ZT_TakePendingInterrupt(_ZT_MD_CURRENT_THREAD()))
        return -1;
    if (npds < 0) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return -1;
    }
    if (npds == 0)
        return ZT_Sleep(timeout) == ZT_SUCCESS ? 0 : -1;

    ZTMDPollFd local[kLocalEntries + 1];
    ZTMDPollFd *fds = local;
    if (npds > kLocalEntries) {
        fds = static_cast<ZTMDPollFd *>(
            ZT_Malloc(static_cast<ZTUint32>((npds + 1) * sizeof(ZTMDPollFd))));
        if (!fds) {
            ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
            return -1;
        }
    }
    const int wakeFd = _ZT_OwnWakeFd();

    ZTInt32 ready = 0;
    ZTInt32 nfds = 0;
    for (ZTIntn i = 0; i < npds; i++) {
        ZTPollDesc *pd = &pds[i];
        if (!pd->fd || !pd->in_flags) {
            pd->out_flags = 0;
            continue;
        }
        ZTInt32 osfd = -1;
        if (!isOpenSocket(pd->fd, wakeFd, &osfd)) {
            markReady(pds, i, &ready, ZT_POLL_NVAL);
            continue;
        }
        ZTFileDesc *fd = pd->fd;
        ZTInt16 r = 0, w = 0, R = 0, W = 0;
        if (pd->in_flags & ZT_POLL_READ)
            R = fd->methods->poll(fd, static_cast<ZTInt16>(pd->in_flags & ~ZT_POLL_WRITE), &r);
        if (pd->in_flags & ZT_POLL_WRITE)
            W = fd->methods->poll(fd, static_cast<ZTInt16>(pd->in_flags & ~ZT_POLL_READ), &w);
        if ((R & r) || (W & w)) {
            markReady(pds, i, &ready, static_cast<ZTInt16>(r | w));
            continue;
        }
        pd->out_flags = 0;
        if (ready)
            continue;  // nothing will wait: no native entry needed
        ZTInt16 marks = kWaited;
        short events = 0;
        if (R & ZT_POLL_READ) {
            marks |= kReadSysRead;
            events |= ZT_MD_POLLIN;
        }
        if (R & ZT_POLL_WRITE) {
            marks |= kReadSysWrite;
            events |= ZT_MD_POLLOUT;
        }
        if (W & ZT_POLL_READ) {
            marks |= kWriteSysRead;
            events |= ZT_MD_POLLIN;
        }
        if (W & ZT_POLL_WRITE) {
            marks |= kWriteSysWrite;
            events |= ZT_MD_POLLOUT;
        }
        if (pd->in_flags & ZT_POLL_EXCEPT)
            events |= ZT_MD_POLLPRI;
        fds[nfds].fd = osfd;
        fds[nfds].events = events;
        fds[nfds].revents = 0;
        nfds++;
        pd->out_flags = marks;
    }

    ZTInt32 result = ready;
    if (ready == 0) {
        ZTInt32 got = _ZT_PollWait(fds, nfds, timeout);
        result = got < 0 ? -1 : 0;
        ZTInt32 k = 0;
        for (ZTIntn i = 0; i < npds; i++) {
            ZTPollDesc *pd = &pds[i];
            if (got <= 0 || !(pd->out_flags & kWaited)) {
                pd->out_flags = 0;
                continue;
            }
            pd->out_flags = outcome(pd->out_flags, pd->in_flags, fds[k++].revents);
            if (pd->out_flags)
                result++;
        }
    }
    if (fds != local)
        ZT_Free(fds);
    return result;
}

// --- the obsolete select ----------------------------------------------------------------

ZTInt32 ZT_Select(ZTIntn unused, ZT_fd_set *readfds, ZT_fd_set *writefds, ZT_fd_set *exceptfds,
                  ZTIntervalTime timeout)
{
    (void)unused;
    ZT_ENSURE_INIT();
    if (selectWarned.exchange(1, std::memory_order_acq_rel) == 0)
        _ZT_Obsolete("ZT_Select()", "ZT_Poll()");

    ZT_fd_set *const sets[3] = {readfds, writefds, exceptfds};
    const ZTInt16 flags[3] = {ZT_POLL_READ, ZT_POLL_WRITE, ZT_POLL_EXCEPT};
    ZTUint32 total = 0;
    bool empty = true;
    for (ZT_fd_set *set : sets) {
        if (!set)
            continue;
        if (set->hsize + set->nsize != 0)
            empty = false;
        total += set->hsize < ZT_MAX_SELECT_DESC ? set->hsize : ZT_MAX_SELECT_DESC;
    }
    if (empty)
        return ZT_Sleep(timeout) == ZT_SUCCESS ? 0 : -1;

    // One element per distinct descriptor, asking for the union of the sets
    // it is in. The native halves take no part.
    auto *list = static_cast<ZTPollDesc *>(ZT_Calloc(total ? total : 1, sizeof(ZTPollDesc)));
    if (!list) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return -1;
    }
    ZTIntn n = 0;
    for (int s = 0; s < 3; s++) {
        ZT_fd_set *set = sets[s];
        if (!set)
            continue;
        for (ZTUint32 j = 0; j < set->hsize && j < ZT_MAX_SELECT_DESC; j++) {
            ZTIntn k = 0;
            while (k < n && list[k].fd != set->harray[j])
                k++;
            if (k == n)
                list[n++].fd = set->harray[j];
            list[k].in_flags = static_cast<ZTInt16>(list[k].in_flags | flags[s]);
        }
    }

    ZTInt32 rv = ZT_Poll(list, n, timeout);
    if (rv > 0) {
        for (ZT_fd_set *set : sets)
            if (set)
                set->hsize = set->nsize = 0;
        for (ZTIntn k = n - 1; k >= 0; k--) {
            if (list[k].out_flags & ZT_POLL_NVAL) {
                ZT_SetError(ZT_BAD_DESCRIPTOR_ERROR, 0);
                rv = -1;
                break;
            }
            for (int s = 0; s < 3; s++)
                if (sets[s] && (list[k].out_flags & flags[s]))
                    sets[s]->harray[sets[s]->hsize++] = list[k].fd;
        }
    }
    ZT_Free(list);
    return rv;
}

void ZT_FD_ZERO(ZT_fd_set *set) { memset(set, 0, sizeof *set); }

void ZT_FD_SET(ZTFileDesc *fd, ZT_fd_set *set)
{
    ZT_ASSERT(set->hsize < ZT_MAX_SELECT_DESC);
    if (set->hsize < ZT_MAX_SELECT_DESC)
        set->harray[set->hsize++] = fd;
}

void ZT_FD_CLR(ZTFileDesc *fd, ZT_fd_set *set)
{
    for (ZTUint32 i = 0; i < set->hsize; i++) {
        if (set->harray[i] == fd) {
            memmove(&set->harray[i], &set->harray[i + 1],
                    (set->hsize - i - 1) * sizeof set->harray[0]);
            set->hsize--;
            return;
        }
    }
}

ZTInt32 ZT_FD_ISSET(ZTFileDesc *fd, ZT_fd_set *set)
{
    for (ZTUint32 i = 0; i < set->hsize; i++)
        if (set->harray[i] == fd)
            return 1;
    return 0;
}

void ZT_FD_NSET(ZTInt32 osfd, ZT_fd_set *set)
{
    ZT_ASSERT(set->nsize < ZT_MAX_SELECT_DESC);
    if (set->nsize < ZT_MAX_SELECT_DESC)
        set->narray[set->nsize++] = osfd;
}

void ZT_FD_NCLR(ZTInt32 osfd, ZT_fd_set *set)
{
    for (ZTUint32 i = 0; i < set->nsize; i++) {
        if (set->narray[i] == osfd) {
            memmove(&set->narray[i], &set->narray[i + 1],
                    (set->nsize - i - 1) * sizeof set->narray[0]);
            set->nsize--;
            return;
        }
    }
}

ZTInt32 ZT_FD_NISSET(ZTInt32 osfd, ZT_fd_set *set)
{
    for (ZTUint32 i = 0; i < set->nsize; i++)
        if (set->narray[i] == osfd)
            return 1;
    return 0;
}
