// Event queues: posting (plain and synchronous), handling, revocation and
// the main queue with its pollable notification descriptor.
//
// Lock order: a queue's monitor, then an event's cached monitor, on every
// path. Cached monitors are pooled (one monitor serves many addresses over
// time), so the order has to hold across events, not only for each one.
#include <errno.h>

#include <atomic>

#include <zdat.h>

#include "event_notify.h"

struct ZLEventQueue {
    const char *name;
    ZLEventLink events;         // pending events, oldest first; guarded by monitor
    ZTMonitor *monitor;         // guards events; taken before any event's cached monitor;
                                // handlers run without it
    ZTThread *handlingThread;
    int notifyFd;               // the main queue's notification descriptor, else -1
};

namespace {

// syncState of an event.
constexpr ZTUint32 kNoPoster = 0;       // an ordinary event, or a poster that has its answer
constexpr ZTUint32 kPosterWaiting = 1;  // a synchronous poster waits for the answer
constexpr ZTUint32 kPosterAnswered = 2; // syncResult holds the answer

std::atomic<ZLEventQueue *> mainQueue{nullptr};

ZTOnceControl logOnce;
ZTLogModule *eventLog;

ZTStatus CreateEventLog(void)
{
    eventLog = ZT_NewLogModule("event");
    return eventLog ? ZT_SUCCESS : ZT_FAILURE;
}

bool EventLogOn()
{
    return ZT_CallOnce(&logOnce, CreateEventLog) == ZT_SUCCESS &&
           ZT_LOG_TEST(eventLog, ZT_LOG_DEBUG);
}

#define EVENT_LOG(_args)            \
    do {                            \
        if (EventLogOn())           \
            ZT_LogPrint _args;      \
    } while (0)

// Addresses are logged in full, as hexadecimal.
inline unsigned long Hex(const void *p)
{
    return static_cast<unsigned long>(reinterpret_cast<ZTUword>(p));
}

inline void InitLink(ZLEventLink *l) { l->next = l->prev = l; }
inline bool IsQueued(const ZLEvent *e) { return e->link.next != &e->link; }

inline ZLEvent *EventOf(ZLEventLink *l) { return reinterpret_cast<ZLEvent *>(l); }

// Removing an event that is in no queue changes nothing.
inline void Unlink(ZLEvent *e)
{
    e->link.prev->next = e->link.next;
    e->link.next->prev = e->link.prev;
    InitLink(&e->link);
}

// Enters the event's cached monitor, which can only fail while the monitor
// cache cannot grow. A waiting poster must be answered and a poster must
// keep waiting, so it tries again.
void EnterEventMonitor(ZLEvent *event)
{
    while (!ZT_CEnterMonitor(event))
        ZT_Sleep(ZT_MillisecondsToInterval(1));
}

// Hands result to the synchronous poster waiting on e; from then on the
// poster owns the event and destroys it.
void AnswerPoster(ZLEvent *e, void *result)
{
    EnterEventMonitor(e);
    e->syncResult = result;
    e->syncState = kPosterAnswered;
    ZT_CNotify(e);
    ZT_CExitMonitor(e);
}

// Disposes of an event taken out of its queue without being handled: a
// waiting synchronous poster gets a null answer and destroys it itself.
// Called with the queue's monitor held.
void Discard(ZLEvent *e)
{
    if (e->syncState == kPosterWaiting)
        AnswerPoster(e, nullptr);
    else
        ZL_DestroyEvent(e);
}

// Takes a pending event out of the queue, under the queue's monitor. The
// main queue's descriptor is reset when the queue runs empty, so that it
// polls readable exactly while an event is pending.
void Remove(ZLEventQueue *queue, ZLEvent *e)
{
    if (!IsQueued(e))
        return;
    Unlink(e);
    if (queue->notifyFd >= 0 && queue->events.next == &queue->events)
        _ZL_DrainEventNotifier(queue->notifyFd);
}

void DiscardAny(ZLEvent *e, void *, ZLEventQueue *queue)
{
    ZL_DequeueEvent(e, queue);
    Discard(e);
}

void DiscardOwned(ZLEvent *e, void *owner, ZLEventQueue *queue)
{
    if (e->owner != owner) {
        EVENT_LOG(("$$$ \tskipping event %0lx for owner %0lx", Hex(e), Hex(owner)));
        return;
    }
    EVENT_LOG(("$$$ \tdestroying event %0lx for owner %0lx", Hex(e), Hex(owner)));
    DiscardAny(e, nullptr, queue);
}

void HandleLogged(ZLEvent *e)
{
    EVENT_LOG(("$$$ processing event"));
    ZL_HandleEvent(e);
    EVENT_LOG(("$$$ done processing event"));
}

ZTStatus PostLocked(ZLEventQueue *queue, ZLEvent *event)
{
    if (event) {
        ZT_ASSERT(!IsQueued(event));
        event->link.next = &queue->events;
        event->link.prev = queue->events.prev;
        queue->events.prev->next = &event->link;
        queue->events.prev = &event->link;
    }
    if (queue->notifyFd >= 0) {
        int err = _ZL_SignalEventNotifier(queue->notifyFd);
        if (err) {
            ZT_SetError(err == EBADF ? ZT_BAD_DESCRIPTOR_ERROR : ZT_UNKNOWN_ERROR, err);
            return ZT_FAILURE;
        }
    }
    return ZT_Notify(queue->monitor);
}

// The synchronous poster's wait: until the handler (or a revocation) has
// answered. Called holding the event's cached monitor. An interrupt takes
// the event back when it is still queued; once the handler has it, the
// event stays in use until answered, so the wait goes on. Returns true when
// the event was taken back.
bool AwaitAnswer(ZLEventQueue *queue, ZLEvent *event, bool *interrupted)
{
    while (event->syncState == kPosterWaiting) {
        if (ZT_CWait(event, ZT_INTERVAL_NO_TIMEOUT) == ZT_SUCCESS ||
            ZT_GetError() != ZT_PENDING_INTERRUPT_ERROR)
            continue;
        *interrupted = true;
        // Take the queue's monitor first, as everyone else does.
        ZT_CExitMonitor(event);
        ZT_EnterMonitor(queue->monitor);
        EnterEventMonitor(event);
        bool withdrawn = event->syncState == kPosterWaiting && IsQueued(event);
        if (withdrawn) {
            Remove(queue, event);
            event->syncState = kNoPoster;
        }
        ZT_ExitMonitor(queue->monitor);
        if (withdrawn)
            return true;
    }
    return false;
}

}  // namespace

void ZL_InitializeEventsLib(const char *name)
{
    if (mainQueue.load(std::memory_order_acquire))
        return;
    ZLEventQueue *queue = ZL_CreateEventQueue(name, ZT_GetCurrentThread());
    if (!queue)
        return;
    queue->notifyFd = _ZL_NewEventNotifier();
    if (queue->notifyFd < 0) {
        ZT_SetError(errno == EMFILE ? ZT_PROC_DESC_TABLE_FULL_ERROR
                    : errno == ENFILE ? ZT_SYS_DESC_TABLE_FULL_ERROR
                                      : ZT_INSUFFICIENT_RESOURCES_ERROR,
                    errno);
        ZL_DestroyEventQueue(queue);
        return;
    }
    ZLEventQueue *none = nullptr;
    if (!mainQueue.compare_exchange_strong(none, queue, std::memory_order_acq_rel))
        ZL_DestroyEventQueue(queue);  // another thread made it first
}

ZLEventQueue *ZL_CreateEventQueue(const char *name, ZTThread *handlingThread)
{
    (void)EventLogOn();
    auto *queue = static_cast<ZLEventQueue *>(ZT_Calloc(1, sizeof(ZLEventQueue)));
    if (!queue) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    queue->monitor = ZT_NewNamedMonitor(name);
    if (!queue->monitor) {
        ZT_Free(queue);
        return nullptr;
    }
    queue->name = name;
    InitLink(&queue->events);
    queue->handlingThread = handlingThread;
    queue->notifyFd = -1;
    return queue;
}

void ZL_DestroyEventQueue(ZLEventQueue *queue)
{
    if (!queue)
        return;
    ZT_EnterMonitor(queue->monitor);
    ZL_MapEvents(queue, DiscardAny, nullptr);
    ZLEventQueue *self = queue;
    mainQueue.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    if (queue->notifyFd >= 0)
        _ZL_CloseEventNotifier(queue->notifyFd);
    ZT_ExitMonitor(queue->monitor);
    ZT_DestroyMonitor(queue->monitor);
    ZT_Free(queue);
}

ZLEventQueue *ZL_GetMainEventQueue(void) { return mainQueue.load(std::memory_order_acquire); }

ZTMonitor *ZL_GetEventQueueMonitor(ZLEventQueue *queue) { return queue ? queue->monitor : nullptr; }

ZTIntn ZL_GetEventQueueSelectFD(ZLEventQueue *queue) { return queue ? queue->notifyFd : -1; }

void ZL_InitEvent(ZLEvent *event, void *owner, ZLEventHandler handler, ZLEventDestructor destructor)
{
    InitLink(&event->link);
    event->handleFunc = handler;
    event->destroyFunc = destructor;
    event->owner = owner;
    event->syncResult = nullptr;
    event->syncState = kNoPoster;
}

void *ZL_GetEventOwner(ZLEvent *event) { return event->owner; }

ZTStatus ZL_PostEvent(ZLEventQueue *queue, ZLEvent *event)
{
    if (!queue)
        return ZT_FAILURE;
    ZT_EnterMonitor(queue->monitor);
    ZTStatus rv = PostLocked(queue, event);
    ZT_ExitMonitor(queue->monitor);
    return rv;
}

void *ZL_PostSynchronousEvent(ZLEventQueue *queue, ZLEvent *event)
{
    if (!queue || !event)
        return nullptr;
    ZTThread *me = ZT_GetCurrentThread();
    if (queue->handlingThread && me == queue->handlingThread) {
        // Never queued, so nobody else can see the event.
        void *result = event->handleFunc(event);
        ZL_DestroyEvent(event);
        return result;
    }

    ZTIntn held = ZT_GetMonitorEntryCount(queue->monitor);
    ZT_EnterMonitor(queue->monitor);
    // Held from before the post until the wait, so the handler cannot answer
    // before the poster listens.
    if (!ZT_CEnterMonitor(event)) {
        ZT_ExitMonitor(queue->monitor);
        ZL_DestroyEvent(event);
        return nullptr;
    }
    event->syncResult = reinterpret_cast<void *>(1);
    event->syncState = kPosterWaiting;
    PostLocked(queue, event);  // a failed notification leaves the event queued
    // Let go of the queue completely, however deep the caller held it, so
    // that the handler thread can take events.
    for (ZTIntn i = 0; i <= held; i++)
        ZT_ExitMonitor(queue->monitor);

    bool interrupted = false;
    bool withdrawn = AwaitAnswer(queue, event, &interrupted);
    void *result = withdrawn ? nullptr : event->syncResult;
    event->syncResult = nullptr;
    event->syncState = kNoPoster;
    ZT_CExitMonitor(event);

    for (ZTIntn i = 0; i < held; i++)
        ZT_EnterMonitor(queue->monitor);
    if (withdrawn)
        ZT_SetError(ZT_PENDING_INTERRUPT_ERROR, 0);
    else if (interrupted && me)
        ZT_Interrupt(me);  // not consumed: the next blocking call sees it
    ZL_DestroyEvent(event);
    return result;
}

ZLEvent *ZL_GetEvent(ZLEventQueue *queue)
{
    if (!queue)
        return nullptr;
    ZLEvent *event = nullptr;
    ZT_EnterMonitor(queue->monitor);
    if (queue->events.next != &queue->events) {
        event = EventOf(queue->events.next);
        Remove(queue, event);
    } else if (queue->notifyFd >= 0) {
        // Only a bare wake-up (a post without an event) can have left the
        // descriptor readable; this look at the queue has seen it.
        _ZL_DrainEventNotifier(queue->notifyFd);
    }
    ZT_ExitMonitor(queue->monitor);
    return event;
}

ZTBool ZL_EventAvailable(ZLEventQueue *queue)
{
    if (!queue)
        return ZT_FALSE;
    ZT_EnterMonitor(queue->monitor);
    ZTBool available = queue->events.next != &queue->events;
    ZT_ExitMonitor(queue->monitor);
    return available;
}

ZLEvent *ZL_WaitForEvent(ZLEventQueue *queue)
{
    if (!queue)
        return nullptr;
    ZLEvent *event;
    ZT_EnterMonitor(queue->monitor);
    while ((event = ZL_GetEvent(queue)) == nullptr) {
        EVENT_LOG(("$$$ waiting for event"));
        if (ZT_Wait(queue->monitor, ZT_INTERVAL_NO_TIMEOUT) == ZT_FAILURE &&
            ZT_GetError() == ZT_PENDING_INTERRUPT_ERROR)
            break;
    }
    ZT_ExitMonitor(queue->monitor);
    return event;
}

void ZL_HandleEvent(ZLEvent *event)
{
    ZT_ASSERT(!IsQueued(event));
    void *result = event->handleFunc(event);
    // Only a synchronous poster changes syncState, and it did so before the
    // event reached the queue we took it from.
    if (event->syncState == kPosterWaiting)
        AnswerPoster(event, result);
    else
        ZL_DestroyEvent(event);
}

void ZL_ProcessPendingEvents(ZLEventQueue *queue)
{
    while (ZLEvent *event = ZL_GetEvent(queue))
        HandleLogged(event);
}

void ZL_EventLoop(ZLEventQueue *queue)
{
    while (ZLEvent *event = ZL_WaitForEvent(queue))
        HandleLogged(event);
}

void ZL_DequeueEvent(ZLEvent *event, ZLEventQueue *queue)
{
    if (!queue)
        return;
    ZT_EnterMonitor(queue->monitor);
    Remove(queue, event);
    ZT_ExitMonitor(queue->monitor);
}

void ZL_DestroyEvent(ZLEvent *event)
{
    ZT_ASSERT(!IsQueued(event));
    event->destroyFunc(event);
}

void ZL_MapEvents(ZLEventQueue *queue, ZLEventMapFunc f, void *data)
{
    if (!queue)
        return;
    ZT_EnterMonitor(queue->monitor);
    ZLEventLink *next;
    for (ZLEventLink *l = queue->events.next; l != &queue->events; l = next) {
        next = l->next;
        f(EventOf(l), data, queue);
    }
    ZT_ExitMonitor(queue->monitor);
}

void ZL_RevokeEvents(ZLEventQueue *queue, void *owner)
{
    if (!queue)
        return;
    EVENT_LOG(("$$$ revoking events for owner %0lx", Hex(owner)));
    ZT_EnterMonitor(queue->monitor);
    EVENT_LOG(("$$$ owner %0lx, entered monitor", Hex(owner)));
    ZL_MapEvents(queue, DiscardOwned, owner);
    ZT_ExitMonitor(queue->monitor);
    EVENT_LOG(("$$$ revoking events for owner %0lx", Hex(owner)));
}

ZTIntn ZT_GetEventReceiverWindow(void) { return ZL_GetEventQueueSelectFD(ZL_GetMainEventQueue()); }

ZTBool _md_EventReceiverProc(ZTIntn fd)
{
    ZLEventQueue *queue = ZL_GetMainEventQueue();
    if (!queue || fd < 0 || fd != queue->notifyFd)
        return ZT_FALSE;
    ZL_ProcessPendingEvents(queue);
    return ZT_TRUE;
}
