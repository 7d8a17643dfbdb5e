// Threads: records, creation with reuse of ended threads, start and end,
// join, interrupt, sleep, priorities, foreign threads, GC support, dumps.
#include <string.h>

#include "core/runtime.h"
#include "threads/thread_internal.h"

// --- runtime-wide state -------------------------------------------------------

ZTLock *_zt_threadCountLock;
ZTLock *_zt_joinLock;
ZTLock *_zt_recycleQLock;
ZTLock *_zt_sleeplock;
// Guards the stack-record cache, which this platform's threads do not use
// (their stacks come from the system); kept so the start-up order holds.
static ZTLock *_zt_stackLock;

ZTCList _zt_active_global_threadQ;
ZTCList _zt_recycleQ;
std::atomic<ZTUint32> _zt_recycleQCount;
ZTInt32 _zt_userThreadCount;
ZTInt32 _zt_systemThreadCount;
ZTInt32 _zt_globalThreadCount;
ZTInt32 _zt_primordialExitThreshold;
ZTCondVar *_zt_lastUserExitCV;
static ZTUint32 _zt_lastThreadId;

ZTUint32 _zt_recycleThreads;
ZTBool suspendAllOn;
ZTThread *suspendAllThread;

namespace {

constexpr ZTUint32 kDefaultStackSize = 32767;

// Priorities above urgent count as urgent, and below low (a negative value
// passed through the enumeration) as low.
ZTThreadPriority clampPriority(ZTThreadPriority p)
{
    int v = static_cast<int>(p);
    if (v < ZT_PRIORITY_LOW)
        return ZT_PRIORITY_LOW;
    return v > ZT_PRIORITY_URGENT ? ZT_PRIORITY_URGENT : p;
}

ZTUint32 roundToPages(ZTUint32 size)
{
    ZTUint32 page = static_cast<ZTUint32>(ZT_GetPageSize());
    return (size + page - 1) & ~(page - 1);
}

char *pageAbove(const void *addr)
{
    ZTUword page = static_cast<ZTUword>(ZT_GetPageSize());
    return reinterpret_cast<char *>((reinterpret_cast<ZTUword>(addr) + page - 1) & ~(page - 1));
}

ZTUint32 recycleLimit() { return __atomic_load_n(&_zt_recycleThreads, __ATOMIC_ACQUIRE); }

// Takes a thread out of the live counts, waking ZT_Cleanup when only the
// primordial thread is left.
void uncount(ZTThread *thread)
{
    ZTLockGuard hold(_zt_threadCountLock);
    if (thread->flags.load(std::memory_order_relaxed) & _ZT_SYSTEM) {
        __atomic_sub_fetch(&_zt_systemThreadCount, 1, __ATOMIC_ACQ_REL);
    } else if (__atomic_sub_fetch(&_zt_userThreadCount, 1, __ATOMIC_ACQ_REL) ==
               _zt_primordialExitThreshold) {
        ZT_NotifyCondVar(_zt_lastUserExitCV);
    }
}

void countNew(ZTThread *thread, ZTThreadType type)
{
    if (type == ZT_SYSTEM_THREAD) {
        thread->flags.fetch_or(_ZT_SYSTEM, std::memory_order_relaxed);
        __atomic_add_fetch(&_zt_systemThreadCount, 1, __ATOMIC_ACQ_REL);
    } else {
        __atomic_add_fetch(&_zt_userThreadCount, 1, __ATOMIC_ACQ_REL);
    }
}

void freeRecord(ZTThread *thread)
{
    if (thread->joinCV)
        ZT_DestroyCondVar(thread->joinCV);
    ZT_Free(thread->stack);
    ZT_Free(thread->privateData);
    _ZT_MD_FREE_LOCK(&thread->threadLock);
    ZT_Free(thread);
}

void setPriorityAtomic(ZTThread *thread, ZTThreadPriority p)
{
    __atomic_store_n(&thread->priority, p, __ATOMIC_SEQ_CST);
}

ZTThreadPriority priorityOf(ZTThread *thread)
{
    return __atomic_load_n(&thread->priority, __ATOMIC_SEQ_CST);
}

void *nativeRunThread(void *arg);

ZTThread *nativeCreateThread(ZTThreadType type, void (*start)(void *), void *arg,
                             ZTThreadPriority priority, ZTThreadScope scope, ZTThreadState state,
                             ZTUint32 stackSize, ZTUint32 flags)
{
    priority = clampPriority(priority);
    ZTThread *thread = static_cast<ZTThread *>(ZT_Calloc(1, sizeof(ZTThread)));
    if (!thread)
        return nullptr;
    thread->priority = priority;
    thread->state.store(_ZT_RUNNING, std::memory_order_relaxed);
    thread->md.wakeFd.store(-1, std::memory_order_relaxed);
    _ZT_MD_NEW_LOCK(&thread->threadLock);

    ZT_Lock(_zt_threadCountLock);
    thread->id = ++_zt_lastThreadId;
    thread->flags.store(flags | _ZT_GLOBAL_SCOPE, std::memory_order_relaxed);
    countNew(thread, type);
    ZT_Unlock(_zt_threadCountLock);

    thread->stack = static_cast<ZTThreadStack *>(ZT_Calloc(1, sizeof(ZTThreadStack)));
    if (!thread->stack) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
    } else {
        thread->stack->stackSize = stackSize ? stackSize : kDefaultStackSize;
        thread->stack->thr = thread;
        thread->startFunc = start;
        thread->arg = arg;
        bool ok = true;
        if (state == ZT_JOINABLE_THREAD) {
            thread->joinCV = ZT_NewCondVar(_zt_joinLock);
            ok = thread->joinCV != nullptr;
        }
        if (ok) {
            if (_ZT_MD_CREATE_THREAD(thread, nativeRunThread, priority, scope, state, stackSize) ==
                ZT_SUCCESS)
                return thread;
            if (thread->joinCV) {
                ZT_DestroyCondVar(thread->joinCV);
                thread->joinCV = nullptr;
            }
        }
        ZT_Free(thread->stack);
    }

    // Undo: the thread never ran.
    uncount(thread);
    _ZT_MD_FREE_LOCK(&thread->threadLock);
    ZT_Free(thread);
    return nullptr;
}

// Takes the oldest parked thread, or null.
ZTThread *takeParkedThread()
{
    if (_zt_recycleQCount.load(std::memory_order_acquire) == 0)
        return nullptr;
    ZTThread *thread = nullptr;
    ZT_Lock(_zt_recycleQLock);
    if (!ZT_CLIST_IS_EMPTY(&_zt_recycleQ)) {
        ZTCList *link = _zt_recycleQ.next;
        ZT_REMOVE_AND_INIT_LINK(link);
        _zt_recycleQCount.fetch_sub(1, std::memory_order_acq_rel);
        thread = ZT_CLIST_ENTRY(link, ZTThread, links);
    }
    ZT_Unlock(_zt_recycleQLock);
    return thread;
}

// Parks an ended thread for reuse unless the queue already holds as many as
// the recycle mode allows (tested under the lock, so threads ending together
// cannot overfill it). Returns whether the thread was parked.
bool parkThread(ZTThread *thread, ZTUint32 limit)
{
    ZTLockGuard hold(_zt_recycleQLock);
    if (_zt_recycleQCount.load(std::memory_order_relaxed) >= limit)
        return false;
    ZT_APPEND_LINK(&thread->links, &_zt_recycleQ);
    _zt_recycleQCount.fetch_add(1, std::memory_order_acq_rel);
    return true;
}

// Gives a parked thread a new start function and wakes it; false when the
// join condition variable it needs cannot be made.
bool reuseThread(ZTThread *thread, ZTThreadType type, void (*start)(void *), void *arg,
                 ZTThreadPriority priority, ZTThreadState state, ZTUint32 flags)
{
    for (ZTUint32 i = 0; i < thread->tpdLength; i++)
        ZT_ASSERT(thread->privateData[i] == NULL);
    ZT_ASSERT(thread->dumpArg == 0 && thread->dump == 0);
    ZT_ASSERT(thread->numExits == 0 && thread->ptes == 0);
    ZT_ASSERT(thread->errorString == 0 && thread->errorStringSize == 0);

    if (state == ZT_JOINABLE_THREAD && !thread->joinCV) {
        thread->joinCV = ZT_NewCondVar(_zt_joinLock);
        if (!thread->joinCV)
            return false;
    } else if (state != ZT_JOINABLE_THREAD && thread->joinCV) {
        ZT_DestroyCondVar(thread->joinCV);
        thread->joinCV = nullptr;
    }

    thread->errorCode = 0;
    thread->osErrorCode = 0;
    thread->io_pending = ZT_FALSE;
    thread->io_suspended = ZT_FALSE;
    thread->environment = nullptr;
    thread->startFunc = start;
    thread->arg = arg;
    thread->flags.store(flags, std::memory_order_relaxed);
    countNew(thread, type);
    // The thread still runs at the priority it was last given; applying the
    // same one again would only add a system call to every reuse.
    if (priorityOf(thread) != priority) {
        setPriorityAtomic(thread, priority);
        _ZT_MD_SET_PRIORITY(&thread->md, priority);
    }
    thread->state.store(_ZT_RUNNING, std::memory_order_relaxed);
    _ZT_MD_WAKEUP_WAITER(thread);
    return true;
}

void *nativeRunThread(void *arg)
{
    ZTThread *thread = static_cast<ZTThread *>(arg);
    _ZT_MD_SET_CURRENT_THREAD(thread);

    if (thread->stack->stackTop == 0) {
        // The frame address, not a local's: a sanitizer may keep locals off
        // the stack.
        thread->stack->memSize = thread->stack->stackSize;
        thread->stack->stackTop = pageAbove(__builtin_frame_address(0));
        thread->stack->memBase = thread->stack->stackTop;
        thread->stack->stackBottom = thread->stack->stackTop - thread->stack->stackSize;
    }

    if (_ZT_MD_INIT_THREAD(thread) != ZT_SUCCESS) {
        // The creator was already told of success; leave the counts so that
        // ZT_Cleanup does not wait for a thread that never ran.
        uncount(thread);
        _ZT_MD_SET_CURRENT_THREAD(nullptr);
        freeRecord(thread);
        return nullptr;
    }
    // The id is known only now; a priority set before this point was stored
    // and is applied here.
    _ZT_MD_SET_PRIORITY(&thread->md, priorityOf(thread));

    for (;;) {
        thread->state.store(_ZT_RUNNING, std::memory_order_relaxed);
        ZT_Lock(_zt_threadCountLock);
        ZT_APPEND_LINK(&thread->activeLink, &_zt_active_global_threadQ);
        _zt_globalThreadCount++;
        ZT_Unlock(_zt_threadCountLock);

        thread->startFunc(thread->arg);

        ZT_ASSERT(thread->io_pending == ZT_FALSE);
        ZT_ASSERT(thread->io_suspended == ZT_FALSE);

        ZT_Lock(_zt_threadCountLock);
        ZT_REMOVE_AND_INIT_LINK(&thread->activeLink);
        _zt_globalThreadCount--;
        ZT_Unlock(_zt_threadCountLock);

        ZT_RTLOG(_zt_threadLog, ZT_LOG_DEBUG, ("thread exiting"));
        _ZT_CleanupThread(thread);
        ZT_ASSERT(thread == _ZT_MD_CURRENT_THREAD());

        if (thread->joinCV) {
            ZT_Lock(_zt_joinLock);
            thread->state.store(_ZT_JOIN_WAIT, std::memory_order_release);
            ZT_NotifyCondVar(thread->joinCV);
            ZT_Unlock(_zt_joinLock);
            thread->state.notify_all();  // a joiner the runtime does not know
            // Wait for a post, not for the state: the record may be freed once
            // the thread goes on, so whoever posts must be done with it. The
            // joiner either releases the thread (RUNNABLE), or finishes its
            // life for it and parks it, in which case the post comes from the
            // creation that reuses it (RUNNING) or, when the queue filled up
            // meanwhile, from the joiner telling it to end (DEAD).
            _ZT_MD_WAIT(thread, ZT_INTERVAL_NO_TIMEOUT);
            ZTUint32 st = thread->state.load(std::memory_order_acquire);
            ZT_ASSERT(st != _ZT_JOIN_WAIT);
            if (st == _ZT_RUNNING)
                continue;
            if (st == _ZT_DEAD_STATE)
                break;
        }

        uncount(thread);
        thread->state.store(_ZT_DEAD_STATE, std::memory_order_relaxed);

        ZTUint32 limit = recycleLimit();
        if (limit == 0 || _zt_recycleQCount.load(std::memory_order_acquire) >= limit ||
            !parkThread(thread, limit))
            break;
        // Woken by a creation that reused the record (reuseThread); consuming
        // that post leaves none behind to end a later wait early.
        _ZT_MD_WAIT(thread, ZT_INTERVAL_NO_TIMEOUT);
    }

    _ZT_MD_LOCK(&thread->threadLock);  // against a concurrent ZT_Interrupt
    _ZT_MD_EXIT_THREAD(thread);
    _ZT_MD_UNLOCK(&thread->threadLock);
    freeRecord(thread);
    return nullptr;
}

}  // namespace

// --- creation and identity ----------------------------------------------------

ZTThread *_ZT_CreateThread(ZTThreadType type, void (*start)(void *), void *arg,
                           ZTThreadPriority priority, ZTThreadScope scope, ZTThreadState state,
                           ZTUint32 stackSize, ZTUint32 flags)
{
    (void)scope;  // every thread is global
    priority = clampPriority(priority);
    ZT_ENSURE_INIT();
    if (stackSize == 0)
        stackSize = kDefaultStackSize;
    stackSize = roundToPages(stackSize);
    flags = (flags & ~_ZT_IDLE_THREAD) | _ZT_GLOBAL_SCOPE;

    if (ZTThread *thread = takeParkedThread()) {
        if (reuseThread(thread, type, start, arg, priority, state, flags))
            return thread;
        // Without memory for its join condition variable the record goes
        // back to the queue it came from, which has room for it.
        parkThread(thread, ~0u);
    }
    return nativeCreateThread(type, start, arg, priority, ZT_GLOBAL_THREAD, state, stackSize, flags);
}

ZTThread *ZT_CreateThread(ZTThreadType type, void (*start)(void *), void *arg,
                          ZTThreadPriority priority, ZTThreadScope scope, ZTThreadState state,
                          ZTUint32 stackSize)
{
    return _ZT_CreateThread(type, start, arg, priority, scope, state, stackSize, 0);
}

ZTThread *ZT_CreateThreadGCAble(ZTThreadType type, void (*start)(void *), void *arg,
                                ZTThreadPriority priority, ZTThreadScope scope,
                                ZTThreadState state, ZTUint32 stackSize)
{
    return _ZT_CreateThread(type, start, arg, priority, scope, state, stackSize,
                            _ZT_GCABLE_THREAD);
}

ZTThread *ZT_GetCurrentThread(void)
{
    ZT_ENSURE_INIT();
    return _ZT_MD_CURRENT_THREAD();
}

ZTUint32 ZT_GetThreadID(ZTThread *thread) { return thread->id; }

ZTThreadPriority ZT_GetThreadPriority(ZTThread *thread) { return priorityOf(thread); }

ZTThreadType ZT_GetThreadType(ZTThread *thread)
{
    return (thread->flags.load(std::memory_order_relaxed) & _ZT_SYSTEM) ? ZT_SYSTEM_THREAD
                                                                          : ZT_USER_THREAD;
}

ZTThreadState ZT_GetThreadState(ZTThread *thread)
{
    return thread->joinCV ? ZT_JOINABLE_THREAD : ZT_UNJOINABLE_THREAD;
}

ZTThreadScope ZT_GetThreadScope(ZTThread *thread)
{
    (void)thread;
    ZT_ENSURE_INIT();
    return ZT_GLOBAL_THREAD;
}

void ZT_SetThreadPriority(ZTThread *thread, ZTThreadPriority priority)
{
    priority = clampPriority(priority);
    setPriorityAtomic(thread, priority);
    _ZT_MD_SET_PRIORITY(&thread->md, priority);
}

void _ZT_SetThreadPriority(ZTThread *thread, ZTThreadPriority priority)
{
    _ZT_MD_SET_PRIORITY(&thread->md, priority);
}

ZTInt32 ZT_GetThreadAffinityMask(ZTThread *, ZTUint32 *) { return 0; }
ZTInt32 ZT_SetThreadAffinityMask(ZTThread *, ZTUint32) { return 0; }
ZTInt32 ZT_SetCPUAffinityMask(ZTUint32) { return 0; }
void ZT_SetConcurrency(ZTUintn) {}

void *GetExecutionEnvironment(ZTThread *thread) { return thread->environment; }
void SetExecutionEnvironment(ZTThread *thread, void *environment)
{
    thread->environment = environment;
}

void ZT_SetThreadRecycleMode(ZTUint32 count)
{
    // Start-up resets the mode, so a setting made as a program's first call
    // must come after it.
    ZT_ENSURE_INIT();
    __atomic_store_n(&_zt_recycleThreads, count, __ATOMIC_RELEASE);
}

// --- waiting and waking -------------------------------------------------------

ZTStatus ZT_JoinThread(ZTThread *thread)
{
    if (!thread->joinCV) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return ZT_FAILURE;
    }
    if (!ZT_CLIST_IS_EMPTY(&thread->joinCV->condQ))
        return ZT_FAILURE;
    if (!_ZT_MD_CURRENT_THREAD()) {
        // A joiner the runtime does not know cannot wait on a condition
        // variable (the wait fails at once, and it would spin holding the
        // join lock the ending thread needs); it waits on the state word.
        ZTUint32 s;
        while ((s = thread->state.load(std::memory_order_acquire)) != _ZT_JOIN_WAIT)
            thread->state.wait(s, std::memory_order_acquire);
    } else {
        // A thread about to end usually does so within microseconds; a short,
        // bounded spin saves the sleep and the wake-up of both threads.
        _ZT_MD_SpinUntil([thread] {
            return thread->state.load(std::memory_order_acquire) == _ZT_JOIN_WAIT;
        });
        ZT_Lock(_zt_joinLock);
        // An interrupt of the joiner ends one wait; the join goes on waiting.
        while (thread->state.load(std::memory_order_relaxed) != _ZT_JOIN_WAIT)
            ZT_WaitCondVar(thread->joinCV, ZT_INTERVAL_NO_TIMEOUT);
        ZT_Unlock(_zt_joinLock);
    }
    // With recycling on, the joiner ends the thread's life itself and parks
    // it, so the thread sleeps on until a creation reuses it: one wake-up
    // fewer per thread than waking it to park itself.
    ZTUint32 limit = recycleLimit();
    if (limit != 0 && _zt_recycleQCount.load(std::memory_order_acquire) < limit) {
        uncount(thread);
        thread->state.store(_ZT_DEAD_STATE, std::memory_order_release);
        if (parkThread(thread, limit))
            return ZT_SUCCESS;
        // The queue filled up meanwhile: the thread ends (it is uncounted).
        _ZT_MD_WAKEUP_WAITER(thread);
        return ZT_SUCCESS;
    }
    // The ended thread waits for this post itself (not for the state), so it
    // frees its record only after the post has been made.
    thread->state.store(_ZT_RUNNABLE, std::memory_order_release);
    _ZT_MD_WAKEUP_WAITER(thread);
    return ZT_SUCCESS;
}

ZTStatus ZT_Interrupt(ZTThread *thread)
{
    thread->flags.fetch_or(_ZT_INTERRUPT, std::memory_order_seq_cst);
    _ZT_MD_LOCK(&thread->threadLock);
    if (thread->wait.cvar) {
        thread->wait.kicked = ZT_TRUE;
        _ZT_MD_EventPost(&thread->md.waitSem, ZT_MD_EV_KICK);
    }
    _ZT_MD_WakeIO(thread);
    _ZT_MD_UNLOCK(&thread->threadLock);
    return ZT_SUCCESS;
}

void ZT_ClearInterrupt(void)
{
    ZTThread *me = _ZT_MD_CURRENT_THREAD();
    if (me)
        me->flags.fetch_and(~_ZT_INTERRUPT, std::memory_order_acq_rel);
}

ZTStatus ZT_Sleep(ZTIntervalTime ticks)
{
    ZT_ENSURE_INIT();
    if (ticks == ZT_INTERVAL_NO_WAIT) {
        _ZT_MD_YIELD();
        return ZT_SUCCESS;
    }
    ZTThread *me = _ZT_MD_CURRENT_THREAD();
    ZTIntervalTime start = ZT_IntervalNow();
    if (!me) {
        // A thread the runtime does not know cannot be interrupted; it just
        // sleeps.
        for (;;) {
            ZTIntervalTime elapsed = ZT_IntervalNow() - start;
            if (elapsed > ticks)
                return ZT_SUCCESS;
            _ZT_MD_SLEEP_NS(static_cast<ZTUint64>(ticks - elapsed) * 1000000000ull /
                            ZT_TicksPerSecond());
        }
    }
    ZTCondVar *cv = ZT_NewCondVar(_zt_sleeplock);
    ZT_ASSERT(cv != NULL);
    if (!cv)
        return ZT_FAILURE;
    ZTStatus rv = ZT_SUCCESS;
    ZT_Lock(_zt_sleeplock);
    for (;;) {
        ZTIntervalTime elapsed = ZT_IntervalNow() - start;
        if (elapsed > ticks)
            break;
        if (ZT_WaitCondVar(cv, ticks - elapsed) != ZT_SUCCESS) {
            rv = ZT_FAILURE;
            break;
        }
    }
    ZT_Unlock(_zt_sleeplock);
    ZT_DestroyCondVar(cv);
    return rv;
}

ZTStatus ZT_Yield(void)
{
    static std::atomic<int> warn{1};
    if (warn.exchange(0, std::memory_order_relaxed))
        _ZT_Obsolete("ZT_Yield()", "ZT_Sleep(ZT_INTERVAL_NO_WAIT)");
    return ZT_Sleep(ZT_INTERVAL_NO_WAIT);
}

// --- end of a thread ------------------------------------------------------------

void _ZT_CleanupThread(ZTThread *thread)
{
    // One pass: a value a destructor stores again under an earlier index
    // stays; under this or a later index it is destroyed or cleared.
    for (ZTUint32 i = 0; i < thread->tpdLength; i++) {
        void *value = thread->privateData[i];
        ZTThreadPrivateDTOR dtor =
            _zt_tpd_destructors ? __atomic_load_n(&_zt_tpd_destructors[i], __ATOMIC_ACQUIRE) : nullptr;
        if (dtor && value)
            dtor(value);
        thread->privateData[i] = nullptr;
    }

    ZT_Free(thread->dumpArg);
    thread->dumpArg = nullptr;
    thread->dump = nullptr;

    for (ZTUint32 i = 0; i < thread->numExits; i++) {
        if (thread->ptes[i].func) {
            thread->ptes[i].func(thread->ptes[i].arg);
            thread->ptes[i].func = nullptr;
        }
    }
    ZT_Free(thread->ptes);
    thread->ptes = nullptr;
    thread->numExits = 0;
    ZT_ASSERT(thread->numExits == 0);

    ZT_Free(thread->errorString);
    thread->errorString = nullptr;
    thread->errorStringSize = 0;
    thread->environment = nullptr;
}

void _ZT_NativeDestroyThread(ZTThread *thread) { freeRecord(thread); }

// --- initialisation -------------------------------------------------------------

void _ZT_InitStacks(void)
{
    if (!_zt_stackLock)
        _zt_stackLock = ZT_NewLock();
}

void _ZT_InitThreads(ZTThreadType type, ZTThreadPriority priority, ZTUintn maxPTDs)
{
    (void)maxPTDs;
    // These survive ZT_Cleanup and serve a runtime started again.
    if (!_zt_joinLock)
        _zt_joinLock = ZT_NewLock();
    if (!_zt_threadCountLock)
        _zt_threadCountLock = ZT_NewLock();

    ZTThreadStack *stack = static_cast<ZTThreadStack *>(ZT_Calloc(1, sizeof(ZTThreadStack)));
    ZTThread *thread = static_cast<ZTThread *>(ZT_Calloc(1, sizeof(ZTThread)));
    if (!thread || !stack || !_zt_joinLock || !_zt_threadCountLock)
        ZT_Abort();
    stack->stackTop = pageAbove(__builtin_frame_address(0));
    stack->thr = thread;
    thread->stack = stack;
    thread->priority = clampPriority(priority);
    thread->state.store(_ZT_RUNNING, std::memory_order_relaxed);
    _ZT_MD_NEW_LOCK(&thread->threadLock);
    _ZT_MD_SET_CURRENT_THREAD(thread);

    if (type == ZT_SYSTEM_THREAD) {
        thread->flags.store(_ZT_SYSTEM, std::memory_order_relaxed);
        _zt_primordialExitThreshold = 0;
        _zt_systemThreadCount = 1;
        _zt_userThreadCount = 0;
    } else {
        _zt_primordialExitThreshold = 1;
        _zt_userThreadCount = 1;
        _zt_systemThreadCount = 0;
    }
    thread->no_sched = 1;
    if (!_zt_lastUserExitCV)
        _zt_lastUserExitCV = ZT_NewCondVar(_zt_threadCountLock);
    ZT_ASSERT(_zt_lastUserExitCV != NULL);

    thread->flags.fetch_or(_ZT_PRIMORDIAL | _ZT_GLOBAL_SCOPE, std::memory_order_relaxed);
    _ZT_MD_INIT_THREAD(thread);

    // A start after ZT_Cleanup keeps the list: system threads of the earlier
    // start (which the shutdown does not wait for) may still be on it and
    // will take themselves off it when they end.
    ZT_Lock(_zt_threadCountLock);
    if (!_zt_active_global_threadQ.next)
        ZT_INIT_CLIST(&_zt_active_global_threadQ);
    ZT_APPEND_LINK(&thread->activeLink, &_zt_active_global_threadQ);
    _zt_globalThreadCount++;
    ZT_Unlock(_zt_threadCountLock);

    __atomic_store_n(&_zt_recycleThreads, 0, __ATOMIC_RELEASE);
    if (!_zt_recycleQLock)
        _zt_recycleQLock = ZT_NewLock();
    ZT_ASSERT(_zt_recycleQLock != NULL);
    // Likewise threads parked before a ZT_Cleanup stay parked for reuse, and
    // one that began to end before the shutdown may still be parking.
    ZTLockGuard hold(_zt_recycleQLock);
    if (!_zt_recycleQ.next) {
        ZT_INIT_CLIST(&_zt_recycleQ);
        _zt_recycleQCount.store(0, std::memory_order_relaxed);
    }
}

// --- foreign threads ------------------------------------------------------------

ZTThread *ZT_AttachThread(ZTThreadType type, ZTThreadPriority priority, ZTThreadStack *stack)
{
    (void)type;
    (void)priority;
    (void)stack;
    return ZT_GetCurrentThread();
}

void ZT_DetachThread(void) {}

ZTThread *ZT_AttachThreadGCAble(void)
{
    ZT_SetError(ZT_NOT_IMPLEMENTED_ERROR, 0);
    return nullptr;
}

ZTThread *_ZTI_AttachThread(ZTThreadType type, ZTThreadPriority priority, ZTThreadStack *stack,
                            ZTUint32 flags)
{
    ZT_ENSURE_INIT();
    if (ZTThread *me = _ZT_MD_CURRENT_THREAD())
        return me;

    ZTThread *thread = static_cast<ZTThread *>(ZT_Calloc(1, sizeof(ZTThread)));
    if (!thread)
        return nullptr;
    thread->priority = clampPriority(priority);
    thread->stack = stack;
    thread->state.store(_ZT_RUNNING, std::memory_order_relaxed);
    thread->md.wakeFd.store(-1, std::memory_order_relaxed);
    _ZT_MD_NEW_LOCK(&thread->threadLock);
    thread->flags.store(flags | _ZT_GLOBAL_SCOPE | _ZT_ATTACHED, std::memory_order_relaxed);
    if (!stack) {
        thread->stack = static_cast<ZTThreadStack *>(ZT_Calloc(1, sizeof(ZTThreadStack)));
        if (!thread->stack) {
            _ZT_MD_FREE_LOCK(&thread->threadLock);
            ZT_Free(thread);
            return nullptr;
        }
        thread->stack->stackSize = kDefaultStackSize;
        thread->stack->thr = thread;
    }
    _ZT_MD_SET_CURRENT_THREAD(thread);
    if (_ZT_MD_INIT_THREAD(thread) != ZT_SUCCESS) {
        _ZT_MD_SET_CURRENT_THREAD(nullptr);
        if (!stack)
            ZT_Free(thread->stack);
        _ZT_MD_FREE_LOCK(&thread->threadLock);
        ZT_Free(thread);
        return nullptr;
    }
    ZT_Lock(_zt_threadCountLock);
    countNew(thread, type);
    ZT_Unlock(_zt_threadCountLock);
    return thread;
}

void _ZTI_DetachThread(void)
{
    ZTThread *me = _ZT_MD_CURRENT_THREAD();
    if (!me || (me->flags.load(std::memory_order_relaxed) & _ZT_PRIMORDIAL))
        return;
    ZT_ASSERT(me->flags & _ZT_ATTACHED);
    _ZT_CleanupThread(me);
    ZT_Free(me->privateData);
    me->privateData = nullptr;
    me->tpdLength = 0;

    uncount(me);

    _ZT_MD_LOCK(&me->threadLock);
    _ZT_MD_CLEAN_THREAD(me);
    _ZT_MD_UNLOCK(&me->threadLock);
    _ZT_MD_SET_CURRENT_THREAD(nullptr);
    if (me->stack && me->stack->thr == me)
        ZT_Free(me->stack);
    _ZT_MD_FREE_LOCK(&me->threadLock);
    ZT_Free(me);
}

// --- garbage-collection support --------------------------------------------------

void ZT_SetThreadGCAble(void)
{
    ZT_ENSURE_INIT();
    ZTThread *me = _ZT_MD_CURRENT_THREAD();
    ZT_Lock(_zt_threadCountLock);
    me->flags.fetch_or(_ZT_GCABLE_THREAD, std::memory_order_relaxed);
    ZT_Unlock(_zt_threadCountLock);
}

void ZT_ClearThreadGCAble(void)
{
    ZT_ENSURE_INIT();
    ZTThread *me = _ZT_MD_CURRENT_THREAD();
    ZT_Lock(_zt_threadCountLock);
    me->flags.fetch_and(~_ZT_GCABLE_THREAD, std::memory_order_relaxed);
    ZT_Unlock(_zt_threadCountLock);
}

template <typename F>
static void forEachGCAble(F &&f)
{
    for (ZTCList *l = _zt_active_global_threadQ.next; l != &_zt_active_global_threadQ; l = l->next) {
        ZTThread *t = ZT_CLIST_ENTRY(l, ZTThread, activeLink);
        if (t->flags.load(std::memory_order_relaxed) & _ZT_GCABLE_THREAD) {
            if (!f(t))
                return;
        }
    }
}

void ZT_SuspendAll(void)
{
    ZTThread *me = _ZT_MD_CURRENT_THREAD();
    ZT_Lock(_zt_threadCountLock);
    __atomic_store_n(&suspendAllOn, ZT_TRUE, __ATOMIC_RELEASE);
    __atomic_store_n(&suspendAllThread, me, __ATOMIC_RELEASE);
    forEachGCAble([me](ZTThread *t) {
        if (t != me)
            _ZT_MD_SUSPEND_THREAD(t);
        return true;
    });
}

void ZT_ResumeAll(void)
{
    ZTThread *me = _ZT_MD_CURRENT_THREAD();
    ZT_ASSERT(__atomic_load_n(&suspendAllThread, __ATOMIC_ACQUIRE) == me);
    forEachGCAble([me](ZTThread *t) {
        if (t != me)
            _ZT_MD_RESUME_THREAD(t);
        return true;
    });
    __atomic_store_n(&suspendAllThread, nullptr, __ATOMIC_RELEASE);
    __atomic_store_n(&suspendAllOn, ZT_FALSE, __ATOMIC_RELEASE);
    ZT_Unlock(_zt_threadCountLock);
}

ZTStatus ZT_EnumerateThreads(ZTEnumerator func, void *arg)
{
    ZT_ASSERT(suspendAllOn);
    ZTStatus rv = ZT_SUCCESS;
    int index = 0;
    forEachGCAble([&](ZTThread *t) {
        rv = func(t, index++, arg);
        return rv == ZT_SUCCESS;
    });
    return rv;
}

ZTWord ZT_GetSP(ZTThread *thread) { return thread->md.savedRegisters[6]; }

// --- dumps ------------------------------------------------------------------------

void ZT_SetThreadDumpProc(ZTThread *thread, ZTThreadDumpProc dump, void *arg)
{
    thread->dump = dump;
    thread->dumpArg = arg;
}

ZTUint32 _ZT_DumpPrintf(ZTFileDesc *fd, const char *fmt, ...)
{
    char buf[100];
    va_list ap;
    va_start(ap, fmt);
    ZTUint32 n = ZT_vsnprintf(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    ZT_Write(fd, buf, static_cast<ZTInt32>(n));
    return n;
}

void _ZT_DumpThread(ZTFileDesc *fd, ZTThread *thread)
{
    if (thread->dump)
        thread->dump(fd, thread, thread->dumpArg);
}

void _ZT_DumpThreads(ZTFileDesc *fd)
{
    _ZT_DumpPrintf(fd, "Current Thread:\n");
    if (ZTThread *me = _ZT_MD_CURRENT_THREAD())
        _ZT_DumpThread(fd, me);
    _ZT_DumpPrintf(fd, "Runnable Threads:\n");
    _ZT_DumpPrintf(fd, "CondVar timed wait Threads:\n");
    _ZT_DumpPrintf(fd, "CondVar wait Threads:\n");
    _ZT_DumpPrintf(fd, "Suspended Threads:\n");
}

void ZT_ShowStatus(void) { _ZT_DumpThreads(ZT_GetSpecialFD(ZT_StandardError)); }
