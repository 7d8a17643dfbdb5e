// Non-blocking connect, finished with ZT_Poll and ZT_GetConnectStatus:
// against a named host's web port, or (without a name) against a local
// echo server and against a port where nobody listens.
#include <stdio.h>
#include <string.h>
#include <zutl.h>

#include "../check.h"

// Checks that a connect on a non-blocking socket can be started, waited for and judged in separate
// steps. main runs either one fetch from a named host or the two local tests, the second if the
// first passed. Both local tests take a free port from boundSocket and begin with startConnect,
// which leaves the outcome and the error code for them to judge. In connectTest, echoThrough on
// the client side and serverThread on the other exchange exactly one block, so both depend on the
// same DATA_BUF_SIZE.
#define DATA_BUF_SIZE 256

// Set by the d option before any thread starts; it adds progress messages and changes no result.
static ZTBool debug_mode = ZT_FALSE;

// ---------------------------------------------------------------------------
// With a host name: fetch "/" from its port 80.

static void printFlags(ZTInt16 flags)
{
    static const struct {
        ZTInt16 flag;
        const char *name;
    } names[] = {
        {ZT_POLL_READ, "ZT_POLL_READ"},     {ZT_POLL_WRITE, "ZT_POLL_WRITE"},
        {ZT_POLL_EXCEPT, "ZT_POLL_EXCEPT"}, {ZT_POLL_ERR, "ZT_POLL_ERR"},
        {ZT_POLL_NVAL, "ZT_POLL_NVAL"},
    };
    // The flags are bits that can occur together, so each is tested by itself and several names
    // may be printed.
    for (const auto &n : names)
        if (flags & n.flag)
            printf("%s\n", n.name);
}

static int fetchFromHost(const char *hostname)
{
    // Serves twice: first as the work space of the host lookup, later as the read buffer. That
    // works because he is no longer used once addr has been filled in.
    char buf[1024];
    ZTHostEnt he;
    if (ZT_GetHostByName(hostname, buf, sizeof buf, &he) == ZT_FAILURE) {
        printf("Unknown host: %s\n", hostname);
        return 1;
    }
    printf("host: %s\n", hostname);
    ZTNetAddr addr;
    // Starts the enumeration at 0 and takes a single address, with port 80 put into it. Other
    // addresses of the host are not tried.
    ZT_EnumerateHostEnt(0, &he, 80, &addr);

    ZTFileDesc *sock = ZT_NewTCPSocket();
    CHECK(sock != NULL);
    ZTSocketOptionData optData;
    optData.option = ZT_SockOpt_Nonblocking;
    optData.value.non_blocking = ZT_TRUE;
    ZT_SetSocketOption(sock, &optData);
    // In progress is the expected answer here, not an error. The outcome is left to the poll and
    // ZT_GetConnectStatus below.
    if (ZT_Connect(sock, &addr, ZT_INTERVAL_NO_TIMEOUT) == ZT_FAILURE &&
        ZT_GetError() == ZT_IN_PROGRESS_ERROR)
        printf("Connect in progress\n");

    ZTPollDesc pd;
    pd.fd = sock;
    // A finished connect shows as writable, while some platforms report a failed one as an
    // exceptional condition. Waiting for both keeps the unlimited poll from missing a failure.
    pd.in_flags = ZT_POLL_WRITE | ZT_POLL_EXCEPT;
    ZTInt32 n = ZT_Poll(&pd, 1, ZT_INTERVAL_NO_TIMEOUT);
    if (n == -1) {
        printf("ZT_Poll failed\n");
        return 1;
    }
    printf("ZT_Poll returns %d\n", (int)n);
    printFlags(pd.out_flags);

    // The poll tells that something happened to the connect, not whether it worked; this call gets
    // the result from the polled descriptor.
    if (ZT_GetConnectStatus(&pd) == ZT_SUCCESS) {
        printf("ZT_GetConnectStatus: connect succeeded\n");
        // Nine bytes: five for "GET /" and four for the two line ends, without the terminating
        // null.
        ZT_Write(sock, "GET /\r\n\r\n", 9);
        ZT_Shutdown(sock, 1);  // nothing more to send
        pd.in_flags = ZT_POLL_READ;
        for (;;) {
            n = ZT_Poll(&pd, 1, ZT_INTERVAL_NO_TIMEOUT);
            printf("poll returns %d\n", (int)n);
            n = ZT_Read(sock, buf, sizeof buf);
            printf("read returns %d\n", (int)n);
            // Zero is the end of the reply and a negative count an error; both end the loop.
            if (n <= 0)
                break;
            // The next write goes around stdio, so the buffered messages must be flushed first to
            // keep the output in order.
            fflush(stdout);
            ZT_Write(ZT_GetSpecialFD(ZT_StandardOutput), buf, n);
        }
    } else if (ZT_GetError() == ZT_IN_PROGRESS_ERROR) {
        printf("ZT_GetConnectStatus: connect still in progress\n");
        return 1;
    } else {
        printf("ZT_GetConnectStatus: connect failed: (%ld, %ld)\n", (long)ZT_GetError(),
               (long)ZT_GetOSError());
    }
    ZT_Close(sock);
    printf("PASS\n");
    return 0;
}

// ---------------------------------------------------------------------------
// Without a host name: the local tests.

static void setNonblocking(ZTFileDesc *sock)
{
    ZTSocketOptionData optData;
    optData.option = ZT_SockOpt_Nonblocking;
    optData.value.non_blocking = ZT_TRUE;
    // A socket left in blocking mode would defeat the test, so failure here is fatal instead of
    // being reported to the caller.
    ZTStatus rv = ZT_SetSocketOption(sock, &optData);
    CHECK(rv == ZT_SUCCESS);
}

// A TCP socket bound to the any-address and a port of the system's choice,
// listening when listen is true; its address (with the port) in *addr.
static ZTFileDesc *boundSocket(ZTBool listen, ZTNetAddr *addr)
{
    ZTFileDesc *sock = ZT_NewTCPSocket();
    if (sock == NULL) {
        fprintf(stderr, "Error - ZT_NewTCPSocket failed\n");
        return NULL;
    }
    // Port 0 asks the system to choose a free one. The structure is input for the bind and is
    // overwritten further down with the address actually given.
    ZT_InitializeNetAddr(ZT_IpAddrAny, 0, addr);
    ZTStatus rv = ZT_FAILURE;
    // Tries again just for an address in use, up to 100 times; success or any other error leaves
    // the loop at once.
    for (int tries = 0; tries < 100; tries++) {
        rv = ZT_Bind(sock, addr);
        if (rv == ZT_SUCCESS || ZT_GetError() != ZT_ADDRESS_IN_USE_ERROR)
            break;
    }
    if (rv == ZT_FAILURE) {
        fprintf(stderr, "ERROR - ZT_Bind failed: (%d,%d)\n", (int)ZT_GetError(),
                (int)ZT_GetOSError());
        ZT_Close(sock);
        return NULL;
    }
    if (listen && ZT_Listen(sock, 32) == ZT_FAILURE) {
        fprintf(stderr, "ERROR - ZT_Listen failed: (%d,%d)\n", (int)ZT_GetError(),
                (int)ZT_GetOSError());
        ZT_Close(sock);
        return NULL;
    }
    // The chosen port is known only after the bind, so it is read back here for the caller to
    // connect to.
    if (ZT_GetSockName(sock, addr) == ZT_FAILURE) {
        fprintf(stderr, "ERROR - ZT_GetSockName failed: (%d,%d)\n", (int)ZT_GetError(),
                (int)ZT_GetOSError());
        ZT_Close(sock);
        return NULL;
    }
    // From here on the caller owns the socket; the failure paths above have closed theirs.
    return sock;
}

// A non-blocking socket whose connect to the loopback address at port has
// been started; *started is ZT_SUCCESS or ZT_FAILURE with the error left.
static ZTFileDesc *startConnect(ZTUint16 port, ZTStatus *started)
{
    ZTFileDesc *sock = ZT_NewTCPSocket();
    if (sock == NULL) {
        fprintf(stderr, "Error - ZT_NewTCPSocket failed\n");
        return NULL;
    }
    // Has to come before the connect, which would otherwise wait for its result instead of
    // returning at once.
    setNonblocking(sock);
    ZTNetAddr addr;
    ZT_InitializeNetAddr(ZT_IpAddrLoopback, port, &addr);
    *started = ZT_Connect(sock, &addr, ZT_INTERVAL_NO_TIMEOUT);
    // The socket is returned even when the connect failed, and the caller closes it in either
    // case. The caller should read the error code before making other library calls.
    return sock;
}

// Echoes one DATA_BUF_SIZE block back to the client it accepts.
static void serverThread(void *arg)
{
    // Only borrowed: connectTest closes the listening socket after joining this thread.
    ZTFileDesc *listenSock = (ZTFileDesc *)arg;
    ZTNetAddr netaddr;
    ZTFileDesc *sock = ZT_Accept(listenSock, &netaddr, ZT_INTERVAL_NO_TIMEOUT);
    if (sock == NULL) {
        fprintf(stderr, "ERROR - ZT_Accept failed: (%d,%d)\n", (int)ZT_GetError(),
                (int)ZT_GetOSError());
        return;
    }
    char buf[DATA_BUF_SIZE];
    ZTInt32 bytes = 0;
    // A read may deliver part of the block, say 100 bytes and then 156, so reading continues at
    // the offset reached until all 256 are there.
    while (bytes < DATA_BUF_SIZE) {
        ZTInt32 rv = ZT_Read(sock, buf + bytes, DATA_BUF_SIZE - bytes);
        if (rv < 0) {
            fprintf(stderr, "Error - ZT_Read failed: (%d, %d)\n", (int)ZT_GetError(),
                    (int)ZT_GetOSError());
            ZT_Close(sock);
            return;
        }
        // Zero would mean the client closed before sending its whole block, and the loop could
        // never fill up.
        CHECK(rv != 0);
        bytes += rv;
    }
    if (debug_mode)
        printf("Bytes read from client - %d\n", (int)bytes);
    ZTInt32 rv = ZT_Write(sock, buf, DATA_BUF_SIZE);
    if (rv < 0) {
        fprintf(stderr, "Error - ZT_Write failed: (%d, %d)\n", (int)ZT_GetError(),
                (int)ZT_GetOSError());
        ZT_Close(sock);
        return;
    }
    CHECK(rv == DATA_BUF_SIZE);
    if (debug_mode)
        printf("Bytes written to client - %d\n", (int)rv);
    ZT_Close(sock);
}

// Sends one block through the connecting socket and checks the echo.
static ZTBool echoThrough(ZTFileDesc *sock)
{
    ZTPollDesc pd;
    pd.fd = sock;
    pd.in_flags = ZT_POLL_WRITE;
    // Waits for the connect started by the caller to finish, which shows as the socket becoming
    // writable.
    ZTInt32 rv = ZT_Poll(&pd, 1, ZT_INTERVAL_NO_TIMEOUT);
    if (rv == -1) {
        fprintf(stderr, "Error - ZT_Poll failed: (%d, %d)\n", (int)ZT_GetError(),
                (int)ZT_GetOSError());
        return ZT_FALSE;
    }
    // Compares for equality, so an error flag set along with writable also fails the check.
    CHECK((rv == 1) && (pd.out_flags == ZT_POLL_WRITE));

    char out[DATA_BUF_SIZE], in[DATA_BUF_SIZE];
    // Fills the 256 bytes with 256 different values, so lost, repeated or shifted bytes show up in
    // the comparison at the end.
    for (int i = 0; i < DATA_BUF_SIZE; i++)
        out[i] = (char)i;
    ZTInt32 bytes = 0;
    while (bytes < DATA_BUF_SIZE) {
        rv = ZT_Write(sock, out + bytes, DATA_BUF_SIZE - bytes);
        if (rv < 0) {
            if (ZT_GetError() != ZT_WOULD_BLOCK_ERROR) {
                fprintf(stderr, "Error - ZT_Write failed: (%d, %d)\n", (int)ZT_GetError(),
                        (int)ZT_GetOSError());
                return ZT_FALSE;
            }
            // A full send buffer is no failure on a non-blocking socket. Wait until it is writable
            // again and retry from the same offset, as bytes has not moved.
            pd.in_flags = ZT_POLL_WRITE;
            rv = ZT_Poll(&pd, 1, ZT_INTERVAL_NO_TIMEOUT);
            CHECK(rv > 0);
            continue;
        }
        bytes += rv;
    }
    bytes = 0;
    while (bytes < DATA_BUF_SIZE) {
        pd.in_flags = ZT_POLL_READ;
        // Polling before each read keeps the non-blocking read from finding nothing there merely
        // because the echo has not arrived yet.
        rv = ZT_Poll(&pd, 1, ZT_INTERVAL_NO_TIMEOUT);
        if (rv == -1) {
            fprintf(stderr, "Error - ZT_Poll failed: (%d, %d)\n", (int)ZT_GetError(),
                    (int)ZT_GetOSError());
            return ZT_FALSE;
        }
        CHECK((rv == 1) && (pd.out_flags == ZT_POLL_READ));
        rv = ZT_Read(sock, in + bytes, DATA_BUF_SIZE - bytes);
        if (rv <= 0) {
            // Nothing after a poll said readable: the server went away
            // before echoing everything.
            fprintf(stderr, "Error - ZT_Read failed: (%d, %d)\n", rv < 0 ? (int)ZT_GetError() : 0,
                    rv < 0 ? (int)ZT_GetOSError() : 0);
            return ZT_FALSE;
        }
        bytes += rv;
    }
    if (memcmp(in, out, DATA_BUF_SIZE) != 0) {
        printf("ERROR - data corruption\n");
        return ZT_FALSE;
    }
    if (debug_mode)
        printf("Data integrity verified\n");
    return ZT_TRUE;
}

static ZTBool connectTest(void)
{
    ZTNetAddr netaddr;
    // Already listening on return, so the connect below can succeed even if the server thread has
    // not reached its accept.
    ZTFileDesc *listenSock = boundSocket(ZT_TRUE, &netaddr);
    if (listenSock == NULL)
        return ZT_FALSE;
    ZTThread *thr = ZT_CreateThread(ZT_USER_THREAD, serverThread, listenSock,
                                    ZT_PRIORITY_NORMAL, ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
    if (thr == NULL) {
        fprintf(stderr, "Error - ZT_CreateThread failed: (%d,%d)\n", (int)ZT_GetError(),
                (int)ZT_GetOSError());
        ZT_Close(listenSock);
        return ZT_FALSE;
    }

    ZTBool passed = ZT_FALSE;
    ZTStatus started;
    // The port in the address is in network byte order while startConnect expects host order.
    // Without the conversion, 8080 would turn into 36895 on a little-endian machine.
    ZTFileDesc *sock = startConnect(ZT_ntohs(netaddr.inet.port), &started);
    if (sock != NULL) {
        // Both an immediate success and a connect in progress go on to echoThrough, whose first
        // poll covers either case.
        if (started == ZT_FAILURE && ZT_GetError() != ZT_IN_PROGRESS_ERROR)
            fprintf(stderr, "Error - ZT_Connect failed: (%d, %d)\n", (int)ZT_GetError(),
                    (int)ZT_GetOSError());
        else
            passed = echoThrough(sock);
        ZT_Close(sock);
    }
    // A server still waiting for a client that never came is let go by the
    // interrupt; one that finished ignores it.
    if (!passed)
        ZT_Interrupt(thr);
    // The thread uses listenSock, so it must have ended before that socket is closed.
    ZT_JoinThread(thr);
    ZT_Close(listenSock);
    return passed;
}

static ZTBool refusedConnectTest(void)
{
    ZTNetAddr netaddr;
    // Bound but not listening: a connect to it is refused.
    ZTFileDesc *boundSock = boundSocket(ZT_FALSE, &netaddr);
    if (boundSock == NULL)
        return ZT_FALSE;

    ZTBool passed = ZT_FALSE;
    ZTStatus started;
    ZTFileDesc *sock = startConnect(ZT_ntohs(netaddr.inet.port), &started);
    if (sock != NULL) {
        // Three outcomes are possible at once: success fails the test, an immediate error passes
        // it, and in progress means the verdict has to come from the poll below.
        if (started == ZT_SUCCESS) {
            printf("Error - ZT_Connect succeeded, expected to fail\n");
        } else if (ZT_GetError() != ZT_IN_PROGRESS_ERROR) {
            if (debug_mode)
                printf("ZT_Connect to a non-listen port failed: (%d, %d)\n", (int)ZT_GetError(),
                       (int)ZT_GetOSError());
            passed = ZT_TRUE;
        } else {
            ZTPollDesc pd;
            pd.fd = sock;
            pd.in_flags = ZT_POLL_WRITE;
            // Unlimited wait for the pending connect to be decided; here a poll error counts as a
            // failed test.
            ZTInt32 rv = ZT_Poll(&pd, 1, ZT_INTERVAL_NO_TIMEOUT);
            if (rv == -1) {
                fprintf(stderr, "Error - ZT_Poll failed: (%d, %d)\n", (int)ZT_GetError(),
                        (int)ZT_GetOSError());
            } else if (ZT_GetConnectStatus(&pd) == ZT_SUCCESS) {
                printf("ZT_GetConnectStatus succeeded, expected to fail\n");
            } else {
                if (debug_mode)
                    printf("Connection failed, successfully with ZT_Error %d\n",
                           (int)ZT_GetError());
                // What counts is that the connect did not succeed; the error code is printed in
                // debug mode but not compared with an expected one.
                passed = ZT_TRUE;
            }
        }
        ZT_Close(sock);
    }
    // Kept open until the attempt is over, so the port stays reserved and no other program can
    // start listening on it meanwhile.
    ZT_Close(boundSock);
    return passed;
}

int main(int argc, char **argv)
{
    const char *hostname = NULL;
    ZLOptState *opt = ZL_CreateOptState(argc, argv, "d");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        if (st == ZL_OPT_BAD)
            continue;
        switch (opt->option) {
        // An argument without an option letter is the host name; if several are given, the last
        // one counts.
        case 0:
            hostname = opt->value;
            break;
        case 'd':
            debug_mode = ZT_TRUE;
            break;
        default:
            break;
        }
    }

    int status;
    // The refused connect is tried only after connectTest has passed, and the exit status is 0
    // only if both succeed.
    if (hostname != NULL)
        status = fetchFromHost(hostname);
    else
        status = connectTest() && refusedConnectTest() ? 0 : 1;
    ZL_DestroyOptState(opt);  // the host name points into argv, not the state
    return status;
}
