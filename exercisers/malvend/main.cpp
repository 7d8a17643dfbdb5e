// TCP throughput between two machines. Without a host name the program is
// the server: every connection gets a thread that sends a buffer again and
// again. With a host name it is the client: it opens the given number of
// streams at once and one more every minute, each receiving as fast as it
// can. Both sides print the combined rate every ten seconds and run until
// they are stopped.
#include <stdlib.h>
#include <string.h>
#include <zutl.h>

#include "../check.h"

// Below the range the system hands out for its own choice of port (32768 up
// on Linux), so that no other program's connection can be holding it.
static const ZTUint16 kPort = 21877;
// Passed as the type argument of ZT_Socket by both roles.
static const ZTInt32 kStream = 1;
// IP protocol numbers. The start-up message compares protocol with kTcp, so anything else is
// printed as XTP.
static const ZTInt32 kTcp = 6;
static const ZTInt32 kXtp = 36;
// The transfer buffers come from the heap, so raising -b does not call for a larger stack here.
static const ZTUint32 kStackSize = 8192;

// Set by the first statement of main, because usage, the error reports and the threads all print
// through it.
static ZTFileDesc *err;

// These settings are written while main reads the options, and serverAddr in runClient before its
// first thread starts. After that they are only read, which is why no lock guards them.
static ZTInt32 protocol = kTcp;
static ZTThreadScope scope = ZT_LOCAL_THREAD;
static ZTUint32 clientBufferSize = 32 * 1024;
static ZTUint32 transportBufferSize;  // 0: the system's
static ZTNetAddr serverAddr;

// What every stream shares.
struct Shared {
    // Created by main before either role starts, so the threads use it without a null test.
    ZTLock *lock;  // guards the fields below; taken alone
    // Raised by addStream and copied by countBytes for its report.
    ZTUint32 streams;
    // Starts as the time main set up the counters, then moves to the time of the latest report.
    ZTIntervalTime lastReport;
    unsigned long long bytes;  // since lastReport
};
static Shared *shared;

static void usage(void)
{
    ZT_fprintf(err, "Usage: [-h] [<server>]\n");
    ZT_fprintf(err, "\t-s <n>\tInitial number of streams        (default: 1)\n");
    ZT_fprintf(err, "\t-C <n>\tConcurrency                      (default: 1)\n");
    ZT_fprintf(err, "\t-b <n>\tClient buffer size in KiB         (default: 32)\n");
    ZT_fprintf(err, "\t-B <n>\tTransport send & receive buffer size in KiB\n");
    ZT_fprintf(err, "\t\t                                 (default: the system's)\n");
    ZT_fprintf(err, "\t-G\tUse GLOBAL threads               (default: LOCAL)\n");
    ZT_fprintf(err, "\t-X\tUse XTP as the transport         (default: TCP)\n");
    ZT_fprintf(err, "\t-h\tThis message and nothing else\n");
    ZT_fprintf(err, "\t<server>\tThe name of the server. Without it the program acts as\n");
    ZT_fprintf(err, "\t\tthe server and not act as a client.\n");
}

// The port is stored in network byte order, hence the conversion before printing. A failed
// translation prints the error instead of an address.
static void printAddress(const ZTNetAddr *addr)
{
    char text[32];
    if (ZT_NetAddrToString(addr, text, sizeof text) == ZT_FAILURE) {
        ZL_FPrintError(err, "ZT_NetAddrToString");
        return;
    }
    ZT_fprintf(err, "%s:%u\n", text, (unsigned)ZT_ntohs(addr->inet.port));
}

// Adds a stream's bytes; every ten seconds one of the streams reports the
// rate since the last report.
static void countBytes(ZTInt32 bytes)
{
    ZTIntervalTime now = ZT_IntervalNow();
    unsigned long long reported = 0;
    ZTUint32 elapsedMs = 0;
    ZTUint32 streams;
    ZT_Lock(shared->lock);
    shared->bytes += (unsigned long long)bytes;
    ZTIntervalTime elapsed = (ZTIntervalTime)(now - shared->lastReport);
    // Whichever stream first finds the ten seconds exceeded takes the total and clears it while
    // still holding the lock, so no byte enters two reports.
    if (elapsed > ZT_SecondsToInterval(10)) {
        reported = shared->bytes;
        elapsedMs = ZT_IntervalToMilliseconds(elapsed);
        shared->lastReport = now;
        shared->bytes = 0;
    }
    // Copied under the lock because the message is printed after it is released.
    streams = shared->streams;
    ZT_Unlock(shared->lock);
    // elapsedMs stays 0 unless this call took a report, so it serves as the flag and also protects
    // the division. Printing outside the lock keeps slow output from holding up the other streams.
    // Bytes per millisecond equal thousands of bytes per second: 1,250,000,000 bytes in 10,000 ms
    // print as 125000.
    if (elapsedMs > 0)
        ZT_fprintf(err, "%u streams @ %u Kbytes/sec\n", (unsigned)streams,
                   (unsigned)(reported / elapsedMs));
}

// Returns the total including the new stream, 1 for the first call. runClient compares this value
// with its target; the server ignores it.
static ZTUint32 addStream(void)
{
    ZT_Lock(shared->lock);
    ZTUint32 now = ++shared->streams;
    ZT_Unlock(shared->lock);
    return now;
}

// A size of 0 leaves the socket as the system made it. A refused size is reported and the stream
// goes on with what it has.
static void setBufferSizes(ZTFileDesc *sock)
{
    if (transportBufferSize == 0)
        return;
    ZTSocketOptionData data;
    data.option = ZT_SockOpt_RecvBufferSize;
    data.value.recv_buffer_size = transportBufferSize;
    if (ZT_SetSocketOption(sock, &data) == ZT_FAILURE)
        ZL_FPrintError(err, "ZT_SetSocketOption - ignored");
    // The option tag tells which member of value is meant, so the two have to change together.
    data.option = ZT_SockOpt_SendBufferSize;
    data.value.send_buffer_size = transportBufferSize;
    if (ZT_SetSocketOption(sock, &data) == ZT_FAILURE)
        ZL_FPrintError(err, "ZT_SetSocketOption - ignored");
}

// Nobody joins these threads, so they are created unjoinable and must release what they own
// themselves. On NULL the body has not run and arg still belongs to the caller.
static ZTThread *startThread(void (*body)(void *), void *arg)
{
    ZTThread *t = ZT_CreateThread(ZT_USER_THREAD, body, arg, ZT_PRIORITY_NORMAL, scope,
                                  ZT_UNJOINABLE_THREAD, kStackSize);
    if (!t)
        ZL_FPrintError(err, "ZT_CreateThread");
    return t;
}

// Owns the accepted socket and closes it on both paths, including a failed allocation. Sending
// ends when ZT_Send returns 0 or an error, for example after the client has gone.
static void senderThread(void *arg)
{
    ZTFileDesc *sock = (ZTFileDesc *)arg;
    char *buffer = (char *)ZT_Calloc(1, clientBufferSize);
    if (buffer) {
        setBufferSizes(sock);
        ZTInt32 n;
        while ((n = ZT_Send(sock, buffer, (ZTInt32)clientBufferSize, 0,
                            ZT_INTERVAL_NO_TIMEOUT)) > 0)
            countBytes(n);
        ZT_Free(buffer);
    } else {
        ZT_fprintf(err, "Cannot allocate the send buffer\n");
    }
    ZT_Close(sock);
}

// Returns 1 when the listener cannot be set up, closing it first; once listening, it stays in the
// accept loop.
static int runServer(void)
{
    ZTFileDesc *listener = ZT_Socket(ZT_AF_INET, kStream, protocol);
    if (!listener) {
        ZL_FPrintError(err, "ZT_Socket");
        return 1;
    }
    ZTNetAddr addr;
    memset(&addr, 0, sizeof addr);
    if (ZT_InitializeNetAddr(ZT_IpAddrAny, kPort, &addr) == ZT_FAILURE) {
        ZL_FPrintError(err, "ZT_InitializeNetAddr");
        ZT_Close(listener);
        return 1;
    }
    if (ZT_Bind(listener, &addr) == ZT_FAILURE) {
        ZL_FPrintError(err, "ZT_Bind");
        ZT_Close(listener);
        return 1;
    }
    if (ZT_Listen(listener, 10) == ZT_FAILURE) {
        ZL_FPrintError(err, "ZT_Listen");
        ZT_Close(listener);
        return 1;
    }
    ZT_fprintf(err, "Server listening on ");
    printAddress(&addr);
    for (;;) {
        ZTNetAddr from;
        ZTFileDesc *conn = ZT_Accept(listener, &from, ZT_INTERVAL_NO_TIMEOUT);
        if (!conn) {
            ZL_FPrintError(err, "ZT_Accept");
            continue;
        }
        ZT_fprintf(err, "Server accepting from ");
        printAddress(&from);
        addStream();
        // Without a thread nobody else would close the connection. With one, senderThread does, so
        // it must not be touched here afterwards.
        if (!startThread(senderThread, conn))
            ZT_Close(conn);
    }
}

// Tries to connect until it succeeds, then receives until the stream ends or fails. It does not
// reconnect after that; new streams come from runClient.
static void streamThread(void *)
{
    char *buffer = (char *)ZT_Calloc(1, clientBufferSize);
    if (!buffer) {
        ZT_fprintf(err, "Cannot allocate the receive buffer\n");
        return;
    }
    ZT_fprintf(err, "Client connecting to ");
    printAddress(&serverAddr);
    for (;;) {
        ZTFileDesc *sock = ZT_Socket(ZT_AF_INET, kStream, protocol);
        if (!sock) {
            ZL_FPrintError(err, "ZT_Socket");
            break;
        }
        // Done before connecting because TCP settles its window scaling during the handshake.
        setBufferSizes(sock);
        if (ZT_Connect(sock, &serverAddr, ZT_SecondsToInterval(5)) == ZT_FAILURE) {
            ZL_FPrintError(err, "ZT_Connect");
            // A time-out has already used up five seconds. Other failures, such as a refused
            // connection, can come back at once, so the pause keeps the retries about as far
            // apart.
            if (ZT_GetError() != ZT_IO_TIMEOUT_ERROR)
                ZT_Sleep(ZT_SecondsToInterval(5));
            // The next try starts with a fresh socket rather than one whose connect has failed.
            ZT_Close(sock);
            continue;
        }
        ZTInt32 n;
        while ((n = ZT_Recv(sock, buffer, (ZTInt32)clientBufferSize, 0,
                            ZT_INTERVAL_NO_TIMEOUT)) > 0)
            countBytes(n);
        ZT_Close(sock);
        break;
    }
    ZT_Free(buffer);
}

// serverAddr must be complete before the first thread starts, since each stream reads it without a
// lock. Returns only if the name cannot be resolved.
static int runClient(const char *host, ZTUint32 streams)
{
    ZT_fprintf(err, "Translating the name %s\n", host);
    char buffer[1024];
    ZTHostEnt entry;
    if (ZT_GetHostByName(host, buffer, sizeof buffer, &entry) == ZT_FAILURE) {
        ZL_FPrintError(err, "ZT_GetHostByName");
        return 1;
    }
    memset(&serverAddr, 0, sizeof serverAddr);
    if (ZT_EnumerateHostEnt(0, &entry, kPort, &serverAddr) <= 0) {
        ZL_FPrintError(err, "ZT_EnumerateHostEnt");
        return 1;
    }
    ZTUint32 target = streams;
    for (;;) {
        ZTUint32 now = addStream();
        startThread(streamThread, NULL);
        // With streams = 3, the first two calls go round without a pause, the third reaches the
        // target and sleeps a minute, and the target becomes 4. The next stream reaches that at
        // once, so from then on one is added every minute.
        if (now >= target) {
            ZT_Sleep(ZT_SecondsToInterval(60));
            target++;
        }
    }
}

// A count option in its unit; values below 1 keep the default.
static void setCount(ZTUint32 *value, const char *text, ZTUint32 unit)
{
    long n = text ? atol(text) : 0;
    // The bound keeps the product within a positive signed 32-bit number, as the buffer size is
    // later cast to ZTInt32. With unit 1024 the largest accepted n is 2097151, giving 2147482624.
    if (n > 0 && (unsigned long)n <= 0x7fffffffUL / unit)
        *value = (ZTUint32)n * unit;
}

int main(int argc, char **argv)
{
    err = ZT_GetSpecialFD(ZT_StandardError);
    const char *host = NULL;
    ZTUint32 streams = 1;
    ZTUint32 concurrency = 1;
    ZLOptState *opt = ZL_CreateOptState(argc, argv, "hGX6C:b:s:B:");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        // An option the parser rejects is skipped and the run continues.
        if (st == ZL_OPT_BAD)
            continue;
        switch (opt->option) {
        // Option 0 is an argument without a dash. If several are given, the last one becomes the
        // host.
        case 0:
            host = opt->value;
            break;
        case 's':
            setCount(&streams, opt->value, 1);
            break;
        case 'C':
            setCount(&concurrency, opt->value, 1);
            break;
        case 'b':
            setCount(&clientBufferSize, opt->value, 1024);
            break;
        case 'B':
            setCount(&transportBufferSize, opt->value, 1024);
            break;
        case 'G':
            scope = ZT_GLOBAL_THREAD;
            break;
        case 'X':
            protocol = kXtp;
            break;
        case 'h':
        // Accepted by the option string, but it ends in the usage text like -h, with status 2.
        case '6':
        default:
            usage();
            ZL_DestroyOptState(opt);
            return 2;
        }
    }
    ZL_DestroyOptState(opt);

    shared = (Shared *)ZT_Calloc(1, sizeof(Shared));
    CHECK(NULL != shared);
    shared->lock = ZT_NewLock();
    CHECK(NULL != shared->lock);
    // The first report covers the time since start-up.
    shared->lastReport = ZT_IntervalNow();

    ZT_fprintf(err, "This machine is %s\n", host ? "a CLIENT" : "the SERVER");
    ZT_fprintf(err, "Transport being used is %s\n", protocol == kTcp ? "TCP" : "XTP");
    if (concurrency != 1) {
        // Concurrency is set only for LOCAL threads; with -G it falls back to 1 after the warning.
        if (scope == ZT_GLOBAL_THREAD) {
            ZT_fprintf(err, "  **Concurrency > 1 and GLOBAL threads!?!?\n");
            ZT_fprintf(err, "  **Ignoring concurrency\n");
            concurrency = 1;
        } else {
            ZT_SetConcurrency(concurrency);
            ZT_fprintf(err, "Concurrency set to %u\n", (unsigned)concurrency);
        }
    }
    ZT_fprintf(err, "All threads will be %s\n", scope == ZT_GLOBAL_THREAD ? "GLOBAL" : "LOCAL");
    ZT_fprintf(err, "Client buffer size will be %u\n", (unsigned)clientBufferSize);
    if (transportBufferSize)
        ZT_fprintf(err, "Transport send & receive buffer size will be %u\n",
                   (unsigned)transportBufferSize);

    return host ? runClient(host, streams) : runServer();
}
