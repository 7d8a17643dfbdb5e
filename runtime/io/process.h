// Records behind the process calls.
#ifndef ZOTA_IO_PROCESS_H
#define ZOTA_IO_PROCESS_H

#include <zota.h>

struct ZTProcessAttr {
    ZTFileDesc *stdinFd;     // the child's standard input, or null
    ZTFileDesc *stdoutFd;    // its standard output, or null
    ZTFileDesc *stderrFd;    // its standard error, or null
    char *currentDirectory;  // own copy, or null
};

struct ZTProcess {
    ZTInt32 pid;
};

#endif  // ZOTA_IO_PROCESS_H
