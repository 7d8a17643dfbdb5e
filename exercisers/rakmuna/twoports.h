// Start-up shared by the poll and select exercisers (rakmuna, rakmune,
// rakmuni, zebrola, zebrole, zebroli; zebrolu takes only the options and
// the debug printing): the "d:" options, the banner and two TCP listeners on
// ports the system chooses. Each program includes this file once; everything
// here is static to that program (inline, so that a program may use only
// part of it).
#ifndef EXERCISERS_TWOPORTS_H
#define EXERCISERS_TWOPORTS_H

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <zutl.h>

static int debugMode;

// Progress and verdict lines: standard output, debug mode only.
static inline void debugPrint(const char *fmt, ...)
{
    if (!debugMode)
        return;
    va_list ap;
    va_start(ap, fmt);
    vprintf(fmt, ap);
    va_end(ap);
    fflush(stdout);
}

// -d turns on debug mode; its value, plain arguments and unknown letters
// are ignored.
static inline void parseOptions(int argc, char **argv)
{
    ZLOptState *opt = ZL_CreateOptState(argc, argv, "d:");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        if (st == ZL_OPT_BAD)
            continue;
        if (opt->option == 'd')
            debugMode = 1;
    }
    ZL_DestroyOptState(opt);
}

// Two TCP sockets bound to the any-address on ports the system picks,
// listening with backlog 5; the chosen ports land in ports[]. With
// nonblocking set, both are made non-blocking (through the old option call)
// before they listen. On failure the message goes to standard error and
// whatever was opened is closed again.
static inline int openListeners(ZTFileDesc *listeners[2], ZTUint16 ports[2], int nonblocking)
{
    listeners[0] = listeners[1] = NULL;
    const char *failure = NULL;
    for (int i = 0; i < 2 && !failure; i++) {
        listeners[i] = ZT_NewTCPSocket();
        if (!listeners[i]) {
            failure = "Can't create a new TCP socket\n";
            break;
        }
        ZTNetAddr addr;
        memset(&addr, 0, sizeof addr);
        ZT_InitializeNetAddr(ZT_IpAddrAny, 0, &addr);
        if (ZT_Bind(listeners[i], &addr) == ZT_FAILURE) {
            failure = "Can't bind socket\n";
        } else if (ZT_GetSockName(listeners[i], &addr) == ZT_FAILURE) {
            failure = "ZT_GetSockName failed\n";
        } else {
            ports[i] = ZT_ntohs(addr.inet.port);
            ZTInt32 on = 1;
            if (nonblocking)
                ZT_SetSockOpt(listeners[i], ZT_SockOpt_Nonblocking, &on, sizeof on);
            if (ZT_Listen(listeners[i], 5) == ZT_FAILURE)
                failure = "Can't listen on a socket\n";
        }
    }
    if (failure) {
        fputs(failure, stderr);
        for (int i = 0; i < 2; i++)
            if (listeners[i])
                ZT_Close(listeners[i]);
        listeners[0] = listeners[1] = NULL;
        return 0;
    }
    debugPrint("The server thread is listening on ports %hu and %hu\n\n", ports[0], ports[1]);
    return 1;
}

// Closes a socket whose native handle was closed behind the runtime's back.
// The handle number may already belong to something else (freed numbers are
// reused), so the record lets go of it first.
static inline void closeForgottenSocket(ZTFileDesc *sock)
{
    ZT_ChangeFileDescNativeHandle(sock, -1);
    ZT_Close(sock);
}

// The programs' main: options, ZT_Init, the banner, the two listeners, then
// the scenario, which returns 0 when it passed. Closes the listeners, shuts
// the runtime down and returns the exit status (0 passed, 1 failed).
typedef int (*TwoPortTest)(ZTFileDesc *listeners[2], const ZTUint16 ports[2]);

static inline int runTwoPortTest(int argc, char **argv, const char *banner, int nonblocking,
                                 TwoPortTest test)
{
    parseOptions(argc, argv);
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    debugPrint("%s", banner);
    ZTFileDesc *listeners[2];
    ZTUint16 ports[2];
    int failed = 1;
    if (openListeners(listeners, ports, nonblocking)) {
        failed = test(listeners, ports);
        ZT_Close(listeners[0]);
        ZT_Close(listeners[1]);
    }
    ZT_Cleanup();
    return failed ? 1 : 0;
}

#endif /* EXERCISERS_TWOPORTS_H */
