// Records and internal calls of threads, locks and condition variables.
#ifndef ZOTA_THREADS_THREAD_INTERNAL_H
#define ZOTA_THREADS_THREAD_INTERNAL_H

#include <zota.h>

#include <atomic>

#include "core/clist.h"
#include "platform/md.h"

// Thread states.
enum : ZTUint32 {
    _ZT_RUNNABLE = 1,
    _ZT_RUNNING = 2,
    _ZT_LOCK_WAIT = 3,
    _ZT_COND_WAIT = 4,
    _ZT_JOIN_WAIT = 5,
    _ZT_IO_WAIT = 6,
    _ZT_SUSPENDED = 7,
    _ZT_DEAD_STATE = 8,
};

// Thread flags.
enum : ZTUint32 {
    _ZT_SYSTEM = 0x1,
    _ZT_INTERRUPT = 0x2,
    _ZT_ATTACHED = 0x4,
    _ZT_PRIMORDIAL = 0x8,
    _ZT_GLOBAL_SCOPE = 0x80,
    _ZT_IDLE_THREAD = 0x200,
    _ZT_GCABLE_THREAD = 0x400,
};


struct ZTThreadExit {
    void (*func)(void *arg);
    void *arg;
};

struct ZTThreadStack {
    char *memBase;
    ZTUint32 memSize;
    char *stackBottom;
    char *stackTop;    // page boundary at or above the first frame
    ZTUint32 stackSize;
    ZTThread *thr;
};

struct ZTThread {
    std::atomic<ZTUint32> state;
    ZTThreadPriority priority;
    void *arg;
    void (*startFunc)(void *arg);
    ZTThreadStack *stack;
    void *environment;
    ZTThreadDumpProc dump;
    void *dumpArg;

    // Thread-private data; touched only by the thread itself.
    ZTUint32 tpdLength;
    void **privateData;

    // Error state; touched only by the thread itself.
    ZTInt32 errorStringSize;
    ZTErrorCode errorCode;
    ZTInt32 osErrorCode;
    char *errorString;

    // Guards wait.cvar and wait.kicked between the thread and ZT_Interrupt.
    // Taken after (never while waiting for) the lock of a condition wait.
    ZTMDLock threadLock;

    ZTCList activeLink;  // on _zt_active_global_threadQ; _zt_threadCountLock
    ZTCList links;       // on _zt_recycleQ; _zt_recycleQLock

    struct {
        // The condition variable waited on, or null; guarded by threadLock.
        ZTCondVar *cvar;
        // ZT_Interrupt posted a kick during this wait; guarded by threadLock.
        ZTBool kicked;
    } wait;

    ZTUint32 id;
    std::atomic<ZTUint32> flags;
    ZTInt32 no_sched;

    ZTUint32 numExits;
    ZTThreadExit *ptes;

    ZTCondVar *joinCV;  // present exactly when the thread is joinable
    void *cpu;          // always null: there are no virtual processors

    ZTBool io_pending;
    ZTBool io_suspended;

    ZTMDThread md;
};

struct ZTLock {
    // The holder, or null. Written only by the thread holding md.mutex; read
    // without it by the assertions of other threads.
    std::atomic<ZTThread *> owner;
    ZTMDLock md;
};

// Marker stored as the lock of a naked condition variable (not a lock).
#define _ZT_NAKED_CV_LOCK (reinterpret_cast<ZTLock *>(static_cast<ZTUword>(0xDCE1DCE1)))

struct ZTCondVar {
    ZTLock *lock;   // the bound lock, or _ZT_NAKED_CV_LOCK
    ZTCList condQ;  // kept empty: waits use md's wait list
    // A naked condition variable's wait list is guarded by this lock, since
    // it has no bound lock; bound condition variables never take it.
    ZTMDLock ilock;
    ZTMDCondVar md;
};

// --- runtime-wide thread state (thread.cpp) --------------------------------
// _zt_threadCountLock guards the live counts, the active list and GC-ability
// changes; it is never taken while _zt_joinLock or _zt_recycleQLock is held.
extern ZTLock *_zt_threadCountLock;
// _zt_joinLock guards every join handshake (the lock of every joinCV).
extern ZTLock *_zt_joinLock;
// _zt_recycleQLock guards _zt_recycleQ and its count; never held with
// _zt_joinLock.
extern ZTLock *_zt_recycleQLock;
extern ZTLock *_zt_sleeplock;
extern ZTCList _zt_active_global_threadQ;
extern ZTCList _zt_recycleQ;
extern std::atomic<ZTUint32> _zt_recycleQCount;
extern ZTInt32 _zt_userThreadCount;
extern ZTInt32 _zt_systemThreadCount;
extern ZTInt32 _zt_globalThreadCount;
extern ZTInt32 _zt_primordialExitThreshold;
extern ZTCondVar *_zt_lastUserExitCV;

// --- internal calls ---------------------------------------------------------
ZTStatus _ZT_WaitCondVar(ZTThread *thread, ZTCondVar *cvar, ZTLock *lock, ZTIntervalTime timeout);
void _ZT_NotifyCondVar(ZTCondVar *cvar, ZTThread *me);
void _ZT_CondVarToString(ZTCondVar *cvar, char *buf, ZTUint32 buflen);
void _ZT_InitLocks(void);

ZTThread *_ZT_CreateThread(ZTThreadType type, void (*start)(void *), void *arg,
                           ZTThreadPriority priority, ZTThreadScope scope, ZTThreadState state,
                           ZTUint32 stackSize, ZTUint32 flags);
void _ZT_InitThreads(ZTThreadType type, ZTThreadPriority priority, ZTUintn maxPTDs);
void _ZT_InitStacks(void);
void _ZT_CleanupThread(ZTThread *thread);
void _ZT_NativeDestroyThread(ZTThread *thread);
void _ZT_SetThreadPriority(ZTThread *thread, ZTThreadPriority priority);
ZTUint32 _ZT_DumpPrintf(ZTFileDesc *fd, const char *fmt, ...);
void _ZT_DumpThread(ZTFileDesc *fd, ZTThread *thread);
void _ZT_DumpThreads(ZTFileDesc *fd);

// Thread-private data (tpd.cpp).
extern ZTThreadPrivateDTOR *_zt_tpd_destructors;
extern ZTInt32 _zt_privateLimit;
void _ZT_InitTPD(void);
void _ZT_CleanupTPD(void);
// Runs the destructors of thread over up to five passes and frees its array.
void _ZT_DestroyThreadPrivate(ZTThread *thread);

// True when the calling thread has a pending interrupt; clears it and sets
// ZT_PENDING_INTERRUPT_ERROR. I/O calls use it before they block.
bool _ZT_TakePendingInterrupt(ZTThread *me);

#endif  // ZOTA_THREADS_THREAD_INTERNAL_H
