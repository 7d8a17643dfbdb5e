/* Signal events: signals delivered as a descriptor to poll and take from
 * (an extension).
 *
 * While an event watches a signal, the runtime's handler is installed for
 * it (with SA_RESTART, so the program's own blocking calls are not cut
 * short); whichever thread the kernel delivers the signal to, the handler
 * queues it on the event. No thread's signal mask is changed: a signal that
 * is blocked in every thread (as a program waiting for it with sigwait
 * blocks it) never reaches the event. The only threads the runtime starts
 * by itself are the notifier threads of alarms (ZT_CreateAlarm, one each);
 * like every thread, they start with the mask of the thread that creates
 * them.
 *
 * Several events may watch the same signal (up to 8 at once): each of them
 * receives every arrival. Programs started with ZT_CreateProcess begin with
 * the default action for the watched signals; a child made by fork without
 * exec sees them as it would have without the events. */
#ifndef ZOTA_ZT_SIGNAL_H
#define ZOTA_ZT_SIGNAL_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

/* Extension. A descriptor that ZT_Poll reports readable (ZT_POLL_READ)
 * while one of signals[0 .. count) has arrived and not been taken. A number
 * named twice is watched once. Null on failure: ZT_INVALID_ARGUMENT_ERROR
 * for an empty list or a number that cannot be watched (outside 1 to 64,
 * SIGKILL and SIGSTOP, the fault signals SIGSEGV, SIGBUS, SIGFPE and SIGILL,
 * the C library's reserved real-time signals and the runtime's own thread
 * suspension signal, SIGRTMIN + 3), ZT_INSUFFICIENT_RESOURCES_ERROR when a
 * signal already has 8 events; nothing changes then. ZT_Close ends the
 * event: each signal no other event watches goes back to what the program
 * had for it before the first event (unless the program has set something
 * else meanwhile), and arrivals not yet taken are dropped. */
ZT_EXTERN(ZTFileDesc *) ZT_NewSignalEvent(const ZTInt32 *signals, ZTIntn count);

/* Extension. Takes the next arrival and returns its signal number, waiting
 * up to timeout for one. Arrivals come out in the order the handler saw
 * them, each once; none is lost while the event exists. The kernel merges a
 * standard signal (below SIGRTMIN) sent again while it is still pending into
 * one arrival; real-time signals queue. Past 65536 untaken arrivals
 * (fewer where the system limits pipe sizes) an event counts further ones
 * per signal instead of queueing them, so none is lost but those come out
 * after the queued ones. -1 on failure:
 * ZT_IO_TIMEOUT_ERROR when nothing arrived in time, ZT_PENDING_INTERRUPT_ERROR
 * when the thread was interrupted (ZT_Interrupt), ZT_BAD_DESCRIPTOR_ERROR
 * when event is not a signal event. Any number of threads may take from
 * one event. */
ZT_EXTERN(ZTInt32) ZT_TakeSignal(ZTFileDesc *event, ZTIntervalTime timeout);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_SIGNAL_H */
