// The readiness wait on poll(2): no limit on the number or the value of the
// handles, unlike select's fixed sets.
#include <errno.h>
#include <poll.h>
#include <time.h>

#include "platform/poll.h"

static_assert(sizeof(ZTMDPollFd) == sizeof(struct pollfd), "ZTMDPollFd is a pollfd");
static_assert(offsetof(ZTMDPollFd, fd) == offsetof(struct pollfd, fd), "pollfd.fd");
static_assert(offsetof(ZTMDPollFd, events) == offsetof(struct pollfd, events), "pollfd.events");
static_assert(offsetof(ZTMDPollFd, revents) == offsetof(struct pollfd, revents),
              "pollfd.revents");
static_assert(ZT_MD_POLLIN == POLLIN && ZT_MD_POLLPRI == POLLPRI && ZT_MD_POLLOUT == POLLOUT &&
                  ZT_MD_POLLERR == POLLERR && ZT_MD_POLLHUP == POLLHUP &&
                  ZT_MD_POLLNVAL == POLLNVAL,
              "the poll bits are the C library's");

ZTInt32 _ZT_MD_Poll(ZTMDPollFd *fds, ZTInt32 n, ZTInt64 timeoutUs)
{
    // ppoll takes the time-out to the microsecond (poll only to the
    // millisecond, which would round short waits to nothing or to a
    // millisecond too long).
    struct timespec ts;
    struct timespec *limit = nullptr;
    if (timeoutUs >= 0) {
        ts.tv_sec = static_cast<time_t>(timeoutUs / 1000000);
        ts.tv_nsec = static_cast<long>(timeoutUs % 1000000) * 1000;
        limit = &ts;
    }
    int rv = ppoll(reinterpret_cast<struct pollfd *>(fds), static_cast<nfds_t>(n), limit, nullptr);
    if (rv >= 0)
        return rv;
    if (errno == EINTR)
        return ZT_MD_POLL_EINTR;
    _MD_os2_map_select_error(errno);
    return -1;
}

void _ZT_MD_SetPollNvalError(void) { _MD_os2_map_select_error(EBADF); }
