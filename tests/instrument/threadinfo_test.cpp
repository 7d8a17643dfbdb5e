// Register capture and stack scanning: a suspended thread's scan finds a
// pointer that only its stack holds, in the stated order; a failing scan
// function ends the scan; a thread scans itself; stack space left.
#include <gtest/gtest.h>
#include <zota.h>

#include <atomic>

#include <unistd.h>

#include "threads/thread_internal.h"

// The scan functions read other frames and threads' stacks, which the
// sanitizers would report as bad or racing reads: a conservative scanner is
// built without their instrumentation.
#define NO_SANITIZE __attribute__((no_sanitize("address", "thread"), noinline))

namespace {

// Pointers are kept masked everywhere but in the stack slot of the thread
// that owns them, so no other thread's stack or registers hold them.
constexpr ZTUword kMask = static_cast<ZTUword>(0x5a5aa5a55a5aa5a5ull);

constexpr ZTUint32 kStackSize = 256 * 1024;

ZTIntervalTime ms(ZTUint32 n) { return ZT_MillisecondsToInterval(n); }

template <typename P>
bool eventually(P pred)
{
    for (int i = 0; i < 5000 && !pred(); i++)
        ZT_Sleep(ms(1));
    return pred();
}

// A GC-able thread that keeps a heap address in one stack slot until told
// to stop, and optionally sets its environment and a thread-private value.
struct Holder {
    std::atomic<ZTUword> masked{0};
    std::atomic<bool> stop{false};
    ZTThread *thread = nullptr;
    void *environment = nullptr;
    bool setPrivate = false;
    ZTUintn tpdIndex = 0;
    void *privateValue = nullptr;
};

// Uninstrumented too, so that its locals stay on the real stack (a sanitizer
// may move an instrumented frame's locals to a heap-allocated stack).
NO_SANITIZE void holdPointer(void *arg)
{
    auto *h = static_cast<Holder *>(arg);
    void *volatile slot = ZT_Malloc(48);
    h->masked.store(reinterpret_cast<ZTUword>(slot) ^ kMask);
    if (h->environment)
        SetExecutionEnvironment(ZT_GetCurrentThread(), h->environment);
    if (h->setPrivate)
        ZT_SetThreadPrivate(h->tpdIndex, h->privateValue);
    // Sleeping in the C library keeps the thread in and out of calls where
    // a suspension signal is delivered promptly under every sanitizer. Not
    // ZT_Sleep: its lock is shared, and under the thread sanitizer a signal
    // that arrives while a thread waits for a lock is held back until the
    // thread gets it, which it never does when the holder is suspended.
    while (!h->stop.load())
        usleep(1000);
    ZT_Free(slot);
    if (h->setPrivate)
        ZT_SetThreadPrivate(h->tpdIndex, nullptr);
}

ZTThread *startHolder(Holder *h)
{
    h->thread = ZT_CreateThreadGCAble(ZT_USER_THREAD, holdPointer, h, ZT_PRIORITY_NORMAL,
                                      ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, kStackSize);
    EXPECT_NE(h->thread, nullptr);
    EXPECT_TRUE(eventually([&] { return h->masked.load() != 0; }));
    return h->thread;
}

void stopHolder(Holder *h)
{
    h->stop = true;
    EXPECT_EQ(ZT_JoinThread(h->thread), ZT_SUCCESS);
}

// One call of the scan function. Fixed storage: nothing may be allocated
// while the other threads are stopped (one may hold the heap's lock).
struct Call {
    ZTThread *thread;
    ZTWord *words;
    ZTUword count;
    int hits;  // words equal to the unmasked target
};

struct Record {
    ZTUword maskedTarget = 0;
    int failAtCall = -1;  // the call that returns ZT_FAILURE, or -1
    int n = 0;  // calls made; those past kMaxCalls are counted only
    static constexpr int kMaxCalls = 1024;
    Call calls[kMaxCalls];
    int kept() const { return n < kMaxCalls ? n : kMaxCalls; }
};

NO_SANITIZE ZTStatus record(ZTThread *thread, ZTWord *words, ZTUword count, void *arg)
{
    auto *r = static_cast<Record *>(arg);
    int hits = 0;
    for (ZTUword i = 0; i < count; i++) {
        if ((static_cast<ZTUword>(words[i]) ^ kMask) == r->maskedTarget)
            hits++;
    }
    if (r->n < Record::kMaxCalls)
        r->calls[r->n] = {thread, words, count, hits};
    return r->n++ == r->failAtCall ? ZT_FAILURE : ZT_SUCCESS;
}

bool onStackOf(ZTThread *t, const ZTWord *p)
{
    return p >= reinterpret_cast<ZTWord *>(t->stack->stackBottom) &&
           p < reinterpret_cast<ZTWord *>(t->stack->stackTop);
}

void noDestructor(void *) {}

}  // namespace

TEST(ThreadInfo, ScanOfSuspendedThreadsFindsPointerOnlyOnItsOwnersStack)
{
    int environment = 0, privateValue = 0;
    Holder owner, other;
    owner.environment = &environment;
    owner.setPrivate = true;
    owner.privateValue = &privateValue;
    ASSERT_EQ(ZT_NewThreadPrivateIndex(&owner.tpdIndex, noDestructor), ZT_SUCCESS);
    startHolder(&owner);
    startHolder(&other);
    ZT_SetThreadGCAble();

    Record all, one;
    all.maskedTarget = one.maskedTarget = owner.masked.load();
    ZT_SuspendAll();
    ZTStatus allStatus = ZT_ScanStackPointers(record, &all);
    ZTStatus oneStatus = ZT_ThreadScanStackPointers(owner.thread, record, &one);
    ZTIntn nregs = 0;
    ZTWord *regs = ZT_GetGCRegisters(owner.thread, ZT_FALSE, &nregs);
    ZTWord savedSP = ZT_GetSP(owner.thread);
    ZTUint32 left = ZT_GetStackSpaceLeft(owner.thread);
    ZT_ResumeAll();
    ZT_ClearThreadGCAble();

    EXPECT_EQ(allStatus, ZT_SUCCESS);
    EXPECT_EQ(oneStatus, ZT_SUCCESS);

    // Across all threads the address turns up on the owner's stack only.
    int stackHits = 0;
    for (int i = 0; i < all.kept(); i++) {
        const Call &c = all.calls[i];
        if (c.hits && c.count > 1 && onStackOf(c.thread, c.words)) {
            EXPECT_EQ(c.thread, owner.thread);
            stackHits += c.hits;
        }
    }
    EXPECT_GE(stackHits, 1);

    // The owner on its own: registers, stack from its saved stack pointer to
    // the top, environment, then one call per thread-private slot.
    ASSERT_GE(one.n, 4);
    EXPECT_EQ(one.calls[0].words, regs);
    EXPECT_EQ(one.calls[0].count, static_cast<ZTUword>(nregs));
    EXPECT_EQ(nregs, ZT_MD_SAVED_REGISTERS);
    EXPECT_EQ(regs[6], savedSP);
    EXPECT_TRUE(onStackOf(owner.thread, reinterpret_cast<ZTWord *>(savedSP)));

    const Call &stack = one.calls[1];
    EXPECT_LE(stack.words, reinterpret_cast<ZTWord *>(savedSP));
    EXPECT_EQ(stack.words + stack.count, reinterpret_cast<ZTWord *>(owner.thread->stack->stackTop));
    EXPECT_GE(stack.hits, 1);

    EXPECT_EQ(one.calls[2].count, 1u);
    EXPECT_EQ(*one.calls[2].words, reinterpret_cast<ZTWord>(&environment));
    ASSERT_EQ(one.n, 3 + static_cast<int>(owner.thread->tpdLength));
    bool privateSeen = false;
    for (int i = 3; i < one.kept(); i++) {
        EXPECT_EQ(one.calls[i].count, 1u);
        privateSeen |= *one.calls[i].words == reinterpret_cast<ZTWord>(&privateValue);
    }
    EXPECT_TRUE(privateSeen);

    EXPECT_GT(left, 0u);
    EXPECT_LT(left, owner.thread->stack->stackSize);

    stopHolder(&owner);
    stopHolder(&other);
}

TEST(ThreadInfo, FailingScanFunctionEndsTheScanWithItsResult)
{
    Holder h;
    startHolder(&h);
    ZT_SetThreadGCAble();
    // Fails on the registers, then on the stack: no further calls follow.
    for (int failAt : {0, 1}) {
        Record r;
        r.failAtCall = failAt;
        ZT_SuspendAll();
        ZTStatus status = ZT_ScanStackPointers(record, &r);
        ZT_ResumeAll();
        EXPECT_EQ(status, ZT_FAILURE);
        EXPECT_EQ(r.n, failAt + 1);
    }
    ZT_ClearThreadGCAble();
    stopHolder(&h);
}

namespace {

struct SelfScan {
    Record r;
    ZTWord *frame = nullptr;
    ZTWord *top = nullptr;
    ZTUint32 size = 0;
    ZTUint32 left = 0;
    ZTStatus status = ZT_FAILURE;
};

NO_SANITIZE void scanSelf(void *arg)
{
    auto *s = static_cast<SelfScan *>(arg);
    void *volatile slot = ZT_Malloc(16);
    s->r.maskedTarget = reinterpret_cast<ZTUword>(slot) ^ kMask;
    s->frame = static_cast<ZTWord *>(__builtin_frame_address(0));
    s->top = reinterpret_cast<ZTWord *>(ZT_GetCurrentThread()->stack->stackTop);
    s->size = ZT_GetCurrentThread()->stack->stackSize;
    s->status = ZT_ThreadScanStackPointers(ZT_GetCurrentThread(), record, &s->r);
    s->left = ZT_GetStackSpaceLeft(ZT_GetCurrentThread());
    ZT_Free(slot);
}

}  // namespace

TEST(ThreadInfo, ThreadScansItsOwnStackFromItsCurrentFrameToTheTop)
{
    SelfScan s;
    ZTThread *t = ZT_CreateThread(ZT_USER_THREAD, scanSelf, &s, ZT_PRIORITY_NORMAL,
                                  ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, kStackSize);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(ZT_JoinThread(t), ZT_SUCCESS);

    EXPECT_EQ(s.status, ZT_SUCCESS);
    ASSERT_GE(s.r.n, 3);
    EXPECT_EQ(s.r.calls[0].count, static_cast<ZTUword>(ZT_MD_SAVED_REGISTERS));
    const Call &stack = s.r.calls[1];
    // Everything from below the caller's frame up to the top of the stack.
    EXPECT_LT(stack.words, s.frame);
    EXPECT_EQ(stack.words + stack.count, s.top);
    EXPECT_GE(stack.hits, 1);
    EXPECT_GT(s.left, 0u);
    EXPECT_LT(s.left, s.size);
}
