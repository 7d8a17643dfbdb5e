// Register capture and stack scanning for a garbage collector: every word a
// stopped thread (or the calling thread) may hold a pointer in.
#include "core/runtime.h"
#include "threads/thread_internal.h"

namespace {

// A function that calls nothing may keep data in the bytes just below the
// stack pointer without moving it (the x86-64 red zone), so a thread stopped
// there may hold pointers below its saved stack pointer.
#if defined(__x86_64__)
constexpr ZTUword kRedZone = 128;
#else
constexpr ZTUword kRedZone = 0;
#endif

// The thread's stack position: for the calling thread an address in the
// caller's frame (here), for another thread its stack pointer as saved when
// it was stopped. A frame address rather than a local's address, since a
// sanitizer may move locals off the stack.
ZTWord *stackPosition(ZTThread *t, bool isCurrent, void *here)
{
    ZTWord *sp = isCurrent ? static_cast<ZTWord *>(here) : reinterpret_cast<ZTWord *>(ZT_GetSP(t));
    ZTThreadStack *stack = t->stack;
    if (stack && stack->stackSize) {
        ZT_ASSERT_TEXT(sp > reinterpret_cast<ZTWord *>(stack->stackBottom) &&
                           sp < reinterpret_cast<ZTWord *>(stack->stackTop),
                       "(sp > (ZTWord*)t->stack->stackBottom) && (sp < (ZTWord*)t->stack->stackTop)");
    }
    return sp;
}

struct ScanAll {
    ZTScanStackFun fun;
    void *closure;
};

ZTStatus scanOne(ZTThread *t, int, void *arg)
{
    auto *all = static_cast<ScanAll *>(arg);
    return ZT_ThreadScanStackPointers(t, all->fun, all->closure);
}

}  // namespace

ZTWord *ZT_GetGCRegisters(ZTThread *t, ZTBool isCurrent, ZTIntn *np)
{
    return _MD_HomeGCRegisters(t, isCurrent, np);
}

ZTStatus ZT_ThreadScanStackPointers(ZTThread *t, ZTScanStackFun scanFun, void *scanClosure)
{
    bool isCurrent = t == _ZT_MD_CURRENT_THREAD();
    ZTIntn n = 0;
    ZTWord *regs = _MD_HomeGCRegisters(t, isCurrent, &n);
    ZTStatus rv = scanFun(t, regs, static_cast<ZTUword>(n), scanClosure);
    if (rv != ZT_SUCCESS)
        return rv;

    ZTThreadStack *stack = t->stack;
    if (stack && stack->stackTop) {
        ZTWord *sp = stackPosition(t, isCurrent, __builtin_frame_address(0));
        ZTWord *top = reinterpret_cast<ZTWord *>(stack->stackTop);
        if (sp < top) {
            ZTUword from = reinterpret_cast<ZTUword>(sp);
            if (!isCurrent)
                from -= kRedZone;
            from &= ~static_cast<ZTUword>(sizeof(ZTWord) - 1);
            ZTWord *start = reinterpret_cast<ZTWord *>(from);
            rv = scanFun(t, start, static_cast<ZTUword>(top - start), scanClosure);
            if (rv != ZT_SUCCESS)
                return rv;
        }
    }

    rv = scanFun(t, reinterpret_cast<ZTWord *>(&t->environment), 1, scanClosure);
    if (rv != ZT_SUCCESS)
        return rv;
    for (ZTUint32 i = 0; i < t->tpdLength; i++) {
        rv = scanFun(t, reinterpret_cast<ZTWord *>(&t->privateData[i]), 1, scanClosure);
        if (rv != ZT_SUCCESS)
            return rv;
    }
    return ZT_SUCCESS;
}

ZTStatus ZT_ScanStackPointers(ZTScanStackFun scanFun, void *scanClosure)
{
    ScanAll all{scanFun, scanClosure};
    return ZT_EnumerateThreads(scanOne, &all);
}

ZTUint32 ZT_GetStackSpaceLeft(ZTThread *t)
{
    ZTThreadStack *stack = t->stack;
    if (!stack || !stack->stackSize || !stack->stackTop)
        return 0;
    bool isCurrent = t == _ZT_MD_CURRENT_THREAD();
    ZTWord *sp = stackPosition(t, isCurrent, __builtin_frame_address(0));
    ZTUword used = static_cast<ZTUword>(stack->stackTop - reinterpret_cast<char *>(sp));
    return stack->stackSize - static_cast<ZTUint32>(used);
}
