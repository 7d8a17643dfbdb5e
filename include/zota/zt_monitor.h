/* Re-entrant monitors, cached monitors keyed by address, and counting
 * semaphores. */
#ifndef ZOTA_ZT_MONITOR_H
#define ZOTA_ZT_MONITOR_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

/* A monitor: a re-entrant lock with one condition variable. The calling
 * thread must be one the runtime knows (created, primordial or attached).
 * Null on failure (ZT_OUT_OF_MEMORY_ERROR or
 * ZT_INSUFFICIENT_RESOURCES_ERROR). */
ZT_EXTERN(ZTMonitor *) ZT_NewMonitor(void);
/* The same, remembering name (not copied). */
ZT_EXTERN(ZTMonitor *) ZT_NewNamedMonitor(const char *name);
/* Nobody may be inside or waiting. */
ZT_EXTERN(void) ZT_DestroyMonitor(ZTMonitor *mon);
/* Enters the monitor, waiting as long as it takes; re-entrant. */
ZT_EXTERN(void) ZT_EnterMonitor(ZTMonitor *mon);
/* Enters the monitor (waiting if need be); always ZT_TRUE. */
ZT_EXTERN(ZTBool) ZT_TestAndEnterMonitor(ZTMonitor *mon);
/* Leaves one level; ZT_FAILURE (no error code) when the caller is not
 * inside. */
ZT_EXTERN(ZTStatus) ZT_ExitMonitor(ZTMonitor *mon);
/* The caller's entry count, 0 when it is not inside. */
ZT_EXTERN(ZTIntn) ZT_GetMonitorEntryCount(ZTMonitor *mon);
/* Releases the monitor completely, waits until notified or ticks pass, and
 * enters it again at the same depth; ZT_SUCCESS either way. Fails with
 * ZT_PENDING_INTERRUPT_ERROR when interrupted, and without an error code
 * when the caller is not inside. */
ZT_EXTERN(ZTStatus) ZT_Wait(ZTMonitor *mon, ZTIntervalTime ticks);
/* Wake the longest waiter, or every waiter, once the caller leaves or waits;
 * ZT_FAILURE when the caller is not inside. */
ZT_EXTERN(ZTStatus) ZT_Notify(ZTMonitor *mon);
ZT_EXTERN(ZTStatus) ZT_NotifyAll(ZTMonitor *mon);

/* Cached monitors: a monitor for any address, made on first entry and given
 * back when the last thread that entered it leaves. ZT_CEnterMonitor returns
 * the address's monitor, entered, or null when the cache cannot grow
 * (ZT_OUT_OF_MEMORY_ERROR). The other calls fail with ZT_FAILURE for an
 * address nobody has entered; exit, wait and notify also fail for a caller
 * that is not inside. */
ZT_EXTERN(ZTMonitor *) ZT_CEnterMonitor(void *address);
ZT_EXTERN(ZTStatus) ZT_CExitMonitor(void *address);
ZT_EXTERN(ZTStatus) ZT_CWait(void *address, ZTIntervalTime ticks);
ZT_EXTERN(ZTStatus) ZT_CNotify(void *address);
ZT_EXTERN(ZTStatus) ZT_CNotifyAll(void *address);

/* Counting semaphores. Null on failure. */
ZT_EXTERN(ZTSemaphore *) ZT_NewSem(ZTUintn value);
/* No thread may be waiting. */
ZT_EXTERN(void) ZT_DestroySem(ZTSemaphore *sem);
/* Waits until the count is above 0 and takes one; fails with
 * ZT_PENDING_INTERRUPT_ERROR, the count untouched, when interrupted. */
ZT_EXTERN(ZTStatus) ZT_WaitSem(ZTSemaphore *sem);
/* Adds one and wakes a waiter, if any. */
ZT_EXTERN(void) ZT_PostSem(ZTSemaphore *sem);
/* The current count. */
ZT_EXTERN(ZTUintn) ZT_GetValueSem(ZTSemaphore *sem);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_MONITOR_H */
