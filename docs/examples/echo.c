/* An echo server and its clients in one program. The server listens on a
 * loopback port and gives every connection a worker thread that sends back
 * whatever it receives. Each client sends a few lines and checks that every
 * one comes back unchanged. At the end the server's accept, which waits
 * without a time-out, is ended with an interrupt. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <zota.h>

#define CLIENTS 3
#define MESSAGES 5

static ZTFileDesc *listener;
static ZTNetAddr serverAddr;
static ZTThread *workers[CLIENTS];
static int workerCount;             /* written by the accept thread only */
static int echoed[CLIENTS];         /* messages each client got back */
static int acceptInterrupted;

static ZTThread *start(void (*body)(void *), void *arg)
{
    return ZT_CreateThread(ZT_USER_THREAD, body, arg, ZT_PRIORITY_NORMAL, ZT_GLOBAL_THREAD,
                           ZT_JOINABLE_THREAD, 0);
}

/* --- the server --------------------------------------------------------- */

/* One connection: echo until the client closes its end. A client that stays
 * silent for ten seconds is dropped. */
static void serve(void *arg)
{
    ZTFileDesc *conn = arg;
    char buf[512];
    ZTInt32 n;
    while ((n = ZT_Recv(conn, buf, sizeof buf, 0, ZT_SecondsToInterval(10))) > 0) {
        /* A blocking send returns only once all n bytes are sent. */
        if (ZT_Send(conn, buf, n, 0, ZT_SecondsToInterval(10)) != n)
            break;
    }
    /* n == 0: the client closed; n < 0: an error or a time-out (ZT_GetError) */
    ZT_Close(conn);
}

static void acceptLoop(void *arg)
{
    (void)arg;
    for (;;) {
        ZTNetAddr peer;
        ZTFileDesc *conn = ZT_Accept(listener, &peer, ZT_INTERVAL_NO_TIMEOUT);
        if (conn == NULL) {
            acceptInterrupted = ZT_GetError() == ZT_PENDING_INTERRUPT_ERROR;
            return;
        }
        if (workerCount == CLIENTS) {       /* no room for another worker */
            ZT_Close(conn);
            continue;
        }
        workers[workerCount] = start(serve, conn);
        if (workers[workerCount] == NULL)
            ZT_Close(conn);
        else
            workerCount++;
    }
}

/* --- a client ----------------------------------------------------------- */

/* Receives exactly n bytes: ZT_Recv returns what has arrived, which may be
 * less than asked for. */
static int recvAll(ZTFileDesc *fd, char *buf, ZTInt32 n)
{
    ZTInt32 got = 0;
    while (got < n) {
        ZTInt32 r = ZT_Recv(fd, buf + got, n - got, 0, ZT_SecondsToInterval(5));
        if (r <= 0)
            return 0;                        /* closed early, failed or timed out */
        got += r;
    }
    return 1;
}

static void client(void *arg)
{
    int id = (int)(intptr_t)arg;
    ZTFileDesc *fd = ZT_NewTCPSocket();
    if (fd == NULL)
        return;
    if (ZT_Connect(fd, &serverAddr, ZT_SecondsToInterval(5)) != ZT_SUCCESS) {
        fprintf(stderr, "client %d: connect failed, error %d\n", id, (int)ZT_GetError());
        ZT_Close(fd);
        return;
    }
    for (int i = 0; i < MESSAGES; i++) {
        char line[64], back[64];
        int len = snprintf(line, sizeof line, "client %d, line %d\n", id, i);
        if (ZT_Send(fd, line, len, 0, ZT_SecondsToInterval(5)) != len ||
            !recvAll(fd, back, len))
            break;
        if (memcmp(line, back, (size_t)len) == 0)
            echoed[id]++;
    }
    ZT_Close(fd);                            /* the worker sees the end of the stream */
}

int main(void)
{
    ZTThread *acceptor, *clients[CLIENTS];
    int total = 0;

    /* Port 0: the system picks a free port; ZT_GetSockName tells which. */
    listener = ZT_NewTCPSocket();
    if (listener == NULL || ZT_InitializeNetAddr(ZT_IpAddrLoopback, 0, &serverAddr) != ZT_SUCCESS ||
        ZT_Bind(listener, &serverAddr) != ZT_SUCCESS || ZT_Listen(listener, 16) != ZT_SUCCESS ||
        ZT_GetSockName(listener, &serverAddr) != ZT_SUCCESS) {
        fprintf(stderr, "cannot listen: error %d\n", (int)ZT_GetError());
        return 1;
    }
    acceptor = start(acceptLoop, NULL);

    for (int i = 0; i < CLIENTS; i++)
        clients[i] = start(client, (void *)(intptr_t)i);
    for (int i = 0; i < CLIENTS; i++)
        ZT_JoinThread(clients[i]);

    /* The accept waits without a time-out; an interrupt ends it. */
    ZT_Interrupt(acceptor);
    ZT_JoinThread(acceptor);
    for (int i = 0; i < workerCount; i++)
        ZT_JoinThread(workers[i]);
    ZT_Close(listener);

    for (int i = 0; i < CLIENTS; i++)
        total += echoed[i];
    printf("%d clients, %d of %d lines echoed, accept ended by the interrupt: %d\n", CLIENTS,
           total, CLIENTS * MESSAGES, acceptInterrupted);
    return ZT_Cleanup() == ZT_SUCCESS && total == CLIENTS * MESSAGES && acceptInterrupted ? 0 : 1;
}
