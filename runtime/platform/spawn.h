// Platform operations for child processes. Each returns 0 or the system's
// error number.
#ifndef ZOTA_PLATFORM_SPAWN_H
#define ZOTA_PLATFORM_SPAWN_H

#include <zota.h>

struct ZTMDSpawnRequest {
    const char *path;    // the program, run directly (no PATH search, no shell)
    char *const *argv;   // passed unchanged
    char *const *envp;   // the child's environment; null: the parent's
    int stdio[3];        // native handles for the child's 0, 1 and 2; -1: inherit
    const char *dir;     // the child's current directory; null: the parent's
};

// Starts the child. A program that cannot be run fails here (not in the
// child), so a missing program is reported to the caller.
int _ZT_MD_CreateProcess(const ZTMDSpawnRequest *req, ZTInt32 *pid);
// Waits for that one child to end; stores its exit status, or 128 plus the
// signal number that ended it.
int _ZT_MD_WaitProcess(ZTInt32 pid, ZTInt32 *exitCode);
int _ZT_MD_KillProcess(ZTInt32 pid);
// Gives the child up: it is collected without blocking at this and later
// process calls, so that it does not stay a zombie.
void _ZT_MD_DetachProcess(ZTInt32 pid);

#endif  // ZOTA_PLATFORM_SPAWN_H
