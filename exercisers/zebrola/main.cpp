// ZT_Select on listening and connected sockets. Two client threads connect
// five times each, one to each listener, and send the listener's port
// number; the server selects on the listeners and the accepted connections
// until all ten connections have been accepted, read and closed (30 events).
#include "../rakmuna/portclients.h"

enum {
    kEventsToHandle = 30,  // ten connections: accept, data, end of data
    kBufferSize = 128,
};

// Reads what a ready connection holds and prints it; returns 0 when the
// connection ended or failed (the caller then closes it).
static int serveConnection(ZTFileDesc *conn, int *failed)
{
    char buf[kBufferSize];
    ZTInt32 nAvail = ZT_Available(conn);
    ZTInt32 nRead = ZT_Read(conn, buf, sizeof buf);
    if (nRead == -1) {
        fprintf(stderr, "ZT_Read() failed\n");
        *failed = 1;
        return 0;
    }
    CHECK(nAvail == nRead);
    if (nRead == 0)
        return 0;
    debugPrint("The server received \"%.*s\" from a client\n", static_cast<int>(nRead), buf);
    return 1;
}

static int selectTest(ZTFileDesc *listeners[2], const ZTUint16 ports[2])
{
    if (!startClients(ports))
        return 1;

    // `all` holds the listeners and the open connections; each round
    // selects on a copy of it.
    static ZT_fd_set all, readable;
    ZT_FD_ZERO(&all);
    ZT_FD_SET(listeners[0], &all);
    ZT_FD_SET(listeners[1], &all);

    int failed = 0;
    int handled = 0;
    while (handled < kEventsToHandle && !failed) {
        readable = all;
        ZTInt32 retVal = ZT_Select(0, &readable, NULL, NULL, ZT_INTERVAL_NO_TIMEOUT);
        if (retVal == -1) {
            fprintf(stderr, "ZT_Select failed (%d, %d)\n", static_cast<int>(ZT_GetError()),
                    static_cast<int>(ZT_GetOSError()));
            failed = 1;
            break;
        }
        CHECK(retVal != 0);

        // Walked from the top down: a closed connection leaves the set with
        // ZT_FD_CLR, which only moves entries already looked at, and an
        // accepted one joins at the end, past this round's entries.
        ZTInt32 nEvents = 0;
        for (ZTInt32 j = static_cast<ZTInt32>(all.hsize) - 1; j >= 0; j--) {
            ZTFileDesc *fd = all.harray[j];
            if (!ZT_FD_ISSET(fd, &readable))
                continue;
            nEvents++;
            if (fd == listeners[0] || fd == listeners[1]) {
                ZTFileDesc *sock = ZT_Accept(fd, NULL, ZT_INTERVAL_NO_TIMEOUT);
                if (!sock) {
                    fprintf(stderr, "ZT_Accept() failed\n");
                    failed = 1;
                } else {
                    ZT_FD_SET(sock, &all);
                }
            } else if (!serveConnection(fd, &failed)) {
                ZT_FD_CLR(fd, &all);
                ZT_Close(fd);
            }
        }
        CHECK(retVal == nEvents);
        handled += nEvents;
    }

    for (ZTUint32 j = 0; j < all.hsize; j++)
        if (all.harray[j] != listeners[0] && all.harray[j] != listeners[1])
            ZT_Close(all.harray[j]);
    if (failed)
        return 1;
    debugPrint("Test passed\n");
    return 0;
}

int main(int argc, char **argv)
{
    return runTwoPortTest(argc, argv,
                          "This program tests ZT_Select with sockets.  \n"
                          " Normal operation are tested.\n\n",
                          0, selectTest);
}
