// Locks, condition variables and thread creation against pthreads, in one
// run so the ratios can be read off side by side.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <zota.h>

#include <atomic>

namespace {

// The C library (and the runtime) skip atomic instructions while a process
// has one thread. The *_Threaded variants run with a second, idle thread in
// the process, as a multithreaded program does.
struct IdleThread {
    pthread_t t;
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    IdleThread()
    {
        // Taken before the thread exists, so the new thread blocks on its first lock call and
        // stays asleep until the destructor lets go.
        pthread_mutex_lock(&m);
        pthread_create(&t, nullptr, [](void *arg) -> void * {
            auto *self = static_cast<IdleThread *>(arg);
            // Parks here without using the processor. The unlock that follows leaves the mutex
            // free once the thread has been let go.
            pthread_mutex_lock(&self->m);
            pthread_mutex_unlock(&self->m);
            return nullptr;
        }, this);
    }
    ~IdleThread()
    {
        // Unlock first, then join: in the other order the join would wait for a thread that is
        // still blocked on m.
        pthread_mutex_unlock(&m);
        pthread_join(t, nullptr);
    }
};

void BM_ZT_LockUnlock(benchmark::State &state)
{
    // Made outside the timed loop, so an iteration is one uncontended lock and unlock.
    ZTLock *lock = ZT_NewLock();
    for (auto _ : state) {
        ZT_Lock(lock);
        ZT_Unlock(lock);
    }
    ZT_DestroyLock(lock);
}
BENCHMARK(BM_ZT_LockUnlock);

void BM_pthread_LockUnlock(benchmark::State &state)
{
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    for (auto _ : state) {
        pthread_mutex_lock(&m);
        pthread_mutex_unlock(&m);
    }
}
BENCHMARK(BM_pthread_LockUnlock);

void BM_ZT_LockUnlock_Threaded(benchmark::State &state)
{
    // Static, so the thread starts on the first call and lives until the process exits. Benchmarks
    // that run later have it beside them too, which is why the single-threaded pair is registered
    // first.
    static IdleThread idle;
    BM_ZT_LockUnlock(state);
}
BENCHMARK(BM_ZT_LockUnlock_Threaded);

void BM_pthread_LockUnlock_Threaded(benchmark::State &state)
{
    static IdleThread idle;
    BM_pthread_LockUnlock(state);
}
BENCHMARK(BM_pthread_LockUnlock_Threaded);

// --- two-thread ping-pong ------------------------------------------------------

struct ZTPingPong {
    // Must stay declared before cv, whose initializer uses it: members are initialized in
    // declaration order.
    ZTLock *lock = ZT_NewLock();
    ZTCondVar *cv = ZT_NewCondVar(lock);
    int turn = 0;  // guarded by lock: 1 = partner's move, 0 = ours, -1 = stop
};

void ztPartner(void *arg)
{
    auto *p = static_cast<ZTPingPong *>(arg);
    ZT_Lock(p->lock);
    for (;;) {
        // Testing turn before waiting covers a move made before this thread first got the lock, as
        // well as spurious wake-ups.
        while (p->turn == 0)
            ZT_WaitCondVar(p->cv, ZT_INTERVAL_NO_TIMEOUT);
        if (p->turn < 0)
            break;
        p->turn = 0;
        ZT_NotifyCondVar(p->cv);
    }
    ZT_Unlock(p->lock);
}

void BM_ZT_CondVarPingPong(benchmark::State &state)
{
    ZTPingPong p;
    ZTThread *t = ZT_CreateThread(ZT_USER_THREAD, ztPartner, &p, ZT_PRIORITY_NORMAL,
                                  ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
    ZT_Lock(p.lock);
    // One iteration is a full round trip: turn goes 0 to 1, our wait releases the lock, the
    // partner sets it back to 0 and notifies, and its own wait lets us return. That makes two
    // hand-overs between threads.
    for (auto _ : state) {
        p.turn = 1;
        ZT_NotifyCondVar(p.cv);
        while (p.turn != 0)
            ZT_WaitCondVar(p.cv, ZT_INTERVAL_NO_TIMEOUT);
    }
    // The lock is still held and turn is 0 here, so the partner cannot miss the stop value.
    p.turn = -1;
    ZT_NotifyCondVar(p.cv);
    ZT_Unlock(p.lock);
    // The partner uses p, which lives on this stack, so it must have ended before anything in p is
    // destroyed.
    ZT_JoinThread(t);
    ZT_DestroyCondVar(p.cv);
    ZT_DestroyLock(p.lock);
}
// Wall-clock time, because this thread sleeps while the partner runs and its own CPU time would
// leave that out.
BENCHMARK(BM_ZT_CondVarPingPong)->UseRealTime();

// The same protocol and turn values as ZTPingPong.
struct PthreadPingPong {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cv = PTHREAD_COND_INITIALIZER;
    int turn = 0;
};

void *pthreadPartner(void *arg)
{
    auto *p = static_cast<PthreadPingPong *>(arg);
    pthread_mutex_lock(&p->lock);
    for (;;) {
        while (p->turn == 0)
            pthread_cond_wait(&p->cv, &p->lock);
        if (p->turn < 0)
            break;
        p->turn = 0;
        pthread_cond_signal(&p->cv);
    }
    pthread_mutex_unlock(&p->lock);
    return nullptr;
}

void BM_pthread_CondVarPingPong(benchmark::State &state)
{
    PthreadPingPong p;
    pthread_t t;
    pthread_create(&t, nullptr, pthreadPartner, &p);
    pthread_mutex_lock(&p.lock);
    for (auto _ : state) {
        p.turn = 1;
        pthread_cond_signal(&p.cv);
        while (p.turn != 0)
            pthread_cond_wait(&p.cv, &p.lock);
    }
    p.turn = -1;
    pthread_cond_signal(&p.cv);
    pthread_mutex_unlock(&p.lock);
    pthread_join(t, nullptr);
}
BENCHMARK(BM_pthread_CondVarPingPong)->UseRealTime();

// --- thread create and join ------------------------------------------------------

void nothing(void *) {}
void *pthreadNothing(void *) { return nullptr; }

void BM_ZT_CreateJoin(benchmark::State &state)
{
    // Set explicitly, so the result does not hang on a mode left by earlier code.
    ZT_SetThreadRecycleMode(0);
    for (auto _ : state) {
        ZTThread *t = ZT_CreateThread(ZT_USER_THREAD, nothing, nullptr, ZT_PRIORITY_NORMAL,
                                      ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
        ZT_JoinThread(t);
    }
}
BENCHMARK(BM_ZT_CreateJoin)->UseRealTime();

void BM_ZT_CreateJoinRecycled(benchmark::State &state)
{
    // The only difference from BM_ZT_CreateJoin; the mode goes back to 0 after the loop for
    // whatever runs next.
    ZT_SetThreadRecycleMode(4);
    for (auto _ : state) {
        ZTThread *t = ZT_CreateThread(ZT_USER_THREAD, nothing, nullptr, ZT_PRIORITY_NORMAL,
                                      ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
        ZT_JoinThread(t);
    }
    ZT_SetThreadRecycleMode(0);
}
BENCHMARK(BM_ZT_CreateJoinRecycled)->UseRealTime();

void BM_pthread_CreateJoin(benchmark::State &state)
{
    for (auto _ : state) {
        pthread_t t;
        pthread_create(&t, nullptr, pthreadNothing, nullptr);
        // Joining inside the iteration keeps at most one created thread alive at a time, as in the
        // ZT rows.
        pthread_join(t, nullptr);
    }
}
BENCHMARK(BM_pthread_CreateJoin)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
