// ZT_Poll on listening and connected sockets. Two client threads connect
// five times each, one to each listener, and send the listener's port
// number; the server polls the listeners and the accepted connections until
// all ten connections have been accepted, read and closed (30 events).
#include "portclients.h"

enum {
    kEventsToHandle = 30,  // ten connections: accept, data, end of data
    kMaxEntries = 2 + 2 * kConnectsPerClient,
    kBufferSize = 128,
};

// Handles one ready connection: reads what is there, prints it, and
// returns 0 when the connection ended (closed here) or failed.
static int serveConnection(ZTPollDesc *pd, int *failed)
{
    if (pd->out_flags & ZT_POLL_READ) {
        char buf[kBufferSize];
        ZTInt32 nAvail = ZT_Available(pd->fd);
        ZTInt32 nRead = ZT_Read(pd->fd, buf, sizeof buf);
        if (nRead == -1) {
            fprintf(stderr, "ZT_Read() failed\n");
            *failed = 1;
        } else {
            CHECK(nAvail == nRead);
            if (nRead > 0) {
                debugPrint("The server received \"%.*s\" from a client\n", static_cast<int>(nRead),
                           buf);
                return 1;
            }
        }
    } else if (pd->out_flags & ZT_POLL_ERR) {
        fprintf(stderr, "ZT_Poll() indicates that an fd has error\n");
        *failed = 1;
    } else if (pd->out_flags & ZT_POLL_NVAL) {
        fprintf(stderr, "ZT_Poll() indicates that an fd is invalid\n");
        *failed = 1;
    }
    ZT_Close(pd->fd);
    return 0;
}

static int pollTest(ZTFileDesc *listeners[2], const ZTUint16 ports[2])
{
    if (!startClients(ports))
        return 1;

    ZTPollDesc lists[2][kMaxEntries];
    ZTPollDesc *pds = lists[0];
    ZTPollDesc *next = lists[1];
    ZTIntn npds = 2;
    for (int i = 0; i < 2; i++) {
        pds[i].fd = listeners[i];
        pds[i].in_flags = ZT_POLL_READ;
        pds[i].out_flags = 0;
    }

    int failed = 0;
    int handled = 0;
    while (handled < kEventsToHandle && !failed) {
        ZTInt32 retVal = ZT_Poll(pds, npds, ZT_INTERVAL_NO_TIMEOUT);
        if (retVal == -1) {
            fprintf(stderr, "ZT_Poll failed\n");
            failed = 1;
            break;
        }
        CHECK(retVal != 0);

        // The listeners stay first; connections still open follow, then
        // the ones accepted in this round.
        ZTIntn nnext = 2;
        next[0] = pds[0];
        next[1] = pds[1];
        ZTInt32 nEvents = 0;
        for (ZTIntn j = 0; j < npds; j++) {
            const ZTInt16 out = pds[j].out_flags;
            ZTPollDesc keep = {pds[j].fd, ZT_POLL_READ, 0};
            if (out == 0) {
                if (j >= 2)
                    next[nnext++] = keep;
                continue;
            }
            CHECK((pds[j].out_flags & ZT_POLL_WRITE) == 0 &&
                      (pds[j].out_flags & ZT_POLL_EXCEPT) == 0);
            nEvents++;
            if (j >= 2) {
                if (serveConnection(&pds[j], &failed))
                    next[nnext++] = keep;
                continue;
            }
            if (out & ZT_POLL_READ) {
                ZTFileDesc *sock = ZT_Accept(pds[j].fd, NULL, ZT_INTERVAL_NO_TIMEOUT);
                if (!sock) {
                    fprintf(stderr, "ZT_Accept() failed\n");
                    failed = 1;
                } else if (nnext == kMaxEntries) {
                    fprintf(stderr, "more connections than the clients make\n");
                    ZT_Close(sock);
                    failed = 1;
                } else {
                    next[nnext++] = ZTPollDesc{sock, ZT_POLL_READ, 0};
                }
            } else if (out & ZT_POLL_ERR) {
                fprintf(stderr, "ZT_Poll() indicates that an fd has error\n");
                failed = 1;
            } else if (out & ZT_POLL_NVAL) {
                fprintf(stderr, "ZT_Poll() indicates that fd %d is invalid\n",
                        static_cast<int>(ZT_FileDesc2NativeHandle(pds[j].fd)));
                failed = 1;
            }
        }
        CHECK(retVal == nEvents);
        handled += nEvents;
        ZTPollDesc *t = pds;
        pds = next;
        next = t;
        npds = nnext;
    }

    for (ZTIntn j = 2; j < npds; j++)
        ZT_Close(pds[j].fd);
    if (failed)
        return 1;
    debugPrint("Tests passed\n");
    return 0;
}

int main(int argc, char **argv)
{
    return runTwoPortTest(argc, argv,
                          "This program tests ZT_Poll with sockets.\n"
                          "Normal operation are tested.\n\n",
                          1, pollTest);
}
