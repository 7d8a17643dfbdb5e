// The client side of the poll and select exercisers with two listeners
// (rakmuna, zebrola): one thread per port connects five times and sends the
// port number as text each time.
#ifndef EXERCISERS_PORTCLIENTS_H
#define EXERCISERS_PORTCLIENTS_H

#include "twoports.h"
#include "../check.h"

// startClients launches one unjoinable thread per port and returns without waiting, and each
// thread then makes its loopback connections strictly one after another.
enum { kConnectsPerClient = 5, kClientBufferSize = 128 };

// Each thread receives a pointer into this array and is never joined, so the values must outlive
// both startClients and the caller's own array.
static ZTUint16 clientPorts[2];

static void clientThread(void *arg)
{
    const ZTUint16 port = *static_cast<const ZTUint16 *>(arg);
    ZTNetAddr addr;
    memset(&addr, 0, sizeof addr);
    ZT_InitializeNetAddr(ZT_IpAddrLoopback, port, &addr);
    for (int i = 0; i < kConnectsPerClient; i++) {
        ZTFileDesc *sock = ZT_NewTCPSocket();
        CHECK(sock != NULL);
        ZTStatus sts = ZT_Connect(sock, &addr, ZT_INTERVAL_NO_TIMEOUT);
        CHECK(sts == ZT_SUCCESS);
        char buf[kClientBufferSize];
        memset(buf, 0, sizeof buf);
        // Port 9867 becomes the four bytes "9867"; strlen leaves out the terminating zero, so the
        // receiver must rely on the byte count.
        ZT_snprintf(buf, sizeof buf, "%hu", port);
        ZTInt32 n = ZT_Write(sock, buf, static_cast<ZTInt32>(strlen(buf)));
        CHECK(n >= 0);
        // Closing gives the server its end-of-data event, after those for the accept and the data.
        ZT_Close(sock);
    }
}

static int startClients(const ZTUint16 ports[2])
{
    for (int i = 0; i < 2; i++) {
        // Filled before the thread exists, because it may read its slot immediately.
        clientPorts[i] = ports[i];
        if (!ZT_CreateThread(ZT_USER_THREAD, clientThread, &clientPorts[i], ZT_PRIORITY_NORMAL,
                             ZT_LOCAL_THREAD, ZT_UNJOINABLE_THREAD, 0)) {
            fprintf(stderr, "can't create thread\n");
            return 0;
        }
    }
    debugPrint("Two client threads are created.  Each of them will\n");
    debugPrint("send data to one of the two ports the server is listening on.\n");
    debugPrint("The data they send is the port number.  Each of them send\n");
    debugPrint("the data five times, so you should see ten lines below,\n");
    debugPrint("interleaved in an arbitrary order.\n");
    return 1;
}

#endif /* EXERCISERS_PORTCLIENTS_H */
