/* Atomic operations, the atomic stack, ordered locks and alarms. */
#ifndef ZOTA_ZT_ATOMIC_H
#define ZOTA_ZT_ATOMIC_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

/* Atomic arithmetic on 32-bit words, safe from any thread. Arithmetic wraps
 * (0x7FFFFFFF + 1 is -2147483648). */
/* Adds 1 and returns the new value. */
ZT_EXTERN(ZTInt32) ZT_AtomicIncrement(ZTInt32 *val);
/* Subtracts 1 and returns the new value. */
ZT_EXTERN(ZTInt32) ZT_AtomicDecrement(ZTInt32 *val);
/* Adds delta and returns the new value. */
ZT_EXTERN(ZTInt32) ZT_AtomicAdd(ZTInt32 *ptr, ZTInt32 delta);
/* Stores newval and returns the previous value. */
ZT_EXTERN(ZTInt32) ZT_AtomicSet(ZTInt32 *val, ZTInt32 newval);

/* ------------------------------------------------------------------------
 * Atomic stack: a last-in first-out list of caller-owned elements. The
 * caller's element record begins with a ZTStackElem, whose next field is the
 * link; the stack never allocates or frees elements. */
typedef struct ZTStackElem {
    struct ZTStackElem *next;
} ZTStackElem;

typedef struct ZTStack ZTStack;

/* An empty stack; stack_name (may be null) is copied. Null when memory runs
 * out. */
ZT_EXTERN(ZTStack *) ZT_CreateStack(const char *stack_name);
/* Pushes elem on top of the stack. */
ZT_EXTERN(void) ZT_StackPush(ZTStack *stack, ZTStackElem *elem);
/* Removes and returns the top element (its next cleared), or null when the
 * stack is empty. */
ZT_EXTERN(ZTStackElem *) ZT_StackPop(ZTStack *stack);
/* Frees an empty stack. A stack that still holds elements is left alone and
 * the call fails with ZT_INVALID_STATE_ERROR. */
ZT_EXTERN(ZTStatus) ZT_DestroyStack(ZTStack *stack);

/* ------------------------------------------------------------------------
 * Ordered locks are not provided: every call fails with
 * ZT_NOT_IMPLEMENTED_ERROR (creation returns null, unlock ZT_FAILURE). */
typedef struct ZTOrderedLock ZTOrderedLock;

ZT_EXTERN(ZTOrderedLock *) ZT_CreateOrderedLock(ZTInt32 order, const char *name);
ZT_EXTERN(void) ZT_DestroyOrderedLock(ZTOrderedLock *lock);
ZT_EXTERN(void) ZT_LockOrderedLock(ZTOrderedLock *lock);
ZT_EXTERN(ZTStatus) ZT_UnlockOrderedLock(ZTOrderedLock *lock);

/* ------------------------------------------------------------------------
 * Alarms: an alarm object owns a notifier thread that calls functions
 * periodically, rate times per period ticks. */
typedef struct ZTAlarm ZTAlarm;
typedef struct ZTAlarmID ZTAlarmID;

/* Called on the notifier thread as function(id, clientData, late), where
 * late is the number of ticks the call is late minus one, as an unsigned
 * 32-bit value (0xFFFFFFFF when exactly on time). Returns ZT_TRUE to be
 * called again, ZT_FALSE to end the ID (the notifier frees it). */
typedef ZTBool (*ZTPeriodicAlarmFn)(ZTAlarmID *id, void *clientData, ZTUint32 late);

/* An alarm object and its notifier thread (a joinable user thread, so
 * ZT_Cleanup waits until the alarm is destroyed). Null on failure. */
ZT_EXTERN(ZTAlarm *) ZT_CreateAlarm(void);

/* Calls function rate times per period ticks, the first time at once.
 * Null when memory runs out or rate is 0 (ZT_INVALID_ARGUMENT_ERROR). */
ZT_EXTERN(ZTAlarmID *) ZT_SetAlarm(ZTAlarm *alarm, ZTIntervalTime period, ZTUint32 rate,
                                   ZTPeriodicAlarmFn function, void *clientData);

/* From inside the ID's own function only: restarts its schedule now with a
 * new period and rate, the next call one step from now. ZT_FAILURE when id
 * is not the ID being called, or rate is 0. */
ZT_EXTERN(ZTStatus) ZT_ResetAlarm(ZTAlarmID *id, ZTIntervalTime period, ZTUint32 rate);

/* Stops and joins the notifier, frees the alarm and the IDs it still holds.
 * Fails with ZT_INVALID_STATE_ERROR when called from one of the alarm's own
 * functions. */
ZT_EXTERN(ZTStatus) ZT_DestroyAlarm(ZTAlarm *alarm);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_ATOMIC_H */
