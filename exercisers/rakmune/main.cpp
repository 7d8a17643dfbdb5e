// ZT_Poll reporting a descriptor whose native handle was closed behind the
// runtime's back: a second thread closes a TCP socket's handle with the C
// library, then the two listeners and that socket are polled for readable
// without a time-out. The poll must return at once with exactly the invalid
// flag on the third entry.
#include <unistd.h>

#include "../rakmuna/twoports.h"
#include "../check.h"

// Guards `handleClosed`: the main thread polls only after the second
// thread has closed the handle, or the poll could start on a live socket.
static ZTLock *closedLock;
static ZTCondVar *closedCv;
static int handleClosed;

static void closeHandleThread(void *arg)
{
    close(ZT_FileDesc2NativeHandle(static_cast<ZTFileDesc *>(arg)));
    ZT_Lock(closedLock);
    handleClosed = 1;
    ZT_NotifyCondVar(closedCv);
    ZT_Unlock(closedLock);
}

static int closeBehindTheRuntime(ZTFileDesc *sock)
{
    closedLock = ZT_NewLock();
    closedCv = closedLock ? ZT_NewCondVar(closedLock) : NULL;
    CHECK(closedCv != NULL);
    int started = ZT_CreateThread(ZT_USER_THREAD, closeHandleThread, sock, ZT_PRIORITY_NORMAL,
                                  ZT_LOCAL_THREAD, ZT_UNJOINABLE_THREAD, 0) != NULL;
    if (!started) {
        fprintf(stderr, "cannot create thread\n");
    } else {
        ZT_Lock(closedLock);
        while (!handleClosed)
            ZT_WaitCondVar(closedCv, ZT_INTERVAL_NO_TIMEOUT);
        ZT_Unlock(closedLock);
    }
    ZT_DestroyCondVar(closedCv);
    ZT_DestroyLock(closedLock);
    return started;
}

static int badDescriptorTest(ZTFileDesc *listeners[2], const ZTUint16 *)
{
    debugPrint("ZT_Poll should detect a bad file descriptor\n");
    ZTFileDesc *bad = ZT_NewTCPSocket();
    if (!bad) {
        fprintf(stderr, "Can't create a TCP socket\n");
        return 1;
    }
    int failed = 1;
    if (closeBehindTheRuntime(bad)) {
        ZTPollDesc pds[3] = {
            {listeners[0], ZT_POLL_READ, 0},
            {listeners[1], ZT_POLL_READ, 0},
            {bad, ZT_POLL_READ, 0},
        };
        ZTInt32 rv = ZT_Poll(pds, 3, ZT_INTERVAL_NO_TIMEOUT);
        if (rv != 1 || pds[0].out_flags != 0 || pds[1].out_flags != 0 ||
            pds[2].out_flags != ZT_POLL_NVAL) {
            fprintf(stderr, "Failed to detect the bad fd: ZT_Poll returns %d, out_flags is 0x%hx\n",
                    static_cast<int>(rv), static_cast<unsigned short>(pds[2].out_flags));
        } else {
            debugPrint("ZT_Poll detected the bad fd.  Test passed.\n\n");
            failed = 0;
        }
    }
    closeForgottenSocket(bad);
    return failed;
}

int main(int argc, char **argv)
{
    return runTwoPortTest(argc, argv,
                          "This program tests ZT_Poll with sockets.\n"
                          "error reporting is  tested.\n\n",
                          0, badDescriptorTest);
}
