/* Thread information: register capture and stack scanning.
 *
 * These calls let a garbage collector visit every word a thread may hold a
 * pointer in: its saved registers, the used part of its stack, its
 * environment value and its thread-private values. Use them between
 * ZT_SuspendAll and ZT_ResumeAll on GC-able threads; the calling thread may
 * scan itself at any time.
 *
 * A scan function reads memory that belongs to other frames and threads. In a
 * program built with AddressSanitizer or ThreadSanitizer it must be compiled
 * without that instrumentation (for example
 * __attribute__((no_sanitize("address", "thread")))), as any conservative
 * collector's must. */
#ifndef ZOTA_ZT_THREADINFO_H
#define ZOTA_ZT_THREADINFO_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

/* Called with count consecutive words of thread to examine; any result but
 * ZT_SUCCESS ends the scan with that result. */
typedef ZTStatus (*ZTScanStackFun)(ZTThread *thread, ZTWord *words, ZTUword count,
                                   void *scanClosure);

/* Captures the thread's integer registers (the calling thread's now, another
 * thread's as saved when ZT_SuspendAll stopped it), stores their number in
 * *np and returns them. On x86-64 they are rax rbx rcx rdx rsi rdi rsp rbp
 * r8 to r15 and rip. */
ZT_EXTERN(ZTWord *) ZT_GetGCRegisters(ZTThread *t, ZTBool isCurrent, ZTIntn *np);

/* Passes to scanFun the thread's registers, the words of its stack from its
 * stack position up to the top of its stack, its environment value and each
 * of its thread-private values, in that order. */
ZT_EXTERN(ZTStatus) ZT_ThreadScanStackPointers(ZTThread *t, ZTScanStackFun scanFun,
                                               void *scanClosure);

/* ZT_ThreadScanStackPointers on every GC-able thread; only between
 * ZT_SuspendAll and ZT_ResumeAll. Returns the first failure, or
 * ZT_SUCCESS. */
ZT_EXTERN(ZTStatus) ZT_ScanStackPointers(ZTScanStackFun scanFun, void *scanClosure);

/* Bytes of stack the thread has left below its stack position (another
 * thread's as saved when it was stopped); 0 when the size of its stack is not
 * known. */
ZT_EXTERN(ZTUint32) ZT_GetStackSpaceLeft(ZTThread *t);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_THREADINFO_H */
