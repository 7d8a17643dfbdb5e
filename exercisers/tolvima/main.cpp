// Multi-client server: a server whose pool of system worker threads grows
// whenever every worker is busy, against a set of client threads that each
// connect, send the client data, read the server data back and close, until
// the shared iteration count is used up. The run is timed.
// The sibling programs include this file with other thread scopes.
#include <stdio.h>
#include <string.h>
#include <zutl.h>

#include "../check.h"

#ifndef SERVER_SCOPE
// The guard tests SERVER_SCOPE alone, so a program that includes this file after defining it has
// to define CLIENT_SCOPE and LABEL as well.
#define SERVER_SCOPE ZT_GLOBAL_THREAD
#define CLIENT_SCOPE ZT_LOCAL_THREAD
#define LABEL "server loop kernel/user"
#endif

static const ZTUint16 kPort = 15004;

// State word bits.
static const int kServerReady = 1;
// Main sets this once its clients are finished. The values replace one another in state rather
// than being combined; the separate bits let waitState wait for several of them in one call.
static const int kServerMayDie = 2;
static const int kServerDead = 4;

static int debugMode;
static int failed;  // set by any thread; read by main after the join

static int iterations = 7;  // shared: clients count it down atomically
static int clients = 7;
static int clientDataSize = 100;
static int serverDataSize = 100;

static ZTLock *stateLock;  // guards state; taken alone
static ZTCondVar *stateCond;
static int state;

static ZTMonitor *clientMonitor;  // guards liveClients; taken alone
static int liveClients;

static ZTLock *poolLock;  // serialises growing the worker pool; taken alone
static ZTInt32 workers;   // changed under poolLock, read atomically
// Counts the workers between a successful accept and the close of that connection. It changes
// without poolLock, so a comparison with workers is only a snapshot.
static ZTInt32 busyWorkers;

// Set by serverThread before it starts the first worker; the workers only read it, so it has no
// lock.
static ZTFileDesc *listener;

// Adding zero leaves the value as it is and returns it through the same atomic operations that
// change it.
static ZTInt32 atomicRead(ZTInt32 *value) { return ZT_AtomicAdd(value, 0); }

static void setState(const char *who, int value)
{
    ZT_Lock(stateLock);
    state = value;
    if (debugMode)
        printf("\t%s changed state to %d\n", who, value);
    // Main and the server thread wait on this one condition for different bits, so all waiters are
    // woken and each tests the state for itself.
    ZT_NotifyAllCondVar(stateCond);
    ZT_Unlock(stateLock);
}

// Waits until the state has one of the bits; returns the state.
static int waitState(int bits)
{
    ZT_Lock(stateLock);
    while ((state & bits) == 0)
        ZT_WaitCondVar(stateCond, ZT_INTERVAL_NO_TIMEOUT);
    // Copied while the lock is held, because another thread may replace the state as soon as it is
    // released. The caller uses the copy to tell which of its bits ended the wait.
    int seen = state;
    ZT_Unlock(stateLock);
    return seen;
}

static void fail(void) { ZT_AtomicSet(&failed, 1); }

// Declared ahead because the calls form a ring: startWorker names workerThread, which calls
// growPool, which calls startWorker.
static void workerThread(void *);

// Starts a worker but leaves the count to the caller. The thread is unjoinable and no handle is
// kept, since workerThread loops without returning.
static ZTStatus startWorker(void)
{
    ZTThread *t = ZT_CreateThread(ZT_SYSTEM_THREAD, workerThread, NULL, ZT_PRIORITY_NORMAL,
                                  SERVER_SCOPE, ZT_UNJOINABLE_THREAD, 0);
    if (!t) {
        if (debugMode)
            printf("error creating working thread\n");
        return ZT_FAILURE;
    }
    return ZT_SUCCESS;
}

// Adds a worker when every worker is busy; the test is repeated under the
// pool lock so that two workers turning busy at once add only one.
static void growPool(void)
{
    // A first look without the lock, so that connections arriving while some worker is idle do not
    // queue on poolLock.
    if (atomicRead(&busyWorkers) < atomicRead(&workers))
        return;
    ZT_Lock(poolLock);
    if (atomicRead(&busyWorkers) >= atomicRead(&workers) && startWorker() == ZT_SUCCESS) {
        // Counted only after the thread has started, so a failed start leaves the pool at its real
        // size and a later busy worker tries again. For example, with one worker and one busy, 1
        // >= 1 starts a second and workers becomes 2; the next connection finds 1 < 2 if the first
        // has finished, or 2 >= 2 and a third worker is started.
        ZTInt32 now = ZT_AtomicIncrement(&workers);
        if (debugMode)
            printf("\tServer creates worker (%d)\n", (int)now);
    }
    ZT_Unlock(poolLock);
}

// Serves one connection whose first bytes are already in buffer.
static void serveConnection(ZTFileDesc *conn, char *buffer, int received, char *reply)
{
    // No length travels with the data: both sides run in this process and read the same size
    // variables. If the accept already delivered clientDataSize bytes, the loop is skipped. A peer
    // that closes early gives n == 0, which is reported as error 0 and counted as a failure.
    while (received < clientDataSize) {
        ZTInt32 n = ZT_Recv(conn, buffer + received, clientDataSize - received, 0,
                            ZT_INTERVAL_NO_TIMEOUT);
        if (n <= 0) {
            printf("\tServer error receiving data (%d)\n", n < 0 ? (int)ZT_GetError() : 0);
            fail();
            return;
        }
        received += n;
    }
    if (debugMode)
        printf("\tServer received %d bytes\n", received);
    ZTInt32 sent = ZT_Send(conn, reply, serverDataSize, 0, ZT_INTERVAL_NO_TIMEOUT);
    if (sent != serverDataSize) {
        printf("\tError sending data to client (%d, %d)\n", (int)sent, serverDataSize);
        fail();
    }
}

// Accepts and serves connections for the life of the process.
static void workerThread(void *)
{
    // ZT_AcceptRead is told clientDataSize only, so the 64 bytes lie beyond the data; the debug
    // line below expresses them as a number of ZTNetAddr records.
    int bufferSize = clientDataSize + 64;
    char *buffer = (char *)ZT_Calloc(1, (ZTUint32)bufferSize);
    char *reply = (char *)ZT_Calloc(1, (ZTUint32)serverDataSize);
    CHECK(NULL != buffer && NULL != reply);
    if (debugMode)
        printf("\tServer buffer is %d bytes; %d data, %d netaddrs\n", bufferSize, clientDataSize,
               (int)((bufferSize - clientDataSize) / sizeof(ZTNetAddr)));
    for (;;) {
        if (debugMode)
            printf("\tServer thread going into accept\n");
        ZTFileDesc *conn = NULL;
        ZTNetAddr *peer = NULL;
        ZTInt32 got = ZT_AcceptRead(listener, &conn, &peer, buffer, clientDataSize,
                                    ZT_INTERVAL_NO_TIMEOUT);
        if (got < 0) {
            printf("\tServer error in accept (%d)\n", (int)ZT_GetError());
            continue;
        }
        // The worker counts itself busy before growPool compares the counts, and growPool runs
        // before the connection is served. A lone worker therefore starts a second one that can
        // accept while it is still occupied here. The count drops again after the close, but the
        // pool itself never shrinks.
        ZT_AtomicIncrement(&busyWorkers);
        growPool();
        serveConnection(conn, buffer, got, reply);
        ZT_Close(conn);
        ZT_AtomicDecrement(&busyWorkers);
    }
}

// Every path ends by setting kServerDead, which main relies on: it waits for ready or dead before
// it starts clients, and a path that set neither would leave it waiting. The failure paths call
// fail first, so the exit status shows them.
static void serverThread(void *)
{
    ZTNetAddr addr;
    listener = ZT_NewTCPSocket();
    if (!listener) {
        printf("\tServer error creating listen socket\n");
        fail();
        setState("Server", kServerDead);
        return;
    }
    memset(&addr, 0, sizeof addr);
    ZT_InitializeNetAddr(ZT_IpAddrAny, kPort, &addr);
    if (ZT_Bind(listener, &addr) == ZT_FAILURE) {
        printf("\tServer error binding to server address: OS error %d\n", (int)ZT_GetOSError());
        fail();
        setState("Server", kServerDead);
        return;
    }
    if (ZT_Listen(listener, 128) == ZT_FAILURE) {
        printf("\tServer error listening to server socket\n");
        fail();
        setState("Server", kServerDead);
        return;
    }
    // Set before the start, because the new worker may accept and compare busyWorkers with workers
    // at once. With workers still 0, that comparison would see a pool smaller than it is.
    ZT_AtomicSet(&workers, 1);
    if (startWorker() == ZT_FAILURE) {
        fail();
        setState("Server", kServerDead);
        return;
    }
    if (debugMode) {
        printf("\tServer created primordial worker thread\n");
        printf("\tServer up\n");
    }
    // Announced only after the socket listens and a worker exists, since main lets the clients
    // connect as soon as it sees this state.
    setState("Server", kServerReady);
    waitState(kServerMayDie);
    // The workers keep the listener open for the rest of the process.
    setState("Server", kServerDead);
}

static void clientThread(void *)
{
    char *data = (char *)ZT_Calloc(1, (ZTUint32)clientDataSize);
    char *reply = (char *)ZT_Calloc(1, (ZTUint32)serverDataSize);
    CHECK(NULL != data && NULL != reply);
    ZTNetAddr server;
    memset(&server, 0, sizeof server);
    ZT_InitializeNetAddr(ZT_IpAddrLoopback, kPort, &server);

    ZTInt32 left;
    // The count falls only after a completed exchange, so several clients can pass this test on
    // the same last iteration. With 7 clients all reading 1, it ends at -6, which is why the test
    // is for above zero and not for unequal to zero.
    while ((left = atomicRead(&iterations)) > 0) {
        if (debugMode) {
            if (left % 10 == 0)
                printf(".");
            printf("\tClient starting request %d\n", (int)left);
        }
        ZTFileDesc *sock = ZT_NewTCPSocket();
        if (!sock) {
            printf("Client error creating socket: OS error %d\n", (int)ZT_GetOSError());
            fail();
            // Errors leave the loop instead of returning, so the buffers are still freed and
            // liveClients still drops; without that, runClients would wait forever.
            break;
        }
        if (ZT_Connect(sock, &server, ZT_INTERVAL_NO_TIMEOUT) == ZT_FAILURE) {
            printf("Client error connecting (%d)\n", (int)ZT_GetError());
            fail();
            ZT_Close(sock);
            break;
        }
        if (ZT_Send(sock, data, clientDataSize, 0, ZT_INTERVAL_NO_TIMEOUT) != clientDataSize) {
            printf("Client error sending data (%d)\n", (int)ZT_GetError());
            fail();
            ZT_Close(sock);
            break;
        }
        // The reply may arrive in pieces, say 60 bytes and then 40 of 100. An early close and a
        // receive error both leave the loop, and the size test after the close catches either one.
        // Only the amount is checked, not the contents.
        int received = 0;
        while (received < serverDataSize) {
            ZTInt32 n = ZT_Recv(sock, reply + received, serverDataSize - received, 0,
                                ZT_INTERVAL_NO_TIMEOUT);
            if (n <= 0)
                break;
            received += n;
            if (debugMode)
                printf("\tClient received %d bytes; need %d more\n", (int)n,
                       serverDataSize - received);
        }
        ZT_Close(sock);
        if (received < serverDataSize) {
            printf("Client error receiving data (%d) (%d/%d)\n", (int)ZT_GetError(), received,
                   serverDataSize);
            fail();
            break;
        }
        ZT_AtomicDecrement(&iterations);
    }
    ZT_Free(data);
    ZT_Free(reply);

    ZT_EnterMonitor(clientMonitor);
    liveClients--;
    ZT_Notify(clientMonitor);
    ZT_ExitMonitor(clientMonitor);
}

// Reads one positive number from standard input; anything else keeps the
// current value.
static void askNumber(const char *prompt, int *value)
{
    printf("%s", prompt);
    fflush(stdout);
    int n;
    // Insisting on a positive number keeps the later division by the request count away from zero
    // and the buffer sizes above zero.
    if (scanf("%d", &n) == 1 && n > 0)
        *value = n;
}

static void runClients(void)
{
    // Set to the full number before any client exists. Counting up as threads start would let an
    // early finisher bring it to zero while others were still to be created. A client that cannot
    // be created is taken off again below.
    liveClients = clients;
    for (int i = 0; i < clients; i++) {
        ZTThread *t = ZT_CreateThread(ZT_USER_THREAD, clientThread, NULL, ZT_PRIORITY_NORMAL,
                                      CLIENT_SCOPE, ZT_UNJOINABLE_THREAD, 0);
        if (!t) {
            printf("\terror creating client thread %d\n", i);
            fail();
            ZT_EnterMonitor(clientMonitor);
            liveClients--;
            ZT_ExitMonitor(clientMonitor);
        } else if (debugMode) {
            printf("\tMain created client %d/%d\n", i + 1, clients);
        }
    }
    ZT_EnterMonitor(clientMonitor);
    // Each finishing client notifies, so the count is tested again after every wake. If all
    // clients have already finished, there is no wait at all.
    while (liveClients > 0)
        ZT_Wait(clientMonitor, ZT_INTERVAL_NO_TIMEOUT);
    ZT_ExitMonitor(clientMonitor);
}

int main(int argc, char **argv)
{
    ZLOptState *opt = ZL_CreateOptState(argc, argv, "d:");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        if (st == ZL_OPT_BAD)
            continue;
        if (opt->option == 'd')
            debugMode = 1;
    }
    ZL_DestroyOptState(opt);

    if (debugMode) {
        askNumber("Enter number of iterations: \n", &iterations);
        askNumber("Enter number of clients   : \n", &clients);
        askNumber("Enter size of client data : \n", &clientDataSize);
        askNumber("Enter size of server data : \n", &serverDataSize);
        printf("\n\n%d iterations with %d client threads.\n", iterations, clients);
        printf("Sending %d bytes of client data and %d bytes of server data\n", clientDataSize,
               serverDataSize);
    }
    // Saved now because the clients count iterations down; the average at the end needs the number
    // asked for.
    const int requests = iterations;

    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    ZT_SetThreadRecycleMode(64);
    stateLock = ZT_NewLock();
    CHECK(NULL != stateLock);
    stateCond = ZT_NewCondVar(stateLock);
    CHECK(NULL != stateCond);
    clientMonitor = ZT_NewMonitor();
    CHECK(NULL != clientMonitor);
    poolLock = ZT_NewLock();
    CHECK(NULL != poolLock);

    ZTIntervalTime start = ZT_IntervalNow();
    // Done before the server thread exists, so this reset cannot overwrite the ready or dead state
    // it reports.
    setState("Main", 0);
    ZTThread *server = ZT_CreateThread(ZT_USER_THREAD, serverThread, NULL, ZT_PRIORITY_NORMAL,
                                       SERVER_SCOPE, ZT_JOINABLE_THREAD, 0);
    if (!server) {
        printf("\terror creating server thread\n");
        ZT_Cleanup();
        return 1;
    }
    if (waitState(kServerReady | kServerDead) & kServerReady) {
        runClients();
        setState("Main", kServerMayDie);
    }
    ZT_JoinThread(server);
    ZTIntervalTime end = ZT_IntervalNow();

    // The measured time runs from before the server thread is created until after it is joined. As
    // an example, 14000 microseconds over 7 requests prints 2000.00.
    if (debugMode)
        printf("\n%40s: %6.2f usec\n", LABEL,
               (double)ZT_IntervalToMicroseconds((ZTIntervalTime)(end - start)) / requests);
    // Read before the shutdown: a call into the runtime after it would start
    // the runtime again.
    int status = ZT_AtomicAdd(&failed, 0) ? 1 : 0;
    ZT_Cleanup();
    return status;
}
