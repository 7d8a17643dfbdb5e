/* Event queues.
 *
 * Any thread hands work to a queue's handler thread: it fills an event with
 * a handler, an owner tag and a destructor and posts it; the handler thread
 * takes events off the queue in posting order and runs them. A synchronous
 * post waits for the handler's result. Events of one owner can be revoked
 * before they run. Each event is disposed of by its destructor exactly once:
 * after it has been handled, by its synchronous poster, by revocation or by
 * the queue's destruction.
 *
 * The main event queue (ZL_InitializeEventsLib) also has a pollable
 * descriptor, readable exactly while an event is pending, so that a thread
 * that waits in poll for other descriptors can handle its events too. */
#ifndef ZOTA_ZL_EVENT_H
#define ZOTA_ZL_EVENT_H

#include "../zota/zt_types.h"

ZT_BEGIN_EXTERN_C

typedef struct ZLEvent ZLEvent;
typedef struct ZLEventQueue ZLEventQueue;

/* Runs on the handling thread; the result goes to a synchronous poster. */
typedef void *(*ZLEventHandler)(ZLEvent *event);
/* Disposes of the event. */
typedef void (*ZLEventDestructor)(ZLEvent *event);
/* Called by ZL_MapEvents for each pending event. */
typedef void (*ZLEventMapFunc)(ZLEvent *event, void *data, ZLEventQueue *queue);

/* A position in a queue; points to itself when the event is in none. */
typedef struct ZLEventLink {
    struct ZLEventLink *next;
    struct ZLEventLink *prev;
} ZLEventLink;

/* Memory provided by the poster, usually at the start of a larger record.
 * Set it up with ZL_InitEvent. */
struct ZLEvent {
    ZLEventLink link;
    ZLEventHandler handleFunc;
    ZLEventDestructor destroyFunc;
    void *owner;      /* the poster's tag, used by ZL_RevokeEvents */
    void *syncResult; /* null for an ordinary event; (void *)1 while a
                         synchronous poster waits; then the handler's result */
    ZTUint32 syncState; /* private: whether a synchronous poster still waits */
};

/* Creates the main event queue, handled by the calling thread, and its
 * notification descriptor. A second call keeps the existing main queue. */
ZL_EXTERN(void) ZL_InitializeEventsLib(const char *name);

/* A queue handled by handlingThread, with a monitor named name (the string
 * is not copied). Null on failure. */
ZL_EXTERN(ZLEventQueue *) ZL_CreateEventQueue(const char *name, ZTThread *handlingThread);

/* Destroys every pending event, then the queue. A synchronous poster
 * waiting on a pending event is woken with a null result instead, and
 * destroys its event itself. */
ZL_EXTERN(void) ZL_DestroyEventQueue(ZLEventQueue *queue);

/* The main event queue, or null before ZL_InitializeEventsLib. */
ZL_EXTERN(ZLEventQueue *) ZL_GetMainEventQueue(void);

/* The monitor that guards the queue and that its handlers wait on. */
ZL_EXTERN(ZTMonitor *) ZL_GetEventQueueMonitor(ZLEventQueue *queue);

/* The main queue's notification descriptor, readable exactly while an event
 * is pending (poll it for reading, then take events with ZL_GetEvent or
 * ZL_ProcessPendingEvents); -1 for every other queue. A post without an
 * event also makes it readable, as a wake-up, until the queue is next read
 * (ZL_GetEvent or a call built on it). */
ZL_EXTERN(ZTIntn) ZL_GetEventQueueSelectFD(ZLEventQueue *queue);

ZL_EXTERN(void) ZL_InitEvent(ZLEvent *event, void *owner, ZLEventHandler handler,
                             ZLEventDestructor destructor);
ZL_EXTERN(void *) ZL_GetEventOwner(ZLEvent *event);

/* Appends event (null only wakes one waiter) and wakes one thread waiting on
 * the queue. ZT_FAILURE for a null queue or when the main queue's
 * notification cannot be sent; the event then stays queued and is handled
 * by the next processing of the queue. */
ZL_EXTERN(ZTStatus) ZL_PostEvent(ZLEventQueue *queue, ZLEvent *event);

/* Posts event and waits for its handler's result, then destroys the event.
 * Called on the queue's handling thread it runs the handler at once. Null
 * when the event was revoked or its queue destroyed before it ran, and, with
 * ZT_PENDING_INTERRUPT_ERROR, when the caller was interrupted before the
 * handler took the event. An interrupt that arrives while the handler runs
 * does not end the wait; it stays pending for the caller's next blocking
 * call. The caller may hold the queue's monitor: it is released for the
 * wait and taken again to the same depth. */
ZL_EXTERN(void *) ZL_PostSynchronousEvent(ZLEventQueue *queue, ZLEvent *event);

/* The oldest pending event, removed from the queue, or null. */
ZL_EXTERN(ZLEvent *) ZL_GetEvent(ZLEventQueue *queue);

ZL_EXTERN(ZTBool) ZL_EventAvailable(ZLEventQueue *queue);

/* The next event (removed), waiting as long as needed; null when the calling
 * thread is interrupted. */
ZL_EXTERN(ZLEvent *) ZL_WaitForEvent(ZLEventQueue *queue);

/* Runs an event that is in no queue: its handler, then its destructor or
 * the hand-over of the result to its synchronous poster. */
ZL_EXTERN(void) ZL_HandleEvent(ZLEvent *event);

/* Handles events until the queue is empty, including those posted meanwhile. */
ZL_EXTERN(void) ZL_ProcessPendingEvents(ZLEventQueue *queue);

/* Waits for and handles events until the calling thread is interrupted. */
ZL_EXTERN(void) ZL_EventLoop(ZLEventQueue *queue);

/* Removes event from queue (nothing happens when it is in none). */
ZL_EXTERN(void) ZL_DequeueEvent(ZLEvent *event, ZLEventQueue *queue);

/* Calls the destructor of an event that is in no queue. */
ZL_EXTERN(void) ZL_DestroyEvent(ZLEvent *event);

/* Calls f(event, data, queue) for every pending event, oldest first, under
 * the queue's monitor; f may dequeue and destroy the event it is given. */
ZL_EXTERN(void) ZL_MapEvents(ZLEventQueue *queue, ZLEventMapFunc f, void *data);

/* Removes every pending event of owner: each is destroyed, or its
 * synchronous poster is woken with a null result. */
ZL_EXTERN(void) ZL_RevokeEvents(ZLEventQueue *queue, void *owner);

/* The main queue's notification descriptor (-1 without a main queue). */
ZL_EXTERN(ZTIntn) ZT_GetEventReceiverWindow(void);

/* What the receiver of the main queue's notifications does: when fd is the
 * main queue's notification descriptor, handles its pending events and
 * returns ZT_TRUE; otherwise returns ZT_FALSE. */
ZL_EXTERN(ZTBool) _md_EventReceiverProc(ZTIntn fd);

ZT_END_EXTERN_C

#endif /* ZOTA_ZL_EVENT_H */
