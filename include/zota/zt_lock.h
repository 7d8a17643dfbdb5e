/* Locks and condition variables.
 *
 * ZTLock is a non-recursive mutual-exclusion lock. A ZTCondVar is bound for
 * life to one lock. Notifies made while the lock is held are recorded and
 * delivered, longest waiter first, when the lock is released. */
#ifndef ZOTA_ZT_LOCK_H
#define ZOTA_ZT_LOCK_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

/* A new, free lock; null when memory runs out. */
ZT_EXTERN(ZTLock *) ZT_NewLock(void);
/* The lock must not be held. */
ZT_EXTERN(void) ZT_DestroyLock(ZTLock *lock);
/* Acquires the lock, waiting without limit. Not re-entrant. */
ZT_EXTERN(void) ZT_Lock(ZTLock *lock);
/* Releases the lock and delivers the notifies recorded while it was held.
 * ZT_FAILURE when the caller does not hold it. */
ZT_EXTERN(ZTStatus) ZT_Unlock(ZTLock *lock);
/* Acquires the lock, waiting if needed; always ZT_TRUE. */
ZT_EXTERN(ZTBool) ZT_TestAndLock(ZTLock *lock);

/* A condition variable bound to lock; null with ZT_OUT_OF_MEMORY_ERROR or
 * ZT_INSUFFICIENT_RESOURCES_ERROR. */
ZT_EXTERN(ZTCondVar *) ZT_NewCondVar(ZTLock *lock);
/* No thread may be waiting on it. */
ZT_EXTERN(void) ZT_DestroyCondVar(ZTCondVar *cvar);
/* Waits, with the lock held, until notified or until timeout ticks pass;
 * ZT_SUCCESS either way (re-test the condition). Fails with
 * ZT_PENDING_INTERRUPT_ERROR when interrupted; the lock is held again on
 * return in every case but a caller that did not hold it. */
ZT_EXTERN(ZTStatus) ZT_WaitCondVar(ZTCondVar *cvar, ZTIntervalTime timeout);
/* Wakes the longest waiter when the lock is released. */
ZT_EXTERN(ZTStatus) ZT_NotifyCondVar(ZTCondVar *cvar);
/* Wakes every thread waiting when the lock is released. */
ZT_EXTERN(ZTStatus) ZT_NotifyAllCondVar(ZTCondVar *cvar);

/* Private calls kept for compatibility. */
ZT_EXTERN(ZTStatus) ZTP_TryLock(ZTLock *lock);

/* Naked condition variables: not bound to a lock. ZTP_NakedWait takes the
 * lock the caller holds; ZTP_NakedNotify and ZTP_NakedBroadcast wake the
 * longest waiter or every waiter. */
ZT_EXTERN(ZTCondVar *) ZTP_NewNakedCondVar(void);
ZT_EXTERN(void) ZTP_DestroyNakedCondVar(ZTCondVar *cvar);
ZT_EXTERN(ZTStatus) ZTP_NakedWait(ZTCondVar *cvar, ZTLock *lock, ZTIntervalTime timeout);
ZT_EXTERN(ZTStatus) ZTP_NakedNotify(ZTCondVar *cvar);
ZT_EXTERN(ZTStatus) ZTP_NakedBroadcast(ZTCondVar *cvar);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_LOCK_H */
