// The cost of empty selects, ZT_Select against the C library's, then one
// select and receive on a connection from an outside client: the program
// listens on port 8000 and waits, without a time-out, until a client
// connects and sends something.
#include <stdlib.h>
#include <sys/select.h>

#include "../rakmuna/twoports.h"

enum { kPort = 8000, kDefaultLoops = 10 };

static void printTiming(const char *what, ZTIntervalTime elapsed, int calls)
{
    const double usec = elapsed * 1e6 / ZT_TicksPerSecond();
    debugPrint("%40s: %6.2f usec avg, %d msec total\n", what, calls > 0 ? usec / calls : 0.0,
               static_cast<int>(ZT_IntervalToMilliseconds(elapsed)));
}

static void timeEmptySelects(int loops)
{
    ZTIntervalTime start = ZT_IntervalNow();
    for (int i = 0; i < loops; i++)
        ZT_Select(0, NULL, NULL, NULL, ZT_INTERVAL_NO_WAIT);
    printTiming("time to call Empty ZT_select()", ZT_IntervalNow() - start, loops);

    start = ZT_IntervalNow();
    for (int i = 0; i < loops; i++) {
        struct timeval tv = {0, 0};
        select(0, NULL, NULL, NULL, &tv);
    }
    printTiming("time to call Empty select()", ZT_IntervalNow() - start, loops);
}

// A failure outside debug mode still says so on standard error.
static void serverError(const char *msg)
{
    if (debugMode)
        debugPrint("%s", msg);
    else
        fputs(msg, stderr);
}

// Listens on the fixed port, accepts one client, selects on the connection
// and receives up to ten bytes. Returns 0 when the select found the
// connection ready.
static int serveOneClient(ZTFileDesc *listener)
{
    ZTNetAddr addr;
    memset(&addr, 0, sizeof addr);
    ZT_InitializeNetAddr(ZT_IpAddrAny, kPort, &addr);
    if (ZT_Bind(listener, &addr) == ZT_FAILURE) {
        serverError("\tServer error binding to server address\n");
        return 1;
    }
    if (ZT_Listen(listener, 128) == ZT_FAILURE) {
        serverError("\tServer error listening to server socket\n");
        return 1;
    }
    debugPrint("Listening on port %d\n", kPort);
    debugPrint("Going into accept\n");

    ZTFileDesc *conn = ZT_Accept(listener, NULL, ZT_INTERVAL_NO_TIMEOUT);
    if (!conn) {
        if (debugMode)
            debugPrint("ZT_Accept failed: error code %d\n", static_cast<int>(ZT_GetError()));
        else
            printf("FAIL\n");
        return 1;
    }
    debugPrint("Got connection!\n");

    static ZT_fd_set readable;
    ZT_FD_ZERO(&readable);
    ZT_FD_SET(conn, &readable);
    debugPrint("Going into select \n");
    ZTInt32 rv = ZT_Select(0, &readable, NULL, NULL, ZT_INTERVAL_NO_TIMEOUT);
    debugPrint("return from select is %d\n", static_cast<int>(rv));
    // A failed select leaves the set as it was, so the connection only
    // counts as ready when the select also said something was.
    int failed = 0;
    if (rv > 0 && ZT_FD_ISSET(conn, &readable)) {
        debugPrint("I can't believe it- the socket is ready okay!\n");
    } else {
        failed = 1;
        if (debugMode)
            debugPrint("Damn; the select test failed...\n");
        else
            printf("FAIL\n");
    }

    char buf[11] = "XXXXXXXXXX";
    ZTInt32 n = ZT_Recv(conn, buf, 10, 0, ZT_INTERVAL_NO_TIMEOUT);
    buf[10] = '\0';
    debugPrint("Recv completed with %d bytes, %s\n", static_cast<int>(n), buf);
    ZT_Close(conn);
    return failed;
}

int main(int argc, char **argv)
{
    parseOptions(argc, argv);
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    const int loops = argc >= 3 ? atoi(argv[2]) : kDefaultLoops;

    timeEmptySelects(loops);

    const ZTIntervalTime start = ZT_IntervalNow();
    // The listener stays open until the program ends.
    ZTFileDesc *listener = ZT_NewTCPSocket();
    int failed = 1;
    if (!listener)
        serverError("\tServer error creating listen socket\n");
    else
        failed = serveOneClient(listener);
    printTiming("time to call 1 element ZT_select()", ZT_IntervalNow() - start, 1);

    if (!debugMode)
        printf("NOSTATUS\n");
    if (listener)
        ZT_Close(listener);
    ZT_Cleanup();
    return failed;
}
