// Interrupts a thread in a condition wait (and one that interrupts itself),
// a thread that has already ended, and the main thread blocked in accept.
#include <stdio.h>
#include <zutl.h>

#include "../check.h"

// partThree starts here and moves up when a port cannot be bound.
#define BASE_PORT 12848

// Changes only what is printed; the verdict in failed is recorded with or without it.
static ZTBool debug_mode = ZT_FALSE;
// Once set it stays set. The waiter and the main thread both write it, but not at the same time,
// because partOne joins the waiter before the main thread goes on to the parts that write it.
static ZTBool failed = ZT_FALSE;
static ZTThreadScope thread_scope = ZT_LOCAL_THREAD;

// The lock protects no data; it is there because waiting on cv requires it. Nothing notifies cv,
// so the waits are meant to end by an interrupt or a time-out.
static ZTLock *ml;
static ZTCondVar *cv;

// A wait that should end with the interrupt.
static void expectInterrupt(ZTStatus rv, const char *otherError)
{
    if (debug_mode)
        printf("Expected interrupt on wait CV and ");
    if (rv == ZT_FAILURE && ZT_GetError() == ZT_PENDING_INTERRUPT_ERROR) {
        if (debug_mode)
            printf("got it\n");
        return;
    }
    failed = ZT_TRUE;
    if (debug_mode)
        printf("%s\n", rv == ZT_FAILURE ? otherError : "got a successful completion");
}

// A short wait that should simply time out.
static void expectSuccess(ZTStatus rv)
{
    // A wait whose time runs out returns ZT_SUCCESS, so any other result here is a failure, a
    // left-over interrupt included.
    if (rv != ZT_SUCCESS)
        failed = ZT_TRUE;
    if (debug_mode)
        printf("Expected success on wait CV and %s\n", rv == ZT_SUCCESS ? "got it" : "failed");
}

static void waiter(void *arg)
{
    (void)arg;
    // Held through all five steps and released only inside the waits.
    ZT_Lock(ml);

    // 1. Ended by the main thread's interrupt.
    expectInterrupt(ZT_WaitCondVar(cv, ZT_INTERVAL_NO_TIMEOUT), "got random error");

    // 2. The interrupt was consumed: a short wait times out normally.
    expectSuccess(ZT_WaitCondVar(cv, 10));

    // 3. An interrupt cleared before the wait leaves nothing behind.
    ZT_Interrupt(ZT_GetCurrentThread());
    ZT_ClearInterrupt();
    // Tested here rather than in expectSuccess so that the debug output can tell an uncleared
    // interrupt from other failures.
    ZTStatus rv = ZT_WaitCondVar(cv, 10);
    if (debug_mode)
        printf("Expected success on wait CV and ");
    if (rv == ZT_FAILURE) {
        failed = ZT_TRUE;
        if (debug_mode) {
            printf("%s\n", ZT_GetError() == ZT_PENDING_INTERRUPT_ERROR ? "got interrupted"
                                                                         : "a random failure");
        }
    } else if (debug_mode) {
        printf("got it\n");
    }

    // 4. A thread may interrupt itself; the next wait sees it.
    ZT_Interrupt(ZT_GetCurrentThread());
    // The wait is short, so a lost interrupt shows up as a success, which counts as a failure,
    // instead of blocking the test.
    expectInterrupt(ZT_WaitCondVar(cv, 10), "failed");

    // 5. And that interrupt was consumed too.
    expectSuccess(ZT_WaitCondVar(cv, 10));

    ZT_Unlock(ml);
}

// Returns at once, so the thread is long finished when partTwo interrupts it.
static void exiter(void *arg) { (void)arg; }

static void interrupter(void *arg)
{
    // Late enough that the main thread is already waiting in the accept.
    ZT_Sleep(ZT_MillisecondsToInterval(500));
    ZT_Interrupt((ZTThread *)arg);
}

// Joinable, so that the handle stays valid after the thread has ended; partTwo relies on that.
static ZTThread *startThread(void (*fn)(void *), void *arg)
{
    return ZT_CreateThread(ZT_USER_THREAD, fn, arg, ZT_PRIORITY_NORMAL, thread_scope,
                           ZT_JOINABLE_THREAD, 0);
}

static void partOne(void)
{
    if (debug_mode)
        printf("Part I\n");
    ZTThread *thread = startThread(waiter, NULL);
    CHECK(NULL != thread);
    // Gives the waiter time to block in its first wait, which has no time-out of its own.
    ZT_Sleep(ZT_SecondsToInterval(2));
    ZT_Interrupt(thread);
    ZT_JoinThread(thread);
}

static void partTwo(void)
{
    if (debug_mode)
        printf("Part II\n");
    ZTThread *thread = startThread(exiter, NULL);
    CHECK(NULL != thread);
    ZT_Sleep(ZT_SecondsToInterval(2));
    if (debug_mode)
        printf("Expecting to interrupt an exited thread ");
    // Must come before the join, which gives up the handle. Interrupting a finished thread is
    // expected to succeed.
    if (ZT_Interrupt(thread) == ZT_SUCCESS) {
        if (debug_mode)
            printf("and succeeded\n");
    } else {
        failed = ZT_TRUE;
        if (debug_mode)
            printf("and failed\n");
    }
    ZT_JoinThread(thread);
}

static void partThree(void)
{
    if (debug_mode)
        printf("Part III\n");
    ZTFileDesc *listner = ZT_NewTCPSocket();
    CHECK(NULL != listner);
    ZTNetAddr netaddr;
    ZTUint16 port = BASE_PORT;
    for (;;) {
        // Ports 12848 to 12857 are tried; reaching 12858 fails the check.
        CHECK(port < (12848 + 10));
        ZT_InitializeNetAddr(ZT_IpAddrAny, port, &netaddr);
        if (ZT_Bind(listner, &netaddr) == ZT_SUCCESS)
            break;
        port++;
    }
    ZTStatus rv = ZT_Listen(listner, 5);
    CHECK(ZT_SUCCESS == rv);
    if (ZT_GetSockName(listner, &netaddr) != ZT_SUCCESS) {
        printf("oskavet: ERROR - ZT_GetSockName failed\n");
        failed = ZT_TRUE;
        ZT_Close(listner);
        return;
    }

    // The main thread passes its own handle, so the interrupt comes back to the accept below.
    ZTThread *thread = startThread(interrupter, ZT_GetCurrentThread());
    if (NULL == thread) {
        fprintf(stderr, "cannot create thread\n");
        failed = ZT_TRUE;
        ZT_Close(listner);
        return;
    }
    ZTFileDesc *accepted = ZT_Accept(listner, &netaddr, ZT_INTERVAL_NO_TIMEOUT);
    if (accepted == NULL) {
        if (debug_mode)
            printf("Expected interrupt on ZT_Accept() and ");
        if (ZT_GetError() == ZT_PENDING_INTERRUPT_ERROR) {
            if (debug_mode)
                printf("got it\n");
        } else {
            failed = ZT_TRUE;
            if (debug_mode)
                printf("failed\n");
        }
    } else {
        failed = ZT_TRUE;
        if (debug_mode)
            printf("Failed to interrupt ZT_Accept()\n");
        ZT_Close(accepted);
    }
    // Joined on both outcomes of the accept, so the interrupter is finished before this function
    // returns.
    ZT_JoinThread(thread);
    ZT_Close(listner);
}

// Called through ZT_Initialize. The result becomes the exit status: 0 when no step failed, 1
// otherwise.
static ZTIntn realMain(ZTIntn argc, char **argv)
{
    ZLOptState *opt = ZL_CreateOptState(argc, argv, "dG");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        if (st == ZL_OPT_BAD)
            continue;
        switch (opt->option) {
        case 'd':
            debug_mode = ZT_TRUE;
            break;
        case 'G':
            thread_scope = ZT_GLOBAL_THREAD;
            break;
        default:
            break;
        }
    }
    ZL_DestroyOptState(opt);

    ml = ZT_NewLock();
    // The condition variable is tied to ml, so it is created after the lock and destroyed before
    // it.
    cv = ZT_NewCondVar(ml);
    CHECK(NULL != ml && NULL != cv);

    partOne();
    partTwo();
    partThree();

    ZT_DestroyCondVar(cv);
    ZT_DestroyLock(ml);

    printf("%s\n", failed ? "FAILED" : "PASSED");
    return failed ? 1 : 0;
}

int main(int argc, char **argv)
{
    return ZT_Initialize(realMain, argc, argv, 0);
}
