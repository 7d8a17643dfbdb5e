// Alarms: a notifier thread per alarm object calls each ID's function rate
// times per period. Notification k of an ID is due at epoch + round(k *
// period / rate), so rounding errors never accumulate.
//
// The IDs waiting for their next call are kept in `timers` in the order in
// which they fall due, so the first is always the next to run and a slow ID
// never holds up a faster one behind it.
#include "core/clist.h"
#include "core/runtime.h"
#include "threads/thread_internal.h"

struct ZTAlarm {
    ZTCList timers;  // IDs waiting for their next call, soonest first
    // Guards timers, current, state, notifier and the schedule fields of
    // every ID. A leaf lock: the alarm functions run without it.
    ZTLock *lock;
    ZTCondVar *cond;     // wakes the notifier: a new ID, or a destroy
    ZTThread *notifier;  // the thread that calls the alarm functions
    ZTAlarmID *current;  // the ID whose function is running, or null
    ZTUint32 state;      // 0 running, 1 once ZT_DestroyAlarm asked to stop
};

struct ZTAlarmID {
    ZTCList link;  // in alarm->timers while waiting
    ZTAlarm *alarm;
    ZTPeriodicAlarmFn function;
    void *clientData;
    ZTIntervalTime period;  // rate notifications per period ticks
    ZTUint32 rate;
    ZTUint32 accumulator;      // number of the next notification, from epoch
    ZTIntervalTime epoch;      // tick count the notification times count from
    ZTIntervalTime nextNotify;  // offsets from epoch
    ZTIntervalTime lastNotify;
};

namespace {

constexpr ZTUint32 kRunning = 0;
constexpr ZTUint32 kStopping = 1;

// Moves the ID one notification on. The offset is computed in double
// precision and reduced modulo 2^32, like the tick counter it is compared
// with, so a long-running schedule wraps with the clock instead of
// overflowing the conversion.
void predictNextNotify(ZTAlarmID *id)
{
    id->lastNotify = id->nextNotify;
    double offset = static_cast<double>(id->period) / id->rate * id->accumulator + 0.5;
    id->nextNotify = static_cast<ZTIntervalTime>(static_cast<ZTUint64>(offset));
    id->accumulator++;
}

// Ticks until the ID is due, negative when it is late.
ZTInt32 ticksUntilDue(const ZTAlarmID *id, ZTIntervalTime now)
{
    return static_cast<ZTInt32>(id->nextNotify - static_cast<ZTIntervalTime>(now - id->epoch));
}

// Puts the ID into timers before the first ID due later. Alarm lock held.
void insertByDueTime(ZTAlarm *alarm, ZTAlarmID *id)
{
    ZTIntervalTime now = ZT_IntervalNow();
    ZTInt32 due = ticksUntilDue(id, now);
    ZTCList *pos = alarm->timers.next;
    while (pos != &alarm->timers &&
           ticksUntilDue(ZT_CLIST_ENTRY(pos, ZTAlarmID, link), now) <= due)
        pos = pos->next;
    ZT_APPEND_LINK(&id->link, pos);  // before pos
}

void freeWaitingIDs(ZTAlarm *alarm)
{
    while (!ZT_CLIST_IS_EMPTY(&alarm->timers)) {
        ZTCList *link = alarm->timers.next;
        ZT_REMOVE_LINK(link);
        ZT_Free(ZT_CLIST_ENTRY(link, ZTAlarmID, link));
    }
}

void notifierMain(void *arg)
{
    ZTAlarm *alarm = static_cast<ZTAlarm *>(arg);
    ZTAlarmID *held = nullptr;  // taken off timers, not yet called or put back

    ZT_Lock(alarm->lock);
    for (;;) {
        alarm->current = nullptr;
        if (held) {
            insertByDueTime(alarm, held);
            held = nullptr;
        }
        if (alarm->state == kStopping)
            break;
        if (ZT_CLIST_IS_EMPTY(&alarm->timers)) {
            ZT_WaitCondVar(alarm->cond, ZT_INTERVAL_NO_TIMEOUT);
            continue;
        }
        ZTAlarmID *id = ZT_CLIST_ENTRY(alarm->timers.next, ZTAlarmID, link);
        ZT_REMOVE_AND_INIT_LINK(&id->link);
        ZTInt32 delay = ticksUntilDue(id, ZT_IntervalNow());
        if (delay > 0) {
            // A new ID or a destroy ends the wait early.
            held = id;
            ZT_WaitCondVar(alarm->cond, static_cast<ZTIntervalTime>(delay));
            continue;
        }
        alarm->current = id;
        predictNextNotify(id);
        ZT_Unlock(alarm->lock);

        ZTBool again = id->function(id, id->clientData, ~static_cast<ZTUint32>(delay));

        ZT_Lock(alarm->lock);
        if (again)
            held = id;
        else
            ZT_Free(id);
    }
    ZT_Unlock(alarm->lock);
}

}  // namespace

ZTAlarm *ZT_CreateAlarm(void)
{
    ZT_ENSURE_INIT();
    ZTAlarm *alarm = static_cast<ZTAlarm *>(ZT_Calloc(1, sizeof(ZTAlarm)));
    if (!alarm) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    ZT_INIT_CLIST(&alarm->timers);
    alarm->state = kRunning;
    alarm->lock = ZT_NewLock();
    if (!alarm->lock) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        ZT_Free(alarm);
        return nullptr;
    }
    alarm->cond = ZT_NewCondVar(alarm->lock);
    if (alarm->cond) {
        ZTThread *me = ZT_GetCurrentThread();
        ZTThreadPriority priority = me ? ZT_GetThreadPriority(me) : ZT_PRIORITY_NORMAL;
        ZTLockGuard hold(alarm->lock);
        alarm->notifier = ZT_CreateThread(ZT_USER_THREAD, notifierMain, alarm, priority,
                                          ZT_LOCAL_THREAD, ZT_JOINABLE_THREAD, 0);
        if (alarm->notifier)
            return alarm;
    }
    if (alarm->cond)
        ZT_DestroyCondVar(alarm->cond);
    ZT_DestroyLock(alarm->lock);
    ZT_Free(alarm);
    return nullptr;
}

ZTAlarmID *ZT_SetAlarm(ZTAlarm *alarm, ZTIntervalTime period, ZTUint32 rate,
                       ZTPeriodicAlarmFn function, void *clientData)
{
    if (rate == 0) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return nullptr;
    }
    ZTAlarmID *id = static_cast<ZTAlarmID *>(ZT_Calloc(1, sizeof(ZTAlarmID)));
    if (!id) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    id->alarm = alarm;
    id->function = function;
    id->clientData = clientData;
    id->period = period;
    id->rate = rate;
    id->epoch = ZT_IntervalNow();
    predictNextNotify(id);  // notification 0 is due at once

    ZTLockGuard hold(alarm->lock);
    insertByDueTime(alarm, id);
    ZT_NotifyCondVar(alarm->cond);
    return id;
}

ZTStatus ZT_ResetAlarm(ZTAlarmID *id, ZTIntervalTime period, ZTUint32 rate)
{
    ZTAlarm *alarm = id->alarm;
    ZTLockGuard hold(alarm->lock);
    if (alarm->current != id || rate == 0)
        return ZT_FAILURE;
    id->period = period;
    id->rate = rate;
    id->accumulator = 1;
    id->epoch = ZT_IntervalNow();
    predictNextNotify(id);
    return ZT_SUCCESS;
}

ZTStatus ZT_DestroyAlarm(ZTAlarm *alarm)
{
    {
        ZTLockGuard hold(alarm->lock);
        // The notifier cannot join itself.
        if (ZT_GetCurrentThread() == alarm->notifier) {
            ZT_SetError(ZT_INVALID_STATE_ERROR, 0);
            return ZT_FAILURE;
        }
        alarm->state = kStopping;
        ZTStatus rv = ZT_NotifyCondVar(alarm->cond);
        if (rv != ZT_SUCCESS)
            return rv;
    }
    ZTStatus rv = ZT_JoinThread(alarm->notifier);
    if (rv != ZT_SUCCESS)
        return rv;
    freeWaitingIDs(alarm);
    ZT_DestroyCondVar(alarm->cond);
    ZT_DestroyLock(alarm->lock);
    ZT_Free(alarm);
    return ZT_SUCCESS;
}
