// ZT_Poll time-out: the two listeners, which nobody connects to, are polled
// for readable with a 5-second time-out; the poll must return 0.
#include "../rakmuna/twoports.h"

static int timeoutTest(ZTFileDesc *listeners[2], const ZTUint16 *)
{
    debugPrint("ZT_Poll should time out in 5 seconds\n");
    ZTPollDesc pds[2] = {
        {listeners[0], ZT_POLL_READ, 0},
        {listeners[1], ZT_POLL_READ, 0},
    };
    ZTInt32 rv = ZT_Poll(pds, 2, ZT_SecondsToInterval(5));
    if (rv != 0) {
        fprintf(stderr, "ZT_Poll should time out and return 0, but it returns %ld\n",
                static_cast<long>(rv));
        return 1;
    }
    debugPrint("ZT_Poll timed out.  Test passed.\n\n");
    return 0;
}

int main(int argc, char **argv)
{
    return runTwoPortTest(argc, argv,
                          "This program tests ZT_Poll with sockets.\n"
                          "Timeout is tested.\n\n",
                          0, timeoutTest);
}
