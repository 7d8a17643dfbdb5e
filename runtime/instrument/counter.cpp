// Named counters: creation and destruction under the counters lock, counting
// under each counter's own lock, lookup and walking by name.
#include <string.h>

#include <atomic>
#include <mutex>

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
    // names.lock is the counters lock: guards the group list and the members
    // of every group. Outermost of the two counter locks; nothing else is
    // taken under it.
    zt_names::NameList names;
};

constexpr zt_names::Texts kTexts = {
    "ZT_Counter: Create: QName: %s %p, RName: %s %p\n\t",
    "ZT_Counter: Deleting: QName: %s, RName: %s",
    "ZT_Counter: Deleting RName: %s, %p",
    "ZT_Counter: Deleting unused QName: %s, %p",
    "ZT_Counter: GetConterNameFromHandle: QNp: %p, RNp: %p,\n\tQName: %s, RName: %s, Desc: %s",
    "ZT_Counter: FindNextQname: Handle: %p, Returns: %p",
    "ZT_Counter: FindNextRname: Rhandle: %p, QHandle: %p, Returns: %p",
};

// Set once, by the first ZT_CreateCounter that can make it, and kept for the
// process.
std::atomic<CounterState *> counterState;

// The state, made on first use; null (ZT_OUT_OF_MEMORY_ERROR) while memory
// for it cannot be had, and a later call tries again.
CounterState *setUp()
{
    if (CounterState *s = counterState.load(std::memory_order_acquire))
        return s;
    // Serialises the set-up; taken before any runtime lock. The pieces made
    // before a failure are kept for the next attempt.
    static std::mutex setUpLock;
    static ZTLock *lock;
    static ZTLogModule *log;
    std::lock_guard<std::mutex> hold(setUpLock);
    if (CounterState *s = counterState.load(std::memory_order_relaxed))
        return s;
    if (!lock)
        lock = ZT_NewLock();
    if (!log)
        log = ZT_NewLogModule("counters");
    auto *s = lock && log ? static_cast<CounterState *>(ZT_Calloc(1, sizeof(CounterState))) : nullptr;
    if (!s) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    zt_names::init(&s->names, lock, log, &kTexts);
    counterState.store(s, std::memory_order_release);
    ZT_LOG(log, ZT_LOG_DEBUG, ("ZT_Counter: Initialization complete"));
    return s;
}

// The state once a counter was ever created, else null.
CounterState *existing() { return counterState.load(std::memory_order_acquire); }

// Handles come from ZT_CreateCounter, so the state exists whenever a valid
// one is passed.
zt_names::NameList *namesOf() { return &existing()->names; }
ZTLogModule *logOf() { return namesOf()->log; }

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
    if (!s)
        return nullptr;
    return zt_names::create<Counter>(
        &s->names, qName, rName, description,
        [](Counter *c) { return (c->lock = ZT_NewLock()) != nullptr; },
        [](Counter *c) { ZT_DestroyLock(c->lock); });
}

void ZT_DestroyCounter(ZTCounterHandle handle)
{
    if (Counter *c = asCounter(handle))
        zt_names::destroy(namesOf(), c, [](Counter *c) { ZT_DestroyLock(c->lock); });
}

ZTCounterHandle ZT_GetCounterHandleFromName(const char *qName, const char *rName)
{
    ZT_ENSURE_INIT();
    CounterState *s = existing();
    if (!s)
        return nullptr;
    ZTLogModule *log = s->names.log;
    ZT_LOG(log, ZT_LOG_DEBUG,
           ("ZT_Counter: GetCounterHandleFromName:\n\tQName: %s, RName: %s", qName ? qName : "",
            rName ? rName : ""));
    // Under the lock, so that a lookup is safe beside threads that create or
    // destroy other counters.
    Counter *found;
    {
        ZTLockGuard hold(s->names.lock);
        found = zt_names::lookup<Counter>(&s->names, qName, rName);
    }
    ZT_LOG(log, ZT_LOG_DEBUG, ("ZT_Counter: GetConterHandleFromName: %p", static_cast<void *>(found)));
    return found;
}

void ZT_GetCounterNameFromHandle(ZTCounterHandle handle, const char **qName, const char **rName,
                                 const char **description)
{
    zt_names::names(namesOf(), asCounter(handle), qName, rName, description);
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
    return s ? zt_names::nextGroup(&s->names, static_cast<zt_names::Group *>(handle)) : nullptr;
}

ZTCounterHandle ZT_FindNextCounterRname(ZTCounterHandle rhandle, ZTCounterHandle qhandle)
{
    CounterState *s = existing();
    return s ? zt_names::nextMember(&s->names, asCounter(rhandle),
                                    static_cast<zt_names::Group *>(qhandle))
             : nullptr;
}
