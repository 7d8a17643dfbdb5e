// The main event queue's notification descriptor: an eventfd that stands in
// for the window message a windowing system's message loop would deliver.
// A thread that waits in poll for its other descriptors waits on this one
// too and handles the main queue's events when it becomes readable. These
// are the only system calls the data-structure library makes.
#include "event_notify.h"

#include <errno.h>
#include <stdint.h>
#include <sys/eventfd.h>
#include <unistd.h>

int _ZL_NewEventNotifier(void) { return eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

int _ZL_SignalEventNotifier(int fd)
{
    // The counter only saturates after 2^64 - 2 unread signals, so the write
    // fails only on a broken descriptor.
    uint64_t one = 1;
    ssize_t n;
    do {
        n = write(fd, &one, sizeof(one));
    } while (n < 0 && errno == EINTR);
    return n == sizeof(one) ? 0 : (n < 0 ? errno : EIO);
}

void _ZL_DrainEventNotifier(int fd)
{
    // One read resets the counter; EAGAIN means there was nothing to drain.
    uint64_t count;
    ssize_t n;
    do {
        n = read(fd, &count, sizeof(count));
    } while (n < 0 && errno == EINTR);
}

void _ZL_CloseEventNotifier(int fd) { close(fd); }
