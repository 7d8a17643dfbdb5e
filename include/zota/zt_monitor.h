/* Re-entrant monitors, cached monitors keyed by address, and counting
 * semaphores. */
#ifndef ZOTA_ZT_MONITOR_H
#define ZOTA_ZT_MONITOR_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

/* A monitor: a re-entrant lock with one condition variable. Null on failure. */
ZT_EXTERN(ZTMonitor *) ZT_NewMonitor(void);
/* The same, remembering name (not copied). */
ZT_EXTERN(ZTMonitor *) ZT_NewNamedMonitor(const char *name);
ZT_EXTERN(void) ZT_DestroyMonitor(ZTMonitor *mon);
/* Enters the monitor, waiting as long as it takes; re-entrant. */
ZT_EXTERN(void) ZT_EnterMonitor(ZTMonitor *mon);
/* Enters the monitor (waiting if need be); always ZT_TRUE. */
ZT_EXTERN(ZTBool) ZT_TestAndEnterMonitor(ZTMonitor *mon);
/* Leaves one level; ZT_FAILURE when the caller has not entered it. */
ZT_EXTERN(ZTStatus) ZT_ExitMonitor(ZTMonitor *mon);
/* The caller's entry count, 0 when it is not the owner. */
ZT_EXTERN(ZTIntn) ZT_GetMonitorEntryCount(ZTMonitor *mon);
/* Releases the monitor completely, waits until notified or ticks pass, and
 * enters it again at the same depth. Fails with ZT_PENDING_INTERRUPT_ERROR
 * when interrupted. */
ZT_EXTERN(ZTStatus) ZT_Wait(ZTMonitor *mon, ZTIntervalTime ticks);
ZT_EXTERN(ZTStatus) ZT_Notify(ZTMonitor *mon);
ZT_EXTERN(ZTStatus) ZT_NotifyAll(ZTMonitor *mon);

/* Cached monitors: a monitor per address, made on first entry. */
ZT_EXTERN(ZTMonitor *) ZT_CEnterMonitor(void *address);
ZT_EXTERN(ZTStatus) ZT_CExitMonitor(void *address);
ZT_EXTERN(ZTStatus) ZT_CWait(void *address, ZTIntervalTime ticks);
ZT_EXTERN(ZTStatus) ZT_CNotify(void *address);
ZT_EXTERN(ZTStatus) ZT_CNotifyAll(void *address);

/* Counting semaphores. */
ZT_EXTERN(ZTSemaphore *) ZT_NewSem(ZTUintn value);
ZT_EXTERN(void) ZT_DestroySem(ZTSemaphore *sem);
/* Waits until the count is above 0 and takes one; fails with
 * ZT_PENDING_INTERRUPT_ERROR when interrupted. */
ZT_EXTERN(ZTStatus) ZT_WaitSem(ZTSemaphore *sem);
ZT_EXTERN(void) ZT_PostSem(ZTSemaphore *sem);
ZT_EXTERN(ZTUintn) ZT_GetValueSem(ZTSemaphore *sem);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_MONITOR_H */
