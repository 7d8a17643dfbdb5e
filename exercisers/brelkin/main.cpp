// UDP echo: a client thread sends 128001 bytes in datagrams of at most 128
// bytes to a server thread, which echoes each one back; a datagram that
// starts with "E" is the last. Both sides count the bytes they received,
// and the client compares every echo with what it sent.
#include <stdio.h>
#include <string.h>
#include <zutl.h>

static const ZTUint16 kServerPort = 9050;
static const ZTUint16 kClientPort = 9053;
static const long kTotalBytes = 128001;
static const ZTInt32 kDatagram = 128;
static const ZTIntervalTime kTimeout = 400000;  // ticks

static int debugMode;
static int verbose;

// Each written by its own thread and read by main after the joins.
static long srvBytesRead;
static long cltBytesRead;
static int mismatches;

static ZTFileDesc *boundUdpSocket(const char *who, ZTUint16 port)
{
    ZTFileDesc *sock = ZT_NewUDPSocket();
    if (!sock) {
        printf("brelkin: %s: cannot create socket\n", who);
        return NULL;
    }
    ZTNetAddr addr;
    memset(&addr, 0, sizeof addr);
    ZT_InitializeNetAddr(ZT_IpAddrAny, port, &addr);
    if (ZT_Bind(sock, &addr) == ZT_FAILURE) {
        if (ZT_GetError() == ZT_ADDRESS_IN_USE_ERROR)
            printf("brelkin: %s: port %u is already in use\n", who, (unsigned)port);
        else
            printf("brelkin: %s: cannot bind to port %u\n", who, (unsigned)port);
        ZT_Close(sock);
        return NULL;
    }
    return sock;
}

static void udpServer(void *)
{
    ZTFileDesc *sock = boundUdpSocket("UDP_Server()", kServerPort);
    if (!sock)
        return;
    char buffer[kDatagram];
    for (;;) {
        ZTNetAddr from;
        // Bounded, so that a client that died does not keep the server forever.
        ZTInt32 n = ZT_RecvFrom(sock, buffer, sizeof buffer, 0, &from, kTimeout);
        if (n < 0) {
            printf("brelkin: UDP_Server(): receive failed\n");
            break;
        }
        srvBytesRead += n;
        if (verbose)
            printf("brelkin: UDP_Server(): echoing %d bytes\n", (int)n);
        if (ZT_SendTo(sock, buffer, n, 0, &from, kTimeout) != n) {
            printf("brelkin: UDP_Server(): send failed\n");
            break;
        }
        if (n > 0 && buffer[0] == 'E') {
            if (debugMode)
                printf("brelkin: UDP_Server(): EOF on input detected\n");
            break;
        }
    }
    ZT_Close(sock);
}

static void udpClient(void *)
{
    ZTFileDesc *sock = boundUdpSocket("UDP_Client()", kClientPort);
    if (!sock)
        return;
    ZTNetAddr server;
    memset(&server, 0, sizeof server);
    ZT_InitializeNetAddr(ZT_IpAddrLoopback, kServerPort, &server);

    // Lower-case payload, so that only the last datagram starts with "E".
    char out[kDatagram];
    char in[kDatagram];
    for (int i = 0; i < kDatagram; i++)
        out[i] = (char)('a' + i % 26);

    long remaining = kTotalBytes;
    while (remaining > 0) {
        ZTInt32 size = kDatagram;
        if (remaining <= kDatagram) {
            size = (ZTInt32)remaining;
            out[0] = 'E';
        }
        if (ZT_SendTo(sock, out, size, 0, &server, kTimeout) != size) {
            printf("brelkin: UDP_Client(): send failed\n");
            break;
        }
        remaining -= size;
        ZTInt32 n = ZT_RecvFrom(sock, in, sizeof in, 0, NULL, kTimeout);
        if (n < 0) {
            printf("brelkin: UDP_Client(): receive failed\n");
            break;
        }
        if (verbose)
            printf("brelkin: UDP_Client(): %d bytes back\n", (int)n);
        cltBytesRead += n;
        if (n != size || memcmp(in, out, (size_t)n) != 0) {
            printf("brelkin: UDP_Client(): return data mismatch\n");
            mismatches++;
        }
    }
    ZT_Close(sock);
}

int main(int argc, char **argv)
{
    ZLOptState *opt = ZL_CreateOptState(argc, argv, "dv");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        if (st == ZL_OPT_BAD)
            continue;
        if (opt->option == 'd')
            debugMode = 1;
        else if (opt->option == 'v')
            verbose = 1;
    }
    ZL_DestroyOptState(opt);

    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    ZT_SetConcurrency(4);

    if (debugMode)
        printf("brelkin: Creating Server Thread\n");
    ZTThread *server = ZT_CreateThread(ZT_USER_THREAD, udpServer, NULL, ZT_PRIORITY_NORMAL,
                                       ZT_LOCAL_THREAD, ZT_JOINABLE_THREAD, 0);
    if (!server) {
        printf("brelkin: Cannot create server thread\n");
        ZT_Cleanup();
        return 1;
    }
    if (debugMode)
        printf("brelkin: Pausing to allow Server to start\n");
    ZT_Sleep(ZT_MillisecondsToInterval(200));

    if (debugMode)
        printf("brelkin: Creating Client Thread\n");
    ZTThread *client = ZT_CreateThread(ZT_USER_THREAD, udpClient, NULL, ZT_PRIORITY_NORMAL,
                                       ZT_LOCAL_THREAD, ZT_JOINABLE_THREAD, 0);
    if (!client)
        printf("brelkin: Cannot create client thread\n");
    if (debugMode)
        printf("brelkin: Waiting to join Server & Client Threads\n");
    ZT_JoinThread(server);
    if (client)
        ZT_JoinThread(client);

    printf("\n\nbrelkin: main(): cltBytesRead(%ld), \t\tsrvBytesRead(%ld), expected(%ld)\n",
           cltBytesRead, srvBytesRead, kTotalBytes);
    ZT_Cleanup();
    // Equal counts alone could hide an echo that came back altered.
    return cltBytesRead == kTotalBytes && srvBytesRead == kTotalBytes && mismatches == 0 ? 0 : 1;
}
