/* Shutting down cleanly. SIGINT and SIGTERM arrive through a signal event;
 * the main thread waits for one, sets a stop flag, interrupts every worker,
 * joins them and cleans up. Each worker tests the flag before every call
 * that may block: an interrupt is consumed by the first interruptible call
 * that sees it, so a worker that went on to another wait without looking
 * at the flag could wait for ever.
 *
 * "./shutdown serve" serves until Ctrl-C. Without arguments a
 * demonstration client talks to the server and then sends the process
 * SIGTERM, as `kill` would. */
#define _POSIX_C_SOURCE 200809L /* kill() for the demonstration */
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <zota.h>

#define WORKERS 3

static ZTFileDesc *listener;
static ZTNetAddr serverAddr;
static ZTInt32 stopping;           /* set once, by main */
static ZTInt32 echoed;             /* lines sent back, all workers together */

static int shouldStop(void) { return ZT_AtomicAdd(&stopping, 0) != 0; }

static ZTThread *start(void (*body)(void *), void *arg)
{
    return ZT_CreateThread(ZT_USER_THREAD, body, arg, ZT_PRIORITY_NORMAL, ZT_GLOBAL_THREAD,
                           ZT_JOINABLE_THREAD, 0);
}

/* Accepts a connection and echoes it until the client closes it or the
 * program stops. The waits have no time limit: the interrupt ends them, and
 * the flag says what the interrupt meant. */
static void worker(void *arg)
{
    (void)arg;
    while (!shouldStop()) {
        char buf[512];
        ZTInt32 n;
        ZTFileDesc *conn = ZT_Accept(listener, NULL, ZT_INTERVAL_NO_TIMEOUT);
        if (conn == NULL) {
            if (ZT_GetError() != ZT_PENDING_INTERRUPT_ERROR)
                ZT_Sleep(ZT_MillisecondsToInterval(100));   /* out of descriptors, say */
            continue;                                         /* look at the flag */
        }
        while (!shouldStop() &&
               (n = ZT_Recv(conn, buf, sizeof buf, 0, ZT_INTERVAL_NO_TIMEOUT)) > 0) {
            if (shouldStop() || ZT_Send(conn, buf, n, 0, ZT_SecondsToInterval(10)) != n)
                break;
            ZT_AtomicIncrement(&echoed);
        }
        ZT_Close(conn);
    }
}

/* The demonstration: one client has a line echoed, another stays connected
 * and silent, so that its worker waits in ZT_Recv when the signal comes. */
static void demo(void *arg)
{
    ZTFileDesc *busy = ZT_NewTCPSocket(), *idle = ZT_NewTCPSocket();
    char back[6];
    (void)arg;
    if (busy && idle && ZT_Connect(busy, &serverAddr, ZT_SecondsToInterval(5)) == ZT_SUCCESS &&
        ZT_Connect(idle, &serverAddr, ZT_SecondsToInterval(5)) == ZT_SUCCESS &&
        ZT_Send(busy, "hello\n", 6, 0, ZT_SecondsToInterval(5)) == 6 &&
        ZT_Recv(busy, back, 6, 0, ZT_SecondsToInterval(5)) > 0)
        ZT_Sleep(ZT_MillisecondsToInterval(100));    /* let the idle one be accepted */
    kill(getpid(), SIGTERM);
    while (!shouldStop())
        ZT_Sleep(ZT_MillisecondsToInterval(10));
    if (busy)
        ZT_Close(busy);
    if (idle)
        ZT_Close(idle);
}

int main(int argc, char **argv)
{
    static const ZTInt32 signals[] = {SIGINT, SIGTERM};
    ZTThread *workers[WORKERS], *client = NULL;
    ZTFileDesc *stopSignals;
    ZTInt32 sig;

    /* First, so that a signal that comes while the program starts is not
     * lost: from here on SIGINT and SIGTERM no longer end the process. */
    stopSignals = ZT_NewSignalEvent(signals, 2);
    listener = ZT_NewTCPSocket();
    if (stopSignals == NULL || listener == NULL ||
        ZT_InitializeNetAddr(ZT_IpAddrLoopback, 0, &serverAddr) != ZT_SUCCESS ||
        ZT_Bind(listener, &serverAddr) != ZT_SUCCESS || ZT_Listen(listener, 16) != ZT_SUCCESS ||
        ZT_GetSockName(listener, &serverAddr) != ZT_SUCCESS) {
        fprintf(stderr, "cannot start: error %d\n", (int)ZT_GetError());
        return 1;
    }
    for (int i = 0; i < WORKERS; i++)
        workers[i] = start(worker, NULL);
    if (argc > 1 && strcmp(argv[1], "serve") == 0) {
        printf("echoing on port %u; Ctrl-C stops\n", (unsigned)ZT_ntohs(serverAddr.inet.port));
        fflush(stdout);
    } else {
        client = start(demo, NULL);
    }

    sig = ZT_TakeSignal(stopSignals, ZT_INTERVAL_NO_TIMEOUT);
    printf("%s: stopping %d workers\n",
           sig == SIGINT ? "SIGINT" : sig == SIGTERM ? "SIGTERM" : "no signal", WORKERS);

    ZT_AtomicSet(&stopping, 1);                 /* first the flag, */
    for (int i = 0; i < WORKERS; i++)
        ZT_Interrupt(workers[i]);               /* then the interrupts */
    for (int i = 0; i < WORKERS; i++)
        ZT_JoinThread(workers[i]);
    if (client)
        ZT_JoinThread(client);
    ZT_Close(listener);
    ZT_Close(stopSignals);                      /* SIGINT and SIGTERM act as before */

    printf("all workers joined, %d line(s) echoed\n", (int)echoed);
    return ZT_Cleanup() == ZT_SUCCESS ? 0 : 1;
}
