// Named counters: creation and destruction under the counters lock, counting
// under each counter's own lock, lookup and walking by name.
#include <string.h>

#include <atomic>

#include "core/runtime.h"
#include "instrument/namelist.h"

namespace {

struct Counter {
    ZTCList link;  // in its group's members
    zt_names::Group *qName;
    // Guards the read-modify-write of count by the counting calls. Innermost:
    // never held with the counters lock or any other lock.
    ZTLock *lock;
    // Written under lock by the counting calls and without it by
    // ZT_SetCounter, read without it by ZT_GetCounter: always accessed
    // atomically.
    ZTUint32 count;
    char name[zt_names::kNameMax + 1];
    char description[zt_names::kDescMax + 1];
};

struct CounterState {
    // The counters lock: guards the group list and the members of every
    // group. Outermost of the two counter locks; nothing else is taken under
    // it.
    ZTLock *lock;
    ZTCList groups;
    ZTLogModule *log;
};

// Set once, by the first ZT_CreateCounter, and kept for the process.
std::atomic<CounterState *> counterState;

CounterState *setUp()
{
    // A function-local static is built exactly once even when threads race.
    static CounterState *made = [] {
        auto *s = static_cast<CounterState *>(ZT_Calloc(1, sizeof(CounterState)));
        ZT_ASSERT(s != NULL);
        s->lock = ZT_NewLock();
        ZT_ASSERT(s->lock != NULL);
        ZT_INIT_CLIST(&s->groups);
        s->log = ZT_NewLogModule("counters");
        ZT_ASSERT(s->log != NULL);
        counterState.store(s, std::memory_order_release);
        ZT_LOG(s->log, ZT_LOG_DEBUG, ("ZT_Counter: Initialization complete"));
        return s;
    }();
    return made;
}

// The state once a counter was ever created, else null.
CounterState *existing() { return counterState.load(std::memory_order_acquire); }

// Handles come from ZT_CreateCounter, so the state exists whenever a valid
// one is passed.
ZTLogModule *logOf() { return existing()->log; }

Counter *asCounter(ZTCounterHandle h) { return static_cast<Counter *>(h); }

ZTUint32 countOf(const Counter *c) { return __atomic_load_n(&c->count, __ATOMIC_RELAXED); }

// Adds delta (modulo 2^32) under the counter's lock and returns the new count.
ZTUint32 change(Counter *c, ZTUint32 delta)
{
    ZTLockGuard hold(c->lock);
    ZTUint32 now = countOf(c) + delta;
    __atomic_store_n(&c->count, now, __ATOMIC_RELAXED);
    return now;
}

}  // namespace

ZTCounterHandle ZT_CreateCounter(const char *qName, const char *rName, const char *description)
{
    ZT_ENSURE_INIT();
    CounterState *s = setUp();
    if (!zt_names::namesFit(qName, rName, description)) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return nullptr;
    }
    auto *c = static_cast<Counter *>(ZT_Calloc(1, sizeof(Counter)));
    ZTLock *lock = c ? ZT_NewLock() : nullptr;
    if (!lock) {
        ZT_Free(c);
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    ZT_INIT_CLIST(&c->link);
    c->lock = lock;
    strcpy(c->name, rName);
    strcpy(c->description, description);

    zt_names::InsertResult r;
    {
        ZTLockGuard hold(s->lock);
        r = zt_names::insert(&s->groups, c, qName);
    }
    if (r != zt_names::InsertResult::kInserted) {
        ZT_DestroyLock(lock);
        ZT_Free(c);
        ZT_SetError(r == zt_names::InsertResult::kDuplicate ? ZT_INVALID_ARGUMENT_ERROR
                                                            : ZT_OUT_OF_MEMORY_ERROR,
                    0);
        return nullptr;
    }
    ZT_LOG(s->log, ZT_LOG_DEBUG,
           ("ZT_Counter: Create: QName: %s %p, RName: %s %p\n\t", c->qName->name,
            static_cast<void *>(c->qName), c->name, static_cast<void *>(c)));
    return c;
}

void ZT_DestroyCounter(ZTCounterHandle handle)
{
    Counter *c = asCounter(handle);
    if (!c)
        return;
    CounterState *s = existing();
    ZT_LOG(s->log, ZT_LOG_DEBUG,
           ("ZT_Counter: Deleting: QName: %s, RName: %s", c->qName->name, c->name));
    zt_names::Group *emptied;
    {
        ZTLockGuard hold(s->lock);
        ZT_LOG(s->log, ZT_LOG_DEBUG,
               ("ZT_Counter: Deleting RName: %s, %p", c->name, static_cast<void *>(c)));
        emptied = zt_names::remove(c);
        if (emptied) {
            ZT_LOG(s->log, ZT_LOG_DEBUG,
                   ("ZT_Counter: Deleting unused QName: %s, %p", emptied->name,
                    static_cast<void *>(emptied)));
        }
    }
    ZT_DestroyLock(c->lock);
    ZT_Free(c);
    ZT_Free(emptied);
}

ZTCounterHandle ZT_GetCounterHandleFromName(const char *qName, const char *rName)
{
    ZT_ENSURE_INIT();
    CounterState *s = existing();
    if (!s)
        return nullptr;
    ZT_LOG(s->log, ZT_LOG_DEBUG,
           ("ZT_Counter: GetCounterHandleFromName:\n\tQName: %s, RName: %s", qName ? qName : "",
            rName ? rName : ""));
    // Under the lock, so that a lookup is safe beside threads that create or
    // destroy other counters.
    Counter *found;
    {
        ZTLockGuard hold(s->lock);
        found = zt_names::lookup<Counter>(&s->groups, qName, rName);
    }
    ZT_LOG(s->log, ZT_LOG_DEBUG,
           ("ZT_Counter: GetConterHandleFromName: %p", static_cast<void *>(found)));
    return found;
}

void ZT_GetCounterNameFromHandle(ZTCounterHandle handle, const char **qName, const char **rName,
                                 const char **description)
{
    Counter *c = asCounter(handle);
    *qName = c->qName->name;
    *rName = c->name;
    *description = c->description;
    ZT_LOG(logOf(), ZT_LOG_DEBUG,
           ("ZT_Counter: GetConterNameFromHandle: QNp: %p, RNp: %p,\n\tQName: %s, RName: %s, "
            "Desc: %s",
            static_cast<void *>(c->qName), static_cast<void *>(c), *qName, *rName, *description));
}

void ZT_IncrementCounter(ZTCounterHandle handle)
{
    ZTUint32 now = change(asCounter(handle), 1);
    ZT_LOG(logOf(), ZT_LOG_DEBUG, ("ZT_Counter: Increment: %p, %ld", handle, static_cast<long>(now)));
}

void ZT_DecrementCounter(ZTCounterHandle handle)
{
    ZTUint32 now = change(asCounter(handle), static_cast<ZTUint32>(-1));
    ZT_LOG(logOf(), ZT_LOG_DEBUG, ("ZT_Counter: Decrement: %p, %ld", handle, static_cast<long>(now)));
}

void ZT_AddToCounter(ZTCounterHandle handle, ZTUint32 value)
{
    ZTUint32 now = change(asCounter(handle), value);
    ZT_LOG(logOf(), ZT_LOG_DEBUG,
           ("ZT_Counter: AddToCounter: %p, %ld", handle, static_cast<long>(now)));
}

void ZT_SubtractFromCounter(ZTCounterHandle handle, ZTUint32 value)
{
    ZTUint32 now = change(asCounter(handle), 0u - value);
    ZT_LOG(logOf(), ZT_LOG_DEBUG,
           ("ZT_Counter: SubtractFromCounter: %p, %ld", handle, static_cast<long>(now)));
}

ZTUint32 ZT_GetCounter(ZTCounterHandle handle)
{
    ZTUint32 now = countOf(asCounter(handle));
    ZT_LOG(logOf(), ZT_LOG_DEBUG, ("ZT_Counter: GetCounter: %p, %ld", handle, static_cast<long>(now)));
    return now;
}

void ZT_SetCounter(ZTCounterHandle handle, ZTUint32 value)
{
    __atomic_store_n(&asCounter(handle)->count, value, __ATOMIC_RELAXED);
    ZT_LOG(logOf(), ZT_LOG_DEBUG,
           ("ZT_Counter: SetCounter: %p, %ld", handle, static_cast<long>(value)));
}

ZTCounterHandle ZT_FindNextCounterQname(ZTCounterHandle handle)
{
    CounterState *s = existing();
    if (!s)
        return nullptr;
    zt_names::Group *next = zt_names::nextGroup(&s->groups, static_cast<zt_names::Group *>(handle));
    ZT_LOG(s->log, ZT_LOG_DEBUG,
           ("ZT_Counter: FindNextQname: Handle: %p, Returns: %p", handle, static_cast<void *>(next)));
    return next;
}

ZTCounterHandle ZT_FindNextCounterRname(ZTCounterHandle rhandle, ZTCounterHandle qhandle)
{
    CounterState *s = existing();
    if (!s)
        return nullptr;
    Counter *next = zt_names::nextMember(static_cast<zt_names::Group *>(qhandle), asCounter(rhandle));
    ZT_LOG(s->log, ZT_LOG_DEBUG,
           ("ZT_Counter: FindNextRname: Rhandle: %p, QHandle: %p, Returns: %p", rhandle, qhandle,
            static_cast<void *>(next)));
    return next;
}
