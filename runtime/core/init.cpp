// Initialisation, version check, call-once and shutdown.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/runtime.h"
#include "threads/thread_internal.h"

ZTBool _zt_initialized = ZT_FALSE;

ZTLogModule *_zt_clockLog;
ZTLogModule *_zt_cmonLog;
ZTLogModule *_zt_ioLog;
ZTLogModule *_zt_monLog;
ZTLogModule *_zt_linkerLog;
ZTLogModule *_zt_cvarLog;
ZTLogModule *_zt_schedLog;
ZTLogModule *_zt_threadLog;
ZTLogModule *_zt_gcLog;

namespace {

// The call-once statics: one lock and condition variable shared by every
// ZTOnceControl; waiters for different records wake together and re-test.
struct {
    ZTLock *ml;
    ZTCondVar *cv;
} mod_init;

}  // namespace

std::atomic<int> _zt_initState{0};

// True on the thread that is running start-up, whose own calls into the
// runtime must not wait for start-up to finish.
static __thread bool startingHere;

static void initSteps(void);

void _ZT_InitRuntime(void)
{
    if (_zt_initState.load(std::memory_order_acquire) == 2 || startingHere)
        return;
    int expected = 0;
    if (!_zt_initState.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        // Another thread's first call is starting the runtime; wait for it.
        int state;
        while ((state = _zt_initState.load(std::memory_order_acquire)) != 2)
            _zt_initState.wait(state, std::memory_order_acquire);
        return;
    }
    startingHere = true;
    initSteps();
    startingHere = false;
    _zt_initState.store(2, std::memory_order_release);
    _zt_initState.notify_all();
}

static void initSteps(void)
{
    // First, so that the runtime's own calls made from here on do not start
    // it again.
    __atomic_store_n(&_zt_initialized, ZT_TRUE, __ATOMIC_RELEASE);

    ZT_GetPageSize();

    // A runtime started again after ZT_Cleanup keeps the records of its
    // first start (modules, the locks below) rather than leaking them.
    struct {
        ZTLogModule **module;
        const char *name;
    } const modules[] = {{&_zt_clockLog, "clock"}, {&_zt_cmonLog, "cmon"},
                         {&_zt_ioLog, "io"},       {&_zt_monLog, "mon"},
                         {&_zt_linkerLog, "linker"}, {&_zt_cvarLog, "cvar"},
                         {&_zt_schedLog, "sched"}, {&_zt_threadLog, "thread"},
                         {&_zt_gcLog, "gc"}};
    for (const auto &m : modules) {
        if (!*m.module)
            *m.module = ZT_NewLogModule(m.name);
    }

    _ZT_MD_EARLY_INIT();
    _ZT_InitLocks();
    _ZT_InitAtomic();
    _ZT_InitSegs();
    _ZT_InitStacks();
    _ZT_InitTPD();
    _ZT_InitEnv();
    _ZT_InitLayerCache();
    _ZT_InitClock();

    if (!_zt_sleeplock)
        _zt_sleeplock = ZT_NewLock();
    ZT_ASSERT(NULL != _zt_sleeplock);

    _ZT_InitThreads(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    _ZT_InitCMon();
    _ZT_InitIO();
    _ZT_InitNet();
    _ZT_InitLog();
    _ZT_InitLinker();

    if (!mod_init.ml) {
        mod_init.ml = ZT_NewLock();
        ZT_ASSERT(NULL != mod_init.ml);
        mod_init.cv = ZT_NewCondVar(mod_init.ml);
        ZT_ASSERT(NULL != mod_init.cv);
    }

    _ZT_InitDtoa();
    _ZT_InitMW();
}

void _ZT_ImplicitInitialization(void)
{
    // A thread the runtime knows is a system thread of an earlier start that
    // outlived ZT_Cleanup: what it uses stays allocated, and it must not
    // start the runtime (and become its primordial thread) in the middle of
    // the primordial thread's own restart.
    if (_ZT_MD_CURRENT_THREAD())
        return;
    _ZT_InitRuntime();
}

void ZT_Init(ZTThreadType type, ZTThreadPriority priority, ZTUintn maxPTDs)
{
    (void)type;
    (void)priority;
    (void)maxPTDs;
    _ZT_InitRuntime();
}

ZTIntn ZT_Initialize(ZTPrimaryFn prmain, ZTIntn argc, char **argv, ZTUintn maxPTDs)
{
    (void)maxPTDs;
    _ZT_InitRuntime();
    ZTIntn rv = prmain(argc, argv);
    ZT_Cleanup();
    return rv;
}

ZTBool ZT_Initialized(void) { return __atomic_load_n(&_zt_initialized, __ATOMIC_ACQUIRE); }

ZTStatus ZT_Cleanup(void)
{
    ZTThread *me = _ZT_MD_CURRENT_THREAD();
    ZT_ASSERT((NULL != me) && (me->flags & _ZT_PRIMORDIAL));
    if (!me || !(me->flags.load(std::memory_order_relaxed) & _ZT_PRIMORDIAL))
        return ZT_FAILURE;

    ZT_RTLOG(_zt_threadLog, ZT_LOG_DEBUG, ("ZT_Cleanup: shutting down ZOTA"));

    // Threads that end from now on are freed, not parked.
    __atomic_store_n(&_zt_recycleThreads, 0, __ATOMIC_RELEASE);

    ZT_Lock(_zt_threadCountLock);
    while (__atomic_load_n(&_zt_userThreadCount, __ATOMIC_ACQUIRE) > _zt_primordialExitThreshold)
        ZT_WaitCondVar(_zt_lastUserExitCV, ZT_INTERVAL_NO_TIMEOUT);
    // The record is freed below, but a system thread may outlive the
    // shutdown and unlink itself from the active list later: take the
    // primordial thread off that list first.
    ZT_REMOVE_AND_INIT_LINK(&me->activeLink);
    _zt_globalThreadCount--;
    ZT_Unlock(_zt_threadCountLock);

    _ZT_CleanupThread(me);
    ZT_RTLOG(_zt_threadLog, ZT_LOG_DEBUG, ("ZT_Cleanup: clean up before destroying thread"));
    _ZT_LogCleanup();
    _ZT_CleanupFdCache();
    _ZT_MD_LOCK(&me->threadLock);  // against a concurrent ZT_Interrupt
    _ZT_MD_EXIT_THREAD(me);
    _ZT_MD_UNLOCK(&me->threadLock);
    _ZT_NativeDestroyThread(me);
    _ZT_CleanupTPD();
    // The join lock stays: system threads are not waited for, and a joinable
    // one that ends after this point still takes it.
    __atomic_store_n(&_zt_initialized, ZT_FALSE, __ATOMIC_RELEASE);
    _zt_initState.store(0, std::memory_order_release);
    return ZT_SUCCESS;
}

void ZT_ProcessExit(ZTIntn status) { _ZT_MD_EXIT(status); }

ZTStatus ZT_CallOnce(ZTOnceControl *once, ZTCallOnceFn func)
{
    ZT_ENSURE_INIT();
    if (__atomic_load_n(&once->done, __ATOMIC_ACQUIRE))
        return once->status;
    std::atomic_ref<ZTIntn> done(once->done);
    if (ZT_AtomicSet(&once->claimed, 1) == 0) {
        once->status = func();
        ZT_Lock(mod_init.ml);
        done.store(1, std::memory_order_release);
        ZT_NotifyAllCondVar(mod_init.cv);
        ZT_Unlock(mod_init.ml);
        done.notify_all();
        return once->status;
    }
    if (!_ZT_MD_CURRENT_THREAD()) {
        // A thread the runtime does not know has no wake-up event to wait
        // on a condition variable with (its wait would fail at once and
        // spin holding the lock the running call needs); it waits on the
        // done word instead.
        while (!done.load(std::memory_order_acquire))
            done.wait(0, std::memory_order_acquire);
        return once->status;
    }
    ZT_Lock(mod_init.ml);
    while (!__atomic_load_n(&once->done, __ATOMIC_ACQUIRE))
        ZT_WaitCondVar(mod_init.cv, ZT_INTERVAL_NO_TIMEOUT);
    ZT_Unlock(mod_init.ml);
    return once->status;
}

ZTBool ZT_VersionCheck(const char *importedVersion)
{
    ZT_ENSURE_INIT();
    // Compares the 13 bytes of the version with its terminating zero,
    // stopping at the first difference.
    static const char version[] = ZOTA_VERSION;
    for (size_t i = 0; i < sizeof(version); i++) {
        if (importedVersion[i] != version[i])
            return ZT_FALSE;
    }
    return ZT_TRUE;
}

void ZT_DisableClockInterrupts(void) { ZT_ENSURE_INIT(); }
void ZT_EnableClockInterrupts(void) { ZT_ENSURE_INIT(); }
void ZT_BlockClockInterrupts(void) {}
void ZT_UnblockClockInterrupts(void) {}

ZTIntn _ZT_Obsolete(const char *obsolete, const char *preferred)
{
    ZT_fprintf(ZT_GetSpecialFD(ZT_StandardError), "'%s' is obsolete. Use '%s' instead.\n", obsolete,
               preferred ? preferred : "something else");
    return 0;
}
