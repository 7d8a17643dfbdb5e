// Accept time-outs in several threads at once: thread i listens on port
// 8000 + i and must see its accept end after 2 + i seconds with a time-out,
// first with local threads and then with global ones.
#include <stdio.h>
#include <stdlib.h>
#include <zutl.h>

#include "../check.h"

// Two batches of unjoinable threads run one after the other, and each thread reports its own
// accept result by printing it. runTest sets alive, starts the threads and sleeps on cv until each
// has counted itself out, so the second batch starts only when the first has let go of its ports.
// main must create ml and cv before the first batch, and destroys them after the second.
static ZTLock *ml;
static ZTCondVar *cv;
static int alive;  // threads of the current test still running; guarded by ml

static void acceptThread(void *arg)
{
    int id = (int)(ZTWord)arg;
    printf("thread %d is alive\n", id);

    ZTFileDesc *listenSock = ZT_NewTCPSocket();
    if (listenSock == NULL) {
        printf("unable to create listen socket\n");
    } else {
        ZTNetAddr addr;
        ZT_InitializeNetAddr(ZT_IpAddrAny, (ZTUint16)(8000 + id), &addr);
        if (ZT_Bind(listenSock, &addr) != ZT_SUCCESS) {
            printf("unable to bind\n");
        } else if (ZT_Listen(listenSock, 4) != ZT_SUCCESS) {
            printf("unable to listen\n");
        } else {
            // Thread 0 waits 2 seconds on port 8000, thread 3 waits 5 seconds on port 8003, so the
            // time-outs fall at different moments.
            int seconds = 2 + id;
            printf("thread %d going into accept for %d seconds\n", id, seconds);
            ZTNetAddr client;
            ZTFileDesc *sock =
                ZT_Accept(listenSock, &client, ZT_SecondsToInterval((ZTUint32)seconds));
            if (sock != NULL) {
                printf("TEST FAILED! ZT_Accept() succeeded?\n");
                ZT_Close(sock);
            } else if (ZT_GetError() == ZT_IO_TIMEOUT_ERROR) {
                printf("ZT_Accept() timeout worked!\n");
            } else {
                printf("TEST FAILED! ZT_Accept() returned error %d\n", (int)ZT_GetError());
            }
        }
        // Closed so that the next test (and the next run) can bind the port.
        ZT_Close(listenSock);
    }

    // Counting down comes after the socket is closed: alive reaching 0 therefore means that the
    // batch's ports are released.
    ZT_Lock(ml);
    alive--;
    ZT_NotifyCondVar(cv);
    ZT_Unlock(ml);
    printf("thread %d is dead\n", id);
}

static void runTest(ZTThreadScope scope, int threads)
{
    // Held while the threads are created, so none can lower alive before the loop is done; the
    // wait below releases it.
    ZT_Lock(ml);
    alive = threads;
    for (int index = 0; index < threads; index++) {
        ZTThread *t = ZT_CreateThread(ZT_USER_THREAD, acceptThread, (void *)(ZTWord)index,
                                      ZT_PRIORITY_NORMAL, scope, ZT_UNJOINABLE_THREAD, 0);
        if (t == NULL) {
            printf("unable to create thread %d\n", index);
            // No thread exists to count itself out, and without this the wait would never end.
            alive--;
        }
    }
    while (alive > 0) {
        ZT_WaitCondVar(cv, ZT_INTERVAL_NO_TIMEOUT);
        printf("main loop awake; alive = %d\n", alive);
    }
    ZT_Unlock(ml);
}

int main(int argc, char **argv)
{
    int threads = 1;
    ZLOptState *opt = ZL_CreateOptState(argc, argv, "dt:");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        if (st == ZL_OPT_BAD)
            continue;
        switch (opt->option) {
        case 't':
            // Text that is not a number gives 0, which is raised to 1 below.
            threads = opt->value ? atoi(opt->value) : 0;
            break;
        case 'd':
        default:
            break;
        }
    }
    ZL_DestroyOptState(opt);
    if (threads <= 0)
        threads = 1;

    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    ml = ZT_NewLock();
    cv = ZT_NewCondVar(ml);
    CHECK(ml != NULL && cv != NULL);

    printf("IO Timeout test started with %d threads\n", threads);
    printf("user level test\n");
    runTest(ZT_LOCAL_THREAD, threads);
    printf("kernel level test\n");
    runTest(ZT_GLOBAL_THREAD, threads);

    ZT_DestroyCondVar(cv);
    ZT_DestroyLock(ml);
    ZT_Cleanup();
    return 0;
}
