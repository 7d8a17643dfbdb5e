// The accepting side of the connect/accept time-out pair: threads accept
// on port 9867 with time-outs, read a length-and-checksum descriptor and
// that much data from each client and check it, until a client sends an
// empty descriptor, its last.
#include <stdio.h>
#include <stdlib.h>
#include <zutl.h>

#include "../check.h"

#define PORT 9867

static ZTBool debug_mode = ZT_FALSE;
static ZTFileDesc *debug_out;
static ZTThreadScope thread_scope = ZT_LOCAL_THREAD;
static ZTBool randomize = ZT_FALSE;
static ZTIntervalTime timeout;
static ZTFileDesc *listener;

static ZTLock *ml;
static ZTCondVar *cv;
static ZTBool done = ZT_FALSE;  // a client sent its last message; guarded by ml
static ZTInt32 failed = 0;      // set (atomically) by any thread that saw a fault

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

// Between 3/4 and 5/4 of the time-out with -R.
static ZTIntervalTime Timeout(void)
{
    if (!randomize)
        return timeout;
    ZTUint64 t = timeout;
    return (ZTIntervalTime)(3 * t / 4 + (t / 2 * (ZTUint64)(rand() % 100)) / 100);
}

static ZTBool IsDone(void)
{
    ZT_Lock(ml);
    ZTBool d = done;
    ZT_Unlock(ml);
    return d;
}

static void SetDone(void)
{
    ZT_Lock(ml);
    done = ZT_TRUE;
    ZT_NotifyCondVar(cv);
    ZT_Unlock(ml);
}

#define DEBUG(...)                               \
    do {                                         \
        if (debug_mode)                          \
            ZT_fprintf(debug_out, __VA_ARGS__);  \
    } while (0)

// Receives exactly amount bytes unless the peer ends or a receive fails.
static ZTInt32 RecvAll(ZTFileDesc *sock, void *buf, ZTInt32 amount)
{
    ZTInt32 got = 0;
    while (got < amount) {
        ZTInt32 rv = ZT_Recv(sock, (char *)buf + got, amount - got, 0, Timeout());
        if (rv <= 0)
            break;
        got += rv;
    }
    return got;
}

// A short read is a fault unless the program is ending and interrupted it.
static void ShortRead(ZTFileDesc *sock, const char *what)
{
    DEBUG("%s\n", what);
    if (!(IsDone() && ZT_GetError() == ZT_PENDING_INTERRUPT_ERROR))
        ZT_AtomicSet(&failed, 1);
    ZT_Close(sock);
}

static void AcceptThread(void *arg)
{
    int index = (int)(ZTWord)arg;
    unsigned char *data = NULL;
    ZTUint32 capacity = 0;

    while (!IsDone()) {
        DEBUG("[%d]accepting ... ", index);
        ZTNetAddr peer;
        ZTFileDesc *sock = ZT_Accept(listener, &peer, Timeout());
        if (sock == NULL) {
            ZTErrorCode err = ZT_GetError();
            // Interrupted (the program is ending) or nobody came in time:
            // look at the done flag and go on waiting.
            if (err == ZT_PENDING_INTERRUPT_ERROR || err == ZT_IO_TIMEOUT_ERROR) {
                DEBUG("%s\n", err == ZT_IO_TIMEOUT_ERROR ? "timed out" : "interrupted");
                continue;
            }
            ZL_PrintError("Accept");
            ZT_AtomicSet(&failed, 1);
            // A listener failing so will not accept again: end the program
            // rather than spin.
            SetDone();
            break;
        }

        DEBUG("reading length ... ");
        Descriptor desc;
        if (RecvAll(sock, &desc, sizeof desc) != (ZTInt32)sizeof desc) {
            ShortRead(sock, "read desciptor failed...");
            continue;
        }
        ZTUint32 length = ZT_ntohl(desc.length);
        DEBUG("%d bytes ... ", (int)length);
        if (length > 0x7fffffffu) {
            ShortRead(sock, "read data failed...");
            continue;
        }
        if (length > capacity) {
            unsigned char *grown = (unsigned char *)ZT_Realloc(data, length);
            CHECK(NULL != grown);
            data = grown;
            capacity = length;
        }
        if (length > 0 && RecvAll(sock, data, (ZTInt32)length) != (ZTInt32)length) {
            ShortRead(sock, "read data failed...");
            continue;
        }

        DEBUG("closing");
        ZTStatus shut = ZT_Shutdown(sock, 2);
        if (ZT_Close(sock) != ZT_SUCCESS || shut != ZT_SUCCESS) {
            DEBUG(" failed");
            ZT_AtomicSet(&failed, 1);
        }
        if (Checksum(data, length) != ZT_ntohl(desc.checksum)) {
            DEBUG(" ... data mismatch");
            ZT_AtomicSet(&failed, 1);
        }
        DEBUG("\n");

        if (length == 0)
            SetDone();
    }
    ZT_Free(data);
}

static ZTIntn RealMain(ZTIntn argc, char **argv)
{
    int threads = 1;
    int backlog = 10;
    int seconds = 10;
    ZLOptState *opt = ZL_CreateOptState(argc, argv, "dGb:t:T:R");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        if (st == ZL_OPT_BAD)
            continue;
        switch (opt->option) {
        case 'd':
            debug_mode = ZT_TRUE;
            break;
        case 'G':
            thread_scope = ZT_GLOBAL_THREAD;
            break;
        case 'R':
            randomize = ZT_TRUE;
            break;
        case 'b':
            backlog = opt->value ? atoi(opt->value) : 0;
            break;
        case 't':
            threads = opt->value ? atoi(opt->value) : 0;
            break;
        case 'T':
            seconds = opt->value ? atoi(opt->value) : 0;
            break;
        default:
            break;
        }
    }
    ZL_DestroyOptState(opt);
    if (threads <= 0)
        threads = 1;
    if (backlog <= 0)
        backlog = 10;
    if (seconds <= 0)
        seconds = 10;
    timeout = ZT_SecondsToInterval((ZTUint32)seconds);
    debug_out = ZT_GetSpecialFD(ZT_StandardError);

    ml = ZT_NewLock();
    cv = ZT_NewCondVar(ml);
    CHECK(NULL != ml && NULL != cv);

    listener = ZT_NewTCPSocket();
    CHECK(NULL != listener);
    // The port is fixed: a run must be able to follow the last one while
    // that run's connections still linger.
    ZTSocketOptionData reuse;
    reuse.option = ZT_SockOpt_Reuseaddr;
    reuse.value.reuse_addr = ZT_TRUE;
    ZT_SetSocketOption(listener, &reuse);
    ZTNetAddr addr;
    ZT_InitializeNetAddr(ZT_IpAddrAny, PORT, &addr);
    ZTBool passed = ZT_FALSE;
    if (ZT_Bind(listener, &addr) != ZT_SUCCESS) {
        ZL_PrintError("Bind");
    } else if (ZT_Listen(listener, threads + backlog) != ZT_SUCCESS) {
        ZL_PrintError("Listen");
    } else {
        ZTThread **thread = (ZTThread **)ZT_Calloc((ZTUint32)threads, sizeof(ZTThread *));
        CHECK(NULL != thread);
        for (int index = 0; index < threads; index++) {
            thread[index] = ZT_CreateThread(ZT_USER_THREAD, AcceptThread, (void *)(ZTWord)index,
                                            ZT_PRIORITY_NORMAL, thread_scope,
                                            ZT_JOINABLE_THREAD, 0);
            CHECK(NULL != thread[index]);
        }
        ZT_Lock(ml);
        while (!done)
            ZT_WaitCondVar(cv, ZT_INTERVAL_NO_TIMEOUT);
        ZT_Unlock(ml);
        for (int index = 0; index < threads; index++) {
            ZTStatus rv = ZT_Interrupt(thread[index]);
            CHECK(ZT_SUCCESS == rv);
            rv = ZT_JoinThread(thread[index]);
            CHECK(ZT_SUCCESS == rv);
        }
        ZT_Free(thread);
        passed = failed ? ZT_FALSE : ZT_TRUE;
    }
    ZT_Close(listener);
    ZT_DestroyCondVar(cv);
    ZT_DestroyLock(ml);

    printf("%s\n", passed ? "PASSED" : "FAILED");
    return passed ? 0 : 1;
}

int main(int argc, char **argv)
{
    if (!ZT_VersionCheck("3.0 19981002"))
        return -1;
    return ZT_Initialize(RealMain, argc, argv, 4);
}
