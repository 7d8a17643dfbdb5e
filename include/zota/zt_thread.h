/* Threads: creation, join, interrupt, sleep, priorities, foreign threads,
 * garbage-collection support and thread dumps.
 *
 * Every thread the runtime knows runs on its own operating-system thread.
 * The scope argument is accepted for compatibility: all threads are global. */
#ifndef ZOTA_ZT_THREAD_H
#define ZOTA_ZT_THREAD_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

typedef enum ZTThreadType { ZT_USER_THREAD = 0, ZT_SYSTEM_THREAD = 1 } ZTThreadType;

typedef enum ZTThreadScope {
    ZT_LOCAL_THREAD = 0,
    ZT_GLOBAL_THREAD = 1,
    ZT_GLOBAL_BOUND_THREAD = 2
} ZTThreadScope;

typedef enum ZTThreadState { ZT_JOINABLE_THREAD = 0, ZT_UNJOINABLE_THREAD = 1 } ZTThreadState;

typedef enum ZTThreadPriority {
    ZT_PRIORITY_FIRST = 0,
    ZT_PRIORITY_LOW = 0,
    ZT_PRIORITY_NORMAL = 1,
    ZT_PRIORITY_HIGH = 2,
    ZT_PRIORITY_URGENT = 3,
    ZT_PRIORITY_LAST = 3
} ZTThreadPriority;

/* A thread's dump routine, called by ZT_ShowStatus for the current thread. */
typedef void (*ZTThreadDumpProc)(ZTFileDesc *fd, ZTThread *thread, void *arg);

/* Called by ZT_EnumerateThreads for each GC-able thread. */
typedef ZTStatus (*ZTEnumerator)(ZTThread *thread, int index, void *arg);

/* Creates a thread running start(arg). A stackSize of 0 asks for the default.
 * Returns null when the thread cannot be created. */
ZT_EXTERN(ZTThread *) ZT_CreateThread(ZTThreadType type, void (*start)(void *arg), void *arg,
                                      ZTThreadPriority priority, ZTThreadScope scope,
                                      ZTThreadState state, ZTUint32 stackSize);

/* As ZT_CreateThread, for a thread that ZT_SuspendAll stops and
 * ZT_EnumerateThreads visits. */
ZT_EXTERN(ZTThread *) ZT_CreateThreadGCAble(ZTThreadType type, void (*start)(void *arg),
                                            void *arg, ZTThreadPriority priority,
                                            ZTThreadScope scope, ZTThreadState state,
                                            ZTUint32 stackSize);

/* The calling thread's record; null in a thread the runtime does not know. */
ZT_EXTERN(ZTThread *) ZT_GetCurrentThread(void);

ZT_EXTERN(ZTUint32) ZT_GetThreadID(ZTThread *thread);
ZT_EXTERN(ZTThreadPriority) ZT_GetThreadPriority(ZTThread *thread);
ZT_EXTERN(ZTThreadType) ZT_GetThreadType(ZTThread *thread);
ZT_EXTERN(ZTThreadState) ZT_GetThreadState(ZTThread *thread);
/* Always ZT_GLOBAL_THREAD. */
ZT_EXTERN(ZTThreadScope) ZT_GetThreadScope(ZTThread *thread);

/* Values above ZT_PRIORITY_URGENT count as ZT_PRIORITY_URGENT. A priority the
 * system refuses is logged, not fatal. */
ZT_EXTERN(void) ZT_SetThreadPriority(ZTThread *thread, ZTThreadPriority priority);

/* Kept for compatibility; they do nothing and return 0. */
ZT_EXTERN(ZTInt32) ZT_GetThreadAffinityMask(ZTThread *thread, ZTUint32 *mask);
ZT_EXTERN(ZTInt32) ZT_SetThreadAffinityMask(ZTThread *thread, ZTUint32 mask);
ZT_EXTERN(ZTInt32) ZT_SetCPUAffinityMask(ZTUint32 mask);
ZT_EXTERN(void) ZT_SetConcurrency(ZTUintn numCPUs);

/* How many ended threads may be parked for reuse (0, the default, is off). */
ZT_EXTERN(void) ZT_SetThreadRecycleMode(ZTUint32 count);

/* Waits until a joinable thread has finished its start function. An
 * unjoinable thread fails with ZT_INVALID_ARGUMENT_ERROR. Only one thread may
 * join a given thread; the record must not be used afterwards. */
ZT_EXTERN(ZTStatus) ZT_JoinThread(ZTThread *thread);

/* Sets the thread's interrupt flag and wakes it from a condition wait, a
 * sleep, or a blocked socket or file wait; the interrupted call fails with
 * ZT_PENDING_INTERRUPT_ERROR and clears the flag. */
ZT_EXTERN(ZTStatus) ZT_Interrupt(ZTThread *thread);

/* Clears the calling thread's interrupt flag. */
ZT_EXTERN(void) ZT_ClearInterrupt(void);

/* Sleeps for ticks (ZT_INTERVAL_NO_WAIT yields); fails with
 * ZT_PENDING_INTERRUPT_ERROR when interrupted. */
ZT_EXTERN(ZTStatus) ZT_Sleep(ZTIntervalTime ticks);

/* Obsolete: use ZT_Sleep(ZT_INTERVAL_NO_WAIT). */
ZT_EXTERN(ZTStatus) ZT_Yield(void);

/* Return the caller's record; they attach and detach nothing. */
ZT_EXTERN(ZTThread *) ZT_AttachThread(ZTThreadType type, ZTThreadPriority priority,
                                      ZTThreadStack *stack);
ZT_EXTERN(void) ZT_DetachThread(void);
/* Not implemented: null with ZT_NOT_IMPLEMENTED_ERROR. */
ZT_EXTERN(ZTThread *) ZT_AttachThreadGCAble(void);

/* Makes the calling foreign thread known to the runtime (or returns its
 * record when it is already known), and undoes that. */
ZT_EXTERN(ZTThread *) _ZTI_AttachThread(ZTThreadType type, ZTThreadPriority priority,
                                        ZTThreadStack *stack, ZTUint32 flags);
ZT_EXTERN(void) _ZTI_DetachThread(void);

/* Set or clear GC-ability of the calling thread. */
ZT_EXTERN(void) ZT_SetThreadGCAble(void);
ZT_EXTERN(void) ZT_ClearThreadGCAble(void);

/* Stops every other GC-able thread until ZT_ResumeAll. Between the two calls
 * the caller must not lock or unlock any lock. */
ZT_EXTERN(void) ZT_SuspendAll(void);
ZT_EXTERN(void) ZT_ResumeAll(void);

/* Only between ZT_SuspendAll and ZT_ResumeAll: calls func for every GC-able
 * thread; stops at the first result other than ZT_SUCCESS and returns it. */
ZT_EXTERN(ZTStatus) ZT_EnumerateThreads(ZTEnumerator func, void *arg);

/* The stack pointer saved by the last register capture of the thread. */
ZT_EXTERN(ZTWord) ZT_GetSP(ZTThread *thread);

/* Opaque per-thread value for the caller. */
ZT_EXTERN(void *) GetExecutionEnvironment(ZTThread *thread);
ZT_EXTERN(void) SetExecutionEnvironment(ZTThread *thread, void *environment);

/* The dump routine run by ZT_ShowStatus; the runtime owns arg and frees it
 * with ZT_Free when the thread ends. */
ZT_EXTERN(void) ZT_SetThreadDumpProc(ZTThread *thread, ZTThreadDumpProc dump, void *arg);

/* Writes the thread dump to standard error. */
ZT_EXTERN(void) ZT_ShowStatus(void);

/* Exported runtime state. */
ZT_EXTERN_DATA(ZTUint32) _zt_recycleThreads;
ZT_EXTERN_DATA(ZTBool) suspendAllOn;
ZT_EXTERN_DATA(ZTThread *) suspendAllThread;

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_THREAD_H */
