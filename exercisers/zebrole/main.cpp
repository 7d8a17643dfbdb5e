// ZT_Select reporting a descriptor whose native handle was closed behind the
// runtime's back: the main thread closes a TCP socket's handle with the C
// library, then selects on the two listeners and that socket for readable
// without a time-out. The select must fail at once with
// ZT_BAD_DESCRIPTOR_ERROR.
#include <unistd.h>

#include "../rakmuna/twoports.h"

static int badDescriptorTest(ZTFileDesc *listeners[2], const ZTUint16 *)
{
    debugPrint("ZT_Select should detect a bad file descriptor\n");
    ZTFileDesc *bad = ZT_NewTCPSocket();
    if (!bad) {
        fprintf(stderr, "Can't create a TCP socket\n");
        return 1;
    }
    close(ZT_FileDesc2NativeHandle(bad));

    static ZT_fd_set readable;
    ZT_FD_ZERO(&readable);
    ZT_FD_SET(listeners[0], &readable);
    ZT_FD_SET(listeners[1], &readable);
    ZT_FD_SET(bad, &readable);
    int failed = 1;
    ZTInt32 rv = ZT_Select(0, &readable, NULL, NULL, ZT_INTERVAL_NO_TIMEOUT);
    if (rv != -1 || ZT_GetError() != ZT_BAD_DESCRIPTOR_ERROR) {
        fprintf(stderr, "Failed to detect the bad fd: ZT_Select returns %d\n", static_cast<int>(rv));
        if (rv == -1)
            fprintf(stderr, "Error %d, oserror %d\n", static_cast<int>(ZT_GetError()),
                    static_cast<int>(ZT_GetOSError()));
    } else {
        debugPrint("ZT_Select detected a bad fd.  Test passed.\n\n");
        failed = 0;
    }
    closeForgottenSocket(bad);
    return failed;
}

int main(int argc, char **argv)
{
    return runTwoPortTest(argc, argv,
                          "This program tests ZT_Select with sockets.  Error\n"
                          "reporting operations are tested.\n\n",
                          0, badDescriptorTest);
}
