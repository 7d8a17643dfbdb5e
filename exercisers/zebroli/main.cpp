// ZT_Select time-out: the two listeners, which nobody connects to, are
// selected for readable with a 5-second time-out; the select must return 0.
#include "../rakmuna/twoports.h"

static int timeoutTest(ZTFileDesc *listeners[2], const ZTUint16 *)
{
    debugPrint("ZT_Select should time out in 5 seconds\n");
    static ZT_fd_set readable;
    ZT_FD_ZERO(&readable);
    ZT_FD_SET(listeners[0], &readable);
    ZT_FD_SET(listeners[1], &readable);
    ZTInt32 rv = ZT_Select(0, &readable, NULL, NULL, ZT_SecondsToInterval(5));
    if (rv != 0) {
        fprintf(stderr, "ZT_Select should time out and return 0, but it returns %ld\n",
                static_cast<long>(rv));
        fprintf(stderr, "Error %d, oserror %d\n", static_cast<int>(ZT_GetError()),
                static_cast<int>(ZT_GetOSError()));
        return 1;
    }
    debugPrint("ZT_Select timed out.  Test passed.\n\n");
    return 0;
}

int main(int argc, char **argv)
{
    return runTwoPortTest(argc, argv,
                          "This program tests ZT_Select with sockets.  Timeout \n"
                          "operations are tested.\n\n",
                          0, timeoutTest);
}
