// The platform's readiness wait: poll(2) over any number of native handles.
#ifndef ZOTA_PLATFORM_POLL_H
#define ZOTA_PLATFORM_POLL_H

#include <zota.h>

// One native handle to wait on; laid out as the C library's pollfd, so an
// array of them goes to the kernel unchanged. A negative handle is ignored.
struct ZTMDPollFd {
    int fd;
    short events;
    short revents;
};

// Event bits of ZTMDPollFd, the C library's own values (checked in
// platform/poll.cpp).
enum : short {
    ZT_MD_POLLIN = 0x001,    // readable, or a connection to accept
    ZT_MD_POLLPRI = 0x002,   // urgent data
    ZT_MD_POLLOUT = 0x004,   // writable, or a connect finished
    ZT_MD_POLLERR = 0x008,   // pending error (always reported)
    ZT_MD_POLLHUP = 0x010,   // hung up (always reported)
    ZT_MD_POLLNVAL = 0x020,  // not an open handle (always reported)
};

// What a handle reported through revents means for a caller that wants to
// read or to write. An error or a hang-up makes both ready: the next call
// returns at once and tells what happened.
constexpr short ZT_MD_READ_READY = ZT_MD_POLLIN | ZT_MD_POLLHUP | ZT_MD_POLLERR;
constexpr short ZT_MD_WRITE_READY = ZT_MD_POLLOUT | ZT_MD_POLLHUP | ZT_MD_POLLERR;

enum : ZTInt32 {
    ZT_MD_POLL_EINTR = -2,  // a signal ended the wait early; wait again
};

// Waits until a handle of fds[0 .. n) reports an event or timeoutUs
// microseconds pass (-1: no limit, 0: just look). The number of handles with
// events, 0 on time-out, ZT_MD_POLL_EINTR, or -1 with the error set through
// the select table.
ZTInt32 _ZT_MD_Poll(ZTMDPollFd *fds, ZTInt32 n, ZTInt64 timeoutUs);

// Sets the error of a handle that poll found closed (ZT_BAD_DESCRIPTOR_ERROR
// through the select table).
void _ZT_MD_SetPollNvalError(void);

#endif  // ZOTA_PLATFORM_POLL_H
