// The platform side of signal events: a handler that queues every arrival
// of a watched signal on the pipe of each event watching it.
#ifndef ZOTA_PLATFORM_SIGEVENT_H
#define ZOTA_PLATFORM_SIGEVENT_H

#include <zota.h>

// One past the highest signal number.
constexpr int ZT_MD_SIGNAL_LIMIT = 65;
// The most events that may watch one signal at the same time.
constexpr int ZT_MD_SIGNAL_WATCHERS = 8;

// One event's watch: its pipe and, for each signal it watches, its place
// among that signal's watchers.
struct ZTMDSignalWatch {
    ZTInt32 readFd;   // readable while an arrival is queued
    ZTInt32 writeFd;  // the handler writes each arrival's number here
    ZTInt32 pid;      // the process that made the watch
    ZTIntn count;
    struct {
        ZTUint8 signal;
        ZTUint8 slot;
    } watched[ZT_MD_SIGNAL_LIMIT];
};

// Starts watching signals[0 .. count): makes the pipe and installs the
// handler for each signal no other event watches, keeping what the program
// had for it. A signal named twice is watched once. 0, or -1 with the error
// set (ZT_INVALID_ARGUMENT_ERROR for a number that cannot be watched,
// ZT_INSUFFICIENT_RESOURCES_ERROR when a signal has all its watchers) and
// nothing changed.
ZTInt32 _ZT_MD_WatchSignals(ZTMDSignalWatch *w, const ZTInt32 *signals, ZTIntn count);

// Ends the watch: gives each signal that no other event watches back to
// what the program had for it, waits until no handler still uses the pipe,
// and closes the write end. The read end stays open for the caller.
void _ZT_MD_UnwatchSignals(ZTMDSignalWatch *w);

// The next arrival: its signal number, 0 when none is waiting, or -1 with
// the error set.
ZTInt32 _ZT_MD_TakeArrivedSignal(ZTMDSignalWatch *w);

// True when arrivals that found the pipe full are waiting, so the event is
// ready though its pipe may be empty.
bool _ZT_MD_SignalsOverflowed(const ZTMDSignalWatch *w);

// The real-time signal that suspends threads (signal.cpp).
int _ZT_MD_SuspendSignal(void);

#endif  // ZOTA_PLATFORM_SIGEVENT_H
