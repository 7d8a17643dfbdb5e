// The connecting side of the connect/accept time-out pair: threads connect
// to port 9867 with time-outs and send length-and-checksum framed data, the
// last connection of each thread an empty descriptor. When nobody listens
// on the loopback address the program starts the accepting side (sparvon,
// from its own directory) as a detached process.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zutl.h>

#include "../check.h"

#define PORT 9867

static int verbosity = 0;
static ZTBool pause_before_send = ZT_FALSE;
static ZTThreadScope thread_scope = ZT_LOCAL_THREAD;
static ZTBool randomize = ZT_FALSE;
static const char *host = NULL;
static int connections = 100;
static int data_size = 100;
static int thread_count = 1;
static ZTIntervalTime timeout;
static ZTIntervalTime delay;
static ZTNetAddr server_addr;
static ZTBool server_is_loopback = ZT_TRUE;
static char accept_program[1024];  // sparvon beside this program
static ZTFileDesc *err_out;
static ZTInt32 failed = 0;  // set (atomically) by any thread that failed
// The accepting side stops at the first last (empty) message it reads, so
// once a thread of the run has sent its last message, other threads' later
// connects may be refused and their sends cut off: that is how a run with
// several threads ends. Both counts change atomically: last messages
// started (counted before the send, which the accepting side may answer by
// going away at once) and last messages that went out whole.
static ZTInt32 finals_started = 0;
static ZTInt32 finals_delivered = 0;

// Whether a failed connect or send is the expected end of the run: another
// thread has started its last message.
static ZTBool OtherFinalStarted(ZTBool mine_started)
{
    return ZT_AtomicAdd(&finals_started, 0) > (mine_started ? 1 : 0);
}

typedef struct Descriptor {
    ZTUint32 length;    // network byte order
    ZTUint32 checksum;  // network byte order
} Descriptor;

// Doubles the sum as a left rotation by one bit and adds each byte.
static ZTUint32 Checksum(const unsigned char *buf, ZTUint32 length)
{
    ZTUint32 sum = 0;
    for (ZTUint32 i = 0; i < length; i++) {
        ZTUint32 carry = (sum & 0x80000000u) ? 1 : 0;
        sum = (sum << 1) + carry + buf[i];
    }
    return sum;
}

// Between 7/16 and 1/2 of the time-out with -R.
static ZTIntervalTime Timeout(void)
{
    if (!randomize)
        return timeout;
    ZTUint64 t = timeout;
    ZTUint64 quarter = t / 4 ? t / 4 : 1;
    return (ZTIntervalTime)(t / 4 + (((ZTUint64)rand() % quarter) + 3 * t / 4) / 4);
}

#define VERBOSE(...)                           \
    do {                                       \
        if (verbosity > 0)                     \
            ZT_fprintf(err_out, __VA_ARGS__);  \
    } while (0)

static void VerboseError(const char *msg)
{
    if (verbosity > 0)
        ZL_FPrintError(err_out, msg);
}

// Sends all of buf; fewer bytes than asked only when a send fails.
static ZTInt32 SendAll(ZTFileDesc *sock, const void *buf, ZTInt32 amount)
{
    ZTInt32 sent = 0;
    while (sent < amount) {
        ZTInt32 rv = ZT_Send(sock, (const char *)buf + sent, amount - sent, 0, Timeout());
        if (rv <= 0)
            break;
        sent += rv;
    }
    return sent;
}

// Starts the accepting program, detached, and gives it time to listen.
static void StartAcceptProcess(void)
{
    char *argv[3];
    char debug_flag[] = "-d";
    argv[0] = accept_program;
    argv[1] = verbosity > 0 ? debug_flag : NULL;
    argv[2] = NULL;
    VERBOSE(" creating accept process %s ...", accept_program);
    if (ZT_CreateProcessDetached(accept_program, argv, NULL, NULL) != ZT_SUCCESS) {
        ZT_fprintf(err_out, "ZT_CreateProcessDetached failed\n");
        ZT_AtomicSet(&failed, 1);
        return;
    }
    VERBOSE(" wait 5 seconds");
    VERBOSE(" before connecting to accept process ...\n");
    ZT_Sleep(ZT_SecondsToInterval(5));
}

static void ConnectThread(void *arg)
{
    int index = (int)(ZTWord)arg;
    unsigned char *data = (unsigned char *)ZT_Malloc((ZTUint32)data_size);
    CHECK(NULL != data);
    for (int i = 0; i < data_size; i++)
        data[i] = (unsigned char)(i % 256);
    ZTUint32 sum = Checksum(data, (ZTUint32)data_size);
    ZTBool may_start_server = ZT_TRUE;

    for (int conn = 0; conn < connections; conn++) {
        VERBOSE("[%d]socket ... ", index);
        ZTFileDesc *sock = ZT_NewTCPSocket();
        if (sock == NULL) {
            ZT_fprintf(err_out, "create socket\n");
            ZT_AtomicSet(&failed, 1);
            break;
        }
        if (delay)
            ZT_Sleep(delay);
        VERBOSE("connecting ... ");
        if (ZT_Connect(sock, &server_addr, Timeout()) != ZT_SUCCESS) {
            ZTErrorCode err = ZT_GetError();
            VERBOSE("connect failed");
            if (verbosity > 1)
                ZT_fprintf(err_out, "\n");
            if (verbosity > 1)
                VerboseError("connect");
            ZT_Close(sock);
            if (may_start_server && err == ZT_CONNECT_REFUSED_ERROR && server_is_loopback) {
                may_start_server = ZT_FALSE;
                StartAcceptProcess();
                // The refused attempt does not count: the accepting side
                // must still get this thread's last (empty) message.
                conn--;
                continue;
            }
            VERBOSE(" exiting\n");
            if (!OtherFinalStarted(ZT_FALSE))
                ZT_AtomicSet(&failed, 1);
            break;
        }
        may_start_server = ZT_FALSE;

        // The thread's last connection carries an empty descriptor.
        ZTUint32 length = conn == connections - 1 ? 0 : (ZTUint32)data_size;
        Descriptor desc;
        desc.length = ZT_htonl(length);
        desc.checksum = ZT_htonl(length ? sum : 0);
        if (pause_before_send)
            ZT_Sleep(ZT_SecondsToInterval(1));
        if (length == 0)
            ZT_AtomicIncrement(&finals_started);
        VERBOSE("sending %d bytes ... ", (int)length);
        if (SendAll(sock, &desc, sizeof desc) != (ZTInt32)sizeof desc ||
            SendAll(sock, data, (ZTInt32)length) != (ZTInt32)length) {
            ZT_fprintf(err_out, "ZT_Send failed\n");
            VerboseError("send");
            if (!OtherFinalStarted(length == 0))
                ZT_AtomicSet(&failed, 1);
        } else if (length == 0) {
            ZT_AtomicIncrement(&finals_delivered);
        }
        VERBOSE("closing ... ");
        if (ZT_Shutdown(sock, 2) != ZT_SUCCESS) {
            VERBOSE("shutdown failed\n");
            VerboseError("shutdown");
        }
        ZT_Close(sock);
        VERBOSE("\n");
    }
    ZT_Free(data);
}

// sparvon in the directory this program was started from; the current
// directory when the program was found without one.
static void FindAcceptProgram(const char *argv0)
{
    const char *slash = argv0 ? strrchr(argv0, '/') : NULL;
    int dirlen = slash ? (int)(slash - argv0) : 1;
    const char *dir = slash ? argv0 : ".";
    ZT_snprintf(accept_program, sizeof accept_program, "%.*s/sparvon", dirlen, dir);
}

static ZTIntn RealMain(ZTIntn argc, char **argv)
{
    int seconds = 10;
    int delay_seconds = 0;
    ZLOptState *opt = ZL_CreateOptState(argc, argv, "divGRh:m:s:t:T:D:");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        if (st == ZL_OPT_BAD)
            continue;
        int value = opt->value ? atoi(opt->value) : 0;
        switch (opt->option) {
        case 'd':
            if (verbosity == 0)
                verbosity = 1;
            break;
        case 'v':
            if (verbosity == 0)
                verbosity = 2;
            break;
        case 'i':
            pause_before_send = ZT_TRUE;
            break;
        case 'G':
            thread_scope = ZT_GLOBAL_THREAD;
            break;
        case 'R':
            randomize = ZT_TRUE;
            break;
        case 'h':
            host = opt->value;
            break;
        case 'm':
            connections = value;
            break;
        case 's':
            data_size = value;
            break;
        case 't':
            thread_count = value;
            break;
        case 'T':
            seconds = value;
            break;
        case 'D':
            delay_seconds = value;
            break;
        default:
            break;
        }
    }
    if (connections <= 0)
        connections = 100;
    if (data_size <= 0)
        data_size = 100;
    if (thread_count <= 0)
        thread_count = 1;
    if (seconds <= 0)
        seconds = 10;
    if (delay_seconds < 0)
        delay_seconds = 0;
    timeout = ZT_SecondsToInterval((ZTUint32)seconds);
    delay = ZT_SecondsToInterval((ZTUint32)delay_seconds);
    err_out = ZT_GetSpecialFD(ZT_StandardError);
    FindAcceptProgram(argv[0]);

    ZT_InitializeNetAddr(ZT_IpAddrLoopback, PORT, &server_addr);
    if (host != NULL) {
        char buf[ZT_NETDB_BUF_SIZE];
        ZTHostEnt he;
        ZTIntn es = 0;
        if (ZT_GetHostByName(host, buf, sizeof buf, &he) == ZT_SUCCESS)
            es = ZT_EnumerateHostEnt(0, &he, PORT, &server_addr);
        CHECK(es > 0);
        ZTNetAddr loopback;
        ZT_InitializeNetAddr(ZT_IpAddrLoopback, PORT, &loopback);
        server_is_loopback = server_addr.inet.ip == loopback.inet.ip;
    }
    ZL_DestroyOptState(opt);  // host points into argv, not the state

    ZTThread **threads = (ZTThread **)ZT_Calloc((ZTUint32)thread_count, sizeof(ZTThread *));
    CHECK(NULL != threads);
    for (int index = 0; index < thread_count; index++) {
        threads[index] = ZT_CreateThread(ZT_USER_THREAD, ConnectThread, (void *)(ZTWord)index,
                                         ZT_PRIORITY_NORMAL, thread_scope, ZT_JOINABLE_THREAD, 0);
        if (threads[index] == NULL) {
            ZL_FPrintError(err_out, "ZT_CreateThread");
            ZT_AtomicSet(&failed, 1);
        }
    }
    for (int index = 0; index < thread_count; index++)
        if (threads[index] != NULL)
            ZT_JoinThread(threads[index]);
    ZT_Free(threads);

    // However the threads ended, the accepting side must have been sent one
    // last message whole.
    if (finals_delivered == 0)
        failed = 1;
    ZT_fprintf(err_out, "%s\n", failed ? "FAILED" : "PASSED");
    return failed ? 1 : 0;
}

int main(int argc, char **argv)
{
    if (!ZT_VersionCheck("3.0 19981002"))
        return -1;
    return ZT_Initialize(RealMain, argc, argv, 4);
}
