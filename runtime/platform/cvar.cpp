// Condition variables emulated on one private wake-up event per thread.
//
// Notifies made while a lock is held are recorded in the lock (up to six
// condition variables in the lock itself, further blocks of six chained from
// it). When the lock is released the woken threads are taken off their wait
// lists under the mutex, the mutex is released, and only then are the
// threads posted, first waiter first, so that a woken thread never blocks at
// once on the mutex its notifier still holds.
#include <string.h>

#include "core/runtime.h"
#include "threads/thread_internal.h"

void _ZT_MD_NEW_LOCK(ZTMDLock *lock)
{
    lock->mutex.store(0, std::memory_order_relaxed);
    lock->notified.length = 0;
    lock->notified.link = nullptr;
}

void _ZT_MD_FREE_LOCK(ZTMDLock *lock)
{
    // Blocks chained by notifies that were never delivered (a lock destroyed
    // while notifications were pending) are not leaked.
    ZTMDNotified *block = lock->notified.link;
    while (block) {
        ZTMDNotified *next = block->link;
        ZT_Free(block);
        block = next;
    }
}

ZTStatus _ZT_MD_NEW_CV(ZTMDCondVar *cv)
{
    cv->magic = ZT_MD_CV_MAGIC;
    return ZT_SUCCESS;
}

void _ZT_MD_FREE_CV(ZTMDCondVar *cv) { cv->magic = ZT_MD_CV_FREED; }

// --- wait lists (guarded by the mutex of the waiters' lock) ------------------

void _ZT_MD_AppendWaiter(ZTMDCondVar *cv, ZTThread *thread)
{
    cv->nwait++;
    thread->md.inCVWaitQueue = ZT_TRUE;
    thread->md.next = nullptr;
    thread->md.prev = cv->waitTail;
    if (cv->waitTail)
        cv->waitTail->md.next = thread;
    else
        cv->waitHead = thread;
    cv->waitTail = thread;
}

void _ZT_MD_RemoveWaiter(ZTMDCondVar *cv, ZTThread *thread)
{
    cv->nwait--;
    thread->md.inCVWaitQueue = ZT_FALSE;
    if (cv->waitHead == thread) {
        cv->waitHead = thread->md.next;
        if (cv->waitHead)
            cv->waitHead->md.prev = nullptr;
        else
            cv->waitTail = nullptr;
    } else {
        ZT_ASSERT(thread->md.prev != NULL);
        thread->md.prev->md.next = thread->md.next;
        if (thread->md.next) {
            thread->md.next->md.prev = thread->md.prev;
        } else {
            ZT_ASSERT(cv->waitTail == thread);
            cv->waitTail = thread->md.prev;
        }
    }
    thread->md.prev = nullptr;
    thread->md.next = nullptr;
}

ZTThread *_ZT_MD_TakeWaiters(ZTMDCondVar *cv, ZTInt32 times)
{
    ZTThread *head = cv->waitHead;
    if (!head)
        return nullptr;
    if (times == -1) {
        for (ZTThread *t = head; t; t = t->md.next)
            t->md.inCVWaitQueue = ZT_FALSE;
        cv->waitHead = cv->waitTail = nullptr;
        cv->nwait = 0;
        return head;
    }
    ZTThread *t = head;
    ZTInt32 taken = 0;
    for (; t && taken < times; t = t->md.next, taken++)
        t->md.inCVWaitQueue = ZT_FALSE;
    cv->waitHead = t;
    if (!t) {
        cv->waitTail = nullptr;
    } else {
        t->md.prev->md.next = nullptr;
        t->md.prev = nullptr;
    }
    cv->nwait -= taken;
    return head;
}

void _ZT_MD_PostWaiters(ZTThread *head)
{
    while (head) {
        ZTThread *next = head->md.next;
        head->md.next = nullptr;
        head->md.prev = nullptr;
        // After the post the thread may run, leave its wait and reuse its
        // links, so next is read first.
        _ZT_MD_EventPost(&head->md.waitSem, ZT_MD_EV_POST);
        head = next;
    }
}

// --- pending notifications ----------------------------------------------------

static ZTStatus addToNotifyList(ZTMDCondVar *cv, ZTMDLock *lock, bool all)
{
    ZTMDNotified *block = &lock->notified;
    for (;;) {
        for (ZTInt32 i = 0; i < block->length; i++) {
            if (block->entries[i].cv == cv) {
                if (all)
                    block->entries[i].times = -1;
                else if (block->entries[i].times != -1)
                    block->entries[i].times++;
                return ZT_SUCCESS;
            }
        }
        if (block->length < ZT_MD_NOTIFY_ENTRIES)
            break;
        if (!block->link) {
            block->link = static_cast<ZTMDNotified *>(ZT_Calloc(1, sizeof(ZTMDNotified)));
            // Without memory the notify cannot be recorded; the caller reports
            // it rather than losing it silently.
            if (!block->link)
                return ZT_FAILURE;
        }
        block = block->link;
    }
    ZTInt32 i = block->length++;
    block->entries[i].cv = cv;
    block->entries[i].times = all ? -1 : 1;
    block->entries[i].notifyHead = nullptr;
    return ZT_SUCCESS;
}

ZTStatus _ZT_MD_NOTIFY_CV(ZTMDCondVar *cv, ZTMDLock *lock) { return addToNotifyList(cv, lock, false); }

ZTStatus _ZT_MD_NOTIFYALL_CV(ZTMDCondVar *cv, ZTMDLock *lock)
{
    return addToNotifyList(cv, lock, true);
}

void _ZT_MD_UnlockAndPost(ZTMDLock *lock, ZTThread *waiter, ZTMDCondVar *waitCV)
{
    // Take the recorded notifications out of the lock, so that new ones can
    // be recorded as soon as the mutex is released.
    ZTMDNotified post;
    memcpy(&post, &lock->notified, sizeof(post));
    lock->notified.length = 0;
    lock->notified.link = nullptr;

    for (ZTMDNotified *block = &post; block; block = block->link) {
        for (ZTInt32 i = 0; i < block->length; i++) {
            auto &e = block->entries[i];
            e.notifyHead = _ZT_MD_TakeWaiters(e.cv, e.times);
        }
    }

    if (waiter)
        _ZT_MD_AppendWaiter(waitCV, waiter);

    _ZT_MD_MUTEX_UNLOCK(lock);

    ZTMDNotified *block = &post;
    while (block) {
        for (ZTInt32 i = 0; i < block->length; i++)
            _ZT_MD_PostWaiters(block->entries[i].notifyHead);
        ZTMDNotified *next = block->link;
        if (block != &post)
            ZT_Free(block);
        block = next;
    }
}

bool _ZT_MD_WAIT_CV(ZTMDCondVar *cv, ZTMDLock *lock, ZTIntervalTime ticks)
{
    ZTThread *me = _ZT_MD_CURRENT_THREAD();

    if (lock->notified.length != 0) {
        _ZT_MD_UnlockAndPost(lock, me, cv);
    } else {
        _ZT_MD_AppendWaiter(cv, me);
        _ZT_MD_MUTEX_UNLOCK(lock);
    }

    unsigned got = _ZT_MD_EventWait(&me->md.waitSem, ZT_MD_EV_POST | ZT_MD_EV_KICK, ticks);

    _ZT_MD_MUTEX_LOCK(lock);
    bool notified;
    if (me->md.inCVWaitQueue) {
        // Nobody took the thread off the list: it timed out or was kicked by
        // an interrupt. A post cannot be on its way.
        _ZT_MD_RemoveWaiter(cv, me);
        notified = false;
    } else {
        // A notifier took the thread off the list. If its post has not been
        // consumed yet (the time ran out, or a kick ended the wait, just as
        // the notifier took the thread), it is posted right after the
        // notifier's unlock: consume it now so that it cannot end a later
        // wait early.
        if (!(got & ZT_MD_EV_POST))
            _ZT_MD_EventWait(&me->md.waitSem, ZT_MD_EV_POST, ZT_INTERVAL_NO_TIMEOUT);
        notified = true;
    }
    ZT_ASSERT(me->md.inCVWaitQueue == ZT_FALSE);
    return notified;
}
