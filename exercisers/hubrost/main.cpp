// Server and client thread pairs exchanging fixed-size data over TCP, each
// step timed per thread. Four runs cover the combinations of local and
// global threads for the servers and the clients; the per-pair sums carry
// over from run to run.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zota.h>

#include "../check.h"

// Measures TCP exchanges between pairs of threads in one process, each pair on its own port.
// runTest starts the servers, each server opens its listener and then starts its client, and the
// two repeat connect, send, reply and close for the set number of iterations. Each side adds its
// times to its own half of the pair's results without a lock. The main thread reads them only
// after liveThreads has dropped to zero under exitMonitor, which also makes it possible to reuse
// the pair records in the next run.
static int clientDataSize = 8192;
static int serverDataSize = 131072;
static int iterations = 5;
static int pairs = 100;
static int verbose;

// Pair n uses port 19000 + n on both sides.
static const int kBasePort = 19000;

// The five timed steps of one side, in microseconds; sums over iterations.
enum { kStep1, kStep2, kStep3, kStep4, kTotal, kSteps };

// 48 bytes per pair: count and five sums for the server, then the client.
struct PairResults {
    // Iterations completed by the server; an iteration that fails partway adds neither to this nor
    // to the sums.
    ZTUint32 serverCount;
    ZTUint32 server[kSteps];  // accept, receive, send, close, total
    ZTUint32 clientCount;
    ZTUint32 client[kSteps];  // connect, send, receive, close, total
};

// What one pair shares beyond its results.
struct Pair {
    int number;
    // Written and read under exitMonitor, and usable only while serverGone is false.
    ZTThread *server;
    ZTBool serverGone;  // guarded by exitMonitor
};

static ZTMonitor *exitMonitor;  // guards liveThreads and serverGone; taken alone
// Includes clients that have not been created yet, so that a run cannot appear finished while a
// server is still starting its client.
static int liveThreads;
static PairResults *results;
static Pair *pairRecords;
// Set before the servers of a run are created, since they read it without a lock.
static ZTThreadScope clientScope;
// Becomes 1 at the first error in any run and is never cleared; it decides the exit status.
static ZTInt32 errorsSeen;

static void reportError(void) { ZT_AtomicSet(&errorsSeen, 1); }

static ZTUint32 micros(ZTIntervalTime from, ZTIntervalTime to)
{
    return ZT_IntervalToMicroseconds((ZTIntervalTime)(to - from));
}

// One thread fewer; the last one wakes the main thread.
static void leave(int number, int threads)
{
    ZT_EnterMonitor(exitMonitor);
    fprintf(stdout, "Thread %d EXIT\n", number);
    // A server passes 2 when its client was never started, because nobody else would count that
    // client out.
    liveThreads -= threads;
    if (liveThreads == 0) {
        fprintf(stdout, "Thread %d EXIT triggered notify\n", number);
        // One notify is enough, as only the main thread waits on this monitor.
        ZT_Notify(exitMonitor);
    }
    ZT_ExitMonitor(exitMonitor);
}

// Marks the server as gone before counting it out, so that its client no longer tries to interrupt
// it. The monitor is released in between because leave enters it again.
static void leaveServer(Pair *pair, int threads)
{
    ZT_EnterMonitor(exitMonitor);
    pair->serverGone = ZT_TRUE;
    ZT_ExitMonitor(exitMonitor);
    leave(pair->number, threads);
}

// A client that gives up early would leave its server waiting in accept
// for good; waking the server ends its loop too.
static void wakeServer(Pair *pair)
{
    ZT_EnterMonitor(exitMonitor);
    // Holding the monitor across the test and the interrupt keeps the server from passing
    // leaveServer in between, so its thread cannot have ended when it is interrupted.
    if (!pair->serverGone)
        ZT_Interrupt(pair->server);
    ZT_ExitMonitor(exitMonitor);
}

static int largerSize(void)
{
    // Each thread uses one buffer for both directions, so it must hold the larger of the two
    // messages.
    return clientDataSize > serverDataSize ? clientDataSize : serverDataSize;
}

// Runs the client's iterations, stopping at the first error. Every path, including a failed
// allocation, reaches the common end, where the server is woken if needed and the thread is
// counted out exactly once.
static void clientThread(void *arg)
{
    Pair *pair = (Pair *)arg;
    const int n = pair->number;
    PairResults *res = &results[n];
    fprintf(stdout, "client thread %d alive\n", n);
    char *buffer = (char *)calloc(1, (size_t)largerSize());
    ZTNetAddr addr;
    memset(&addr, 0, sizeof addr);
    ZTStatus rv = ZT_InitializeNetAddr(ZT_IpAddrLoopback, (ZTUint16)(kBasePort + n), &addr);
    CHECK(ZT_SUCCESS == rv);
    ZTBool ok = buffer != NULL;
    if (!ok)
        fprintf(stderr, "Error creating buffer in client thread %d\n", n);

    for (int i = 0; ok && i < iterations; i++) {
        fprintf(stdout, "client thread %d loop %d\n", n, i);
        // The first step includes creating the socket as well as connecting.
        ZTIntervalTime t0 = ZT_IntervalNow();
        ZTFileDesc *sock = ZT_NewTCPSocket();
        if (!sock) {
            fprintf(stderr, "Error creating socket %d in client thread %d\n", i, n);
            ok = ZT_FALSE;
            break;
        }
        fprintf(stdout, "client thread %d socket created %d\n", n, i);
        if (ZT_Connect(sock, &addr, ZT_INTERVAL_NO_TIMEOUT) == ZT_FAILURE) {
            fprintf(stderr, "Error accepting connection %d in client thread %d\n", i, n);
            ZT_Close(sock);
            ok = ZT_FALSE;
            break;
        }
        fprintf(stdout, "client thread %d socket connected %d\n", n, i);
        ZTIntervalTime t1 = ZT_IntervalNow();
        // A short count is treated as an error, which also covers a negative result.
        if (ZT_Send(sock, buffer, clientDataSize, 0, ZT_INTERVAL_NO_TIMEOUT) < clientDataSize) {
            fprintf(stderr, "Error sending client data for iteration %d in client thread %d\n", i,
                    n);
            ZT_Close(sock);
            ok = ZT_FALSE;
            break;
        }
        fprintf(stdout, "client thread %d socket wrote %d\n", n, clientDataSize);
        ZTIntervalTime t2 = ZT_IntervalNow();
        int got = 0;
        // TCP keeps no message boundaries, so the reply may arrive in pieces. If 65536 of 131072
        // bytes have come, the next call asks for the other 65536 and stores them behind the
        // first.
        while (got < serverDataSize) {
            ZTInt32 r = ZT_Recv(sock, buffer + got, serverDataSize - got, 0,
                                ZT_INTERVAL_NO_TIMEOUT);
            // Zero means that the peer closed the connection, a negative value is an error; the
            // check after the loop handles both.
            if (r <= 0)
                break;
            got += r;
        }
        if (got < serverDataSize) {
            fprintf(stderr,
                    "Error reading server data for iteration %d in client thread %d (read %d "
                    "bytes)\n",
                    i, n, got);
            ZT_Close(sock);
            ok = ZT_FALSE;
            break;
        }
        fprintf(stdout, "client thread %d socket read %d\n", n, got);
        ZTIntervalTime t3 = ZT_IntervalNow();
        ZT_Close(sock);
        ZTIntervalTime t4 = ZT_IntervalNow();
        // Added only after the whole exchange, so the sums and the count cover the same
        // iterations.
        res->client[kStep1] += micros(t0, t1);
        res->client[kStep2] += micros(t1, t2);
        res->client[kStep3] += micros(t2, t3);
        res->client[kStep4] += micros(t3, t4);
        res->client[kTotal] += micros(t0, t4);
        res->clientCount++;
    }
    if (!ok) {
        reportError();
        // Must come before leave: until this client is counted out, the run cannot end and the
        // pair record stays valid.
        wakeServer(pair);
    }
    free(buffer);
    // The last use of shared data. After it the main thread may start the next run or free the
    // records.
    leave(n, 1);
}

// Opens the pair's listener; null after printing the error.
static ZTFileDesc *listenOn(int n)
{
    ZTFileDesc *listener = ZT_NewTCPSocket();
    if (!listener) {
        fprintf(stderr, "Error creating socket in server thread %d\n", n);
        return NULL;
    }
    ZTNetAddr addr;
    memset(&addr, 0, sizeof addr);
    // The listener accepts on any local address, while the client connects through loopback.
    ZT_InitializeNetAddr(ZT_IpAddrAny, (ZTUint16)(kBasePort + n), &addr);
    if (ZT_Bind(listener, &addr) == ZT_FAILURE) {
        fprintf(stderr, "Error binding socket in server thread %d errno = %d\n", n, errno);
        ZT_Close(listener);
        return NULL;
    }
    if (ZT_Listen(listener, 32) == ZT_FAILURE) {
        fprintf(stderr, "Error listening to socket in server thread %d\n", n);
        ZT_Close(listener);
        return NULL;
    }
    // The caller owns the listener and has to close it.
    return listener;
}

// Serves the pair's iterations; false after an error.
static ZTBool serve(ZTFileDesc *listener, char *buffer, int n)
{
    PairResults *res = &results[n];
    for (int i = 0; i < iterations; i++) {
        fprintf(stdout, "server thread %d loop %d\n", n, i);
        ZTIntervalTime t0 = ZT_IntervalNow();
        // Waits without limit. An interrupt from wakeServer is meant to end it with a null result,
        // which ends the loop as an error.
        ZTFileDesc *conn = ZT_Accept(listener, NULL, ZT_INTERVAL_NO_TIMEOUT);
        if (!conn) {
            fprintf(stderr, "Error accepting connection %d in server thread %d\n", i, n);
            return ZT_FALSE;
        }
        fprintf(stdout, "server thread %d got connection %d\n", n, i);
        ZTIntervalTime t1 = ZT_IntervalNow();
        int got = 0;
        while (got < clientDataSize) {
            ZTInt32 r = ZT_Recv(conn, buffer + got, clientDataSize - got, 0,
                                ZT_INTERVAL_NO_TIMEOUT);
            if (r <= 0) {
                fprintf(stderr,
                        "Error reading client data for iteration %d in server thread %d\n", i,
                        n);
                // Each error path closes the connection it accepted; the listener is left to
                // serverThread.
                ZT_Close(conn);
                return ZT_FALSE;
            }
            got += r;
        }
        fprintf(stdout, "server thread %d read %d bytes\n", n, got);
        ZTIntervalTime t2 = ZT_IntervalNow();
        if (ZT_Send(conn, buffer, serverDataSize, 0, ZT_INTERVAL_NO_TIMEOUT) < serverDataSize) {
            fprintf(stderr, "Error sending client data for iteration %d in server thread %d\n", i,
                    n);
            ZT_Close(conn);
            return ZT_FALSE;
        }
        fprintf(stdout, "server thread %d write %d bytes\n", n, serverDataSize);
        ZTIntervalTime t3 = ZT_IntervalNow();
        ZT_Close(conn);
        ZTIntervalTime t4 = ZT_IntervalNow();
        // In the order of the step constants. The total is converted from its own pair of
        // readings, so it can differ slightly from the sum of the four rounded steps.
        ZTUint32 step[kSteps] = {micros(t0, t1), micros(t1, t2), micros(t2, t3), micros(t3, t4),
                                 micros(t0, t4)};
        for (int s = 0; s < kSteps; s++)
            res->server[s] += step[s];
        res->serverCount++;
        fprintf(stdout, "server: %d %d %d %d %d\n", (int)step[0], (int)step[1], (int)step[2],
                (int)step[3], (int)step[4]);
    }
    return ZT_TRUE;
}

// Owns the buffer and the listener of the pair, and starts the client. The listener has to be open
// first, or the client's connect could be refused.
static void serverThread(void *arg)
{
    Pair *pair = (Pair *)arg;
    const int n = pair->number;
    fprintf(stdout, "server thread %d alive\n", n);
    char *buffer = (char *)calloc(1, (size_t)largerSize());
    if (!buffer) {
        fprintf(stderr, "Error creating buffer in server thread %d\n", n);
        reportError();
        // Counts out the client as well, which is not going to be created.
        leaveServer(pair, 2);
        return;
    }
    ZTFileDesc *listener = listenOn(n);
    if (!listener) {
        reportError();
        free(buffer);
        leaveServer(pair, 2);
        return;
    }
    // Neither thread can be joined; liveThreads takes the place of joining.
    ZTThread *client = ZT_CreateThread(ZT_USER_THREAD, clientThread, pair, ZT_PRIORITY_NORMAL,
                                       clientScope, ZT_UNJOINABLE_THREAD, 0);
    if (!client) {
        fprintf(stderr, "Error creating client thread %d\n", n);
        reportError();
        ZT_Close(listener);
        free(buffer);
        leaveServer(pair, 2);
        return;
    }
    if (!serve(listener, buffer, n))
        reportError();
    free(buffer);
    ZT_Close(listener);
    // Only the server itself this time: the client exists and counts itself out.
    leaveServer(pair, 1);
}

static void printSide(const char *side, ZTBool server)
{
    // Element 0 holds the count, so the sum of step s is at 1 + s.
    ZTUint32 totals[1 + kSteps] = {0};
    for (int n = 0; n < pairs; n++) {
        const PairResults *r = &results[n];
        ZTUint32 count = server ? r->serverCount : r->clientCount;
        const ZTUint32 *sums = server ? r->server : r->client;
        if (verbose)
            fprintf(stdout, "%s thread %u\t%u\t%u\t%u\t%u\t%u\t%u\n", side,
                    (unsigned)(2 * n + (server ? 0 : 1)), (unsigned)count, (unsigned)sums[0],
                    (unsigned)sums[1], (unsigned)sums[2], (unsigned)sums[3], (unsigned)sums[4]);
        totals[0] += count / (ZTUint32)pairs;
        for (int s = 0; s < kSteps; s++)
            totals[1 + s] += sums[s] / (ZTUint32)pairs;
    }
    fprintf(stdout, "----------\n");
    fprintf(stdout, "%s per thread totals %u\t%u\t%u\t%u\t%u\n", side, (unsigned)totals[0],
            (unsigned)totals[1], (unsigned)totals[2], (unsigned)totals[3], (unsigned)totals[4]);
    fprintf(stdout, "%s per thread elapsed time %u\n", side, (unsigned)totals[1 + kTotal]);
    fprintf(stdout, "----------\n");
}

// The results are not reset between runs, so with five iterations and no errors a pair's count
// reads 5, 10, 15 and then 20.
static void printResults(void)
{
    fprintf(stdout, "Server results:\n\n");
    printSide("server", ZT_TRUE);
    fprintf(stdout, "Client results:\n\n");
    printSide("client", ZT_FALSE);
}

static void runTest(ZTThreadScope serverScope, ZTThreadScope scopeOfClients)
{
    clientScope = scopeOfClients;
    ZTIntervalTime start = ZT_IntervalNow();
    ZT_EnterMonitor(exitMonitor);
    // Set in full before any thread starts. Threads that finish early block in leave until the
    // wait below releases the monitor.
    liveThreads = 2 * pairs;
    for (int n = 0; n < pairs; n++) {
        pairRecords[n].number = n;
        pairRecords[n].serverGone = ZT_FALSE;
        // Created under the monitor so that the record is complete before
        // the client can look at it.
        pairRecords[n].server = ZT_CreateThread(ZT_USER_THREAD, serverThread, &pairRecords[n],
                                                ZT_PRIORITY_NORMAL, serverScope,
                                                ZT_UNJOINABLE_THREAD, 0);
        if (!pairRecords[n].server) {
            fprintf(stderr, "Error creating server thread %d\n", n);
            reportError();
            // Without its server the pair's client will not be created either, so both are taken
            // off.
            liveThreads -= 2;
        }
    }
    // The loop rechecks the count after each wake-up and does not wait at all if no server could
    // be created.
    while (liveThreads > 0)
        ZT_Wait(exitMonitor, ZT_INTERVAL_NO_TIMEOUT);
    ZT_ExitMonitor(exitMonitor);
    ZTIntervalTime end = ZT_IntervalNow();
    fprintf(stdout, "TEST COMPLETE!\n");
    printResults();
    // The time covers the whole run of all pairs, thread creation included, divided by the
    // iterations of one pair: 2000000 microseconds over 5 iterations print as 400000.00.
    fprintf(stdout, "%40s: %6.2f usec\n", "select loop user/user",
            (double)micros(start, end) / iterations);
}

// A count option: at least 1; anything else keeps the default.
static void setCount(int *value, const char *text)
{
    // Text without a number gives 0, so "abc", "0" and "-3" all leave the default in place.
    int n = atoi(text);
    if (n > 0)
        *value = n;
}

int main(int argc, char **argv)
{
    int c;
    while ((c = getopt(argc, argv, "c:s:i:t:v")) != -1) {
        switch (c) {
        case 'c':
            setCount(&clientDataSize, optarg);
            break;
        case 's':
            setCount(&serverDataSize, optarg);
            break;
        case 'i':
            setCount(&iterations, optarg);
            break;
        case 't':
            setCount(&pairs, optarg);
            break;
        case 'v':
            verbose = 1;
            break;
        default:
            break;
        }
    }
    // Every pair needs its own port.
    if (pairs > 65535 - kBasePort)
        pairs = 65535 - kBasePort;

    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    fprintf(stdout, "Running test for %d iterations with %d simultaneous threads.\n", iterations,
            pairs);
    fprintf(stdout, "\tWill send %d bytes of client data and %d bytes of server data\n",
            clientDataSize, serverDataSize);
    exitMonitor = ZT_NewMonitor();
    if (!exitMonitor) {
        fprintf(stderr, "Error creating monitor for exit cv\n");
        return 1;
    }
    // The zeroed memory matters, because the threads only ever add to these counts and sums.
    results = (PairResults *)calloc((size_t)pairs, sizeof(PairResults));
    pairRecords = (Pair *)calloc((size_t)pairs, sizeof(Pair));
    if (!results || !pairRecords) {
        fprintf(stderr, "error allocating thread time results array\n");
        return 1;
    }

    runTest(ZT_LOCAL_THREAD, ZT_LOCAL_THREAD);
    runTest(ZT_LOCAL_THREAD, ZT_GLOBAL_THREAD);
    runTest(ZT_GLOBAL_THREAD, ZT_LOCAL_THREAD);
    runTest(ZT_GLOBAL_THREAD, ZT_GLOBAL_THREAD);

    // Every thread has been counted out by now, and none touches its results or record after that.
    free(results);
    free(pairRecords);
    ZT_DestroyMonitor(exitMonitor);
    // Adding 0 reads the flag atomically, matching the atomic set in reportError.
    return ZT_AtomicAdd(&errorsSeen, 0) ? 1 : 0;
}
