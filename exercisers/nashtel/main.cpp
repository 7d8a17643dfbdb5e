// Twenty threads block in receive on the two ends of ten socket pairs; the
// main thread interrupts them all, and every receive must end at once with
// the interrupt rather than at its 20-second time-out.
#include <stdio.h>
#include <zota.h>

#define NUM_PAIRS 10
#define NUM_THREADS (2 * NUM_PAIRS)

// Set by a receiver whose receive ended by anything but the interrupt.
static ZTInt32 unexpected;

static void receiver(void *arg)
{
    ZTFileDesc *sock = (ZTFileDesc *)arg;
    char buf[1024];
    ZTInt32 rv = ZT_Recv(sock, buf, sizeof buf, 0, ZT_SecondsToInterval(20));
    if (rv == 0) {
        // The other end's thread was interrupted first and closed its
        // socket. This thread's own interrupt must still come: the sleep
        // ends with it, at once if it is already pending.
        if (ZT_Sleep(ZT_SecondsToInterval(20)) == ZT_FAILURE)
            rv = -1;
    }
    if (rv == -1 && ZT_GetError() == ZT_PENDING_INTERRUPT_ERROR) {
        if (ZT_Close(sock) != ZT_SUCCESS) {
            fprintf(stderr, "ZT_Close failed\n");
            ZT_ProcessExit(1);
        }
        return;
    }
    if (rv == 0)
        printf("ZT_Recv received 0 bytes and no interrupt followed\n");
    else if (rv == -1)
        printf("ZT_Recv failed: (%d, %d)\n", (int)ZT_GetError(), (int)ZT_GetOSError());
    else
        printf("ZT_Recv received %d bytes!?\n", (int)rv);
    ZT_AtomicSet(&unexpected, 1);
}

int main(void)
{
    ZTFileDesc *socks[NUM_THREADS];
    ZTThread *threads[NUM_THREADS];

    for (int i = 0; i < NUM_PAIRS; i++) {
        if (ZT_NewTCPSocketPair(&socks[2 * i]) != ZT_SUCCESS) {
            fprintf(stderr, "ZT_NewTCPSocket failed\n");
            ZT_ProcessExit(1);
        }
    }
    for (int i = 0; i < NUM_THREADS; i++) {
        threads[i] = ZT_CreateThread(ZT_USER_THREAD, receiver, socks[i], ZT_PRIORITY_NORMAL,
                                     ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
        if (threads[i] == NULL) {
            fprintf(stderr, "ZT_CreateThread failed\n");
            ZT_ProcessExit(1);
        }
    }

    ZT_Sleep(ZT_SecondsToInterval(2));
    printf("Interrupting the threads\n");
    fflush(stdout);
    ZTIntervalTime start = ZT_IntervalNow();
    for (int i = 0; i < NUM_THREADS; i++) {
        if (ZT_Interrupt(threads[i]) != ZT_SUCCESS) {
            fprintf(stderr, "ZT_Interrupt failed\n");
            ZT_ProcessExit(1);
        }
    }
    for (int i = 0; i < NUM_THREADS; i++) {
        if (ZT_JoinThread(threads[i]) != ZT_SUCCESS) {
            fprintf(stderr, "ZT_JoinThread failed\n");
            ZT_ProcessExit(1);
        }
    }
    ZTUint32 elapsed = ZT_IntervalToMilliseconds(ZT_IntervalNow() - start);
    printf("Threads terminated in %d milliseconds\n", (int)elapsed);
    fflush(stdout);
    if (elapsed > 10000) {
        printf("Interrupting threads took longer than 10 seconds!!\n");
        fflush(stdout);
        ZT_ProcessExit(1);
    }
    // A receive that timed out, failed or got data means the interrupt
    // did not do its work even if the join came in time.
    if (ZT_AtomicSet(&unexpected, 0) != 0) {
        fflush(stdout);
        ZT_ProcessExit(1);
    }

    printf("PASS\n");
    ZT_Cleanup();
    return 0;
}
