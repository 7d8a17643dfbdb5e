// Child processes: posix_spawn with file actions, so the redirections happen
// in the child alone and the parent's standard descriptors stay as they are.
#include "platform/spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// Guards detachedPids, detachedCount and detachedSize. A leaf: nothing else
// is taken while it is held.
pthread_mutex_t detachedLock = PTHREAD_MUTEX_INITIALIZER;
// Children given up by their creator that have not been collected yet.
pid_t *detachedPids;
size_t detachedCount, detachedSize;

// Collects every detached child that has ended, without waiting. Called with
// detachedLock held.
void reapDetachedLocked()
{
    size_t kept = 0;
    for (size_t i = 0; i < detachedCount; i++) {
        int status;
        pid_t r = waitpid(detachedPids[i], &status, WNOHANG);
        // 0: still running. Anything else means it is gone: collected now, or
        // already collected by a waitpid(-1) of the program.
        if (r == 0 || (r < 0 && errno == EINTR))
            detachedPids[kept++] = detachedPids[i];
    }
    detachedCount = kept;
}

void reapDetached()
{
    pthread_mutex_lock(&detachedLock);
    reapDetachedLocked();
    pthread_mutex_unlock(&detachedLock);
}

}  // namespace

int _ZT_MD_CreateProcess(const ZTMDSpawnRequest *req, ZTInt32 *pid)
{
    reapDetached();

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    int rc = posix_spawn_file_actions_init(&actions);
    if (rc != 0)
        return rc;
    rc = posix_spawnattr_init(&attr);
    if (rc != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return rc;
    }

    // The child starts with no signal blocked, whatever the mask of the
    // creating thread.
    sigset_t none;
    sigemptyset(&none);
    rc = posix_spawnattr_setsigmask(&attr, &none);
    if (rc == 0)
        rc = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);

    // The child's dup2s run in order, so a source that is itself one of the
    // standard descriptors could already have been replaced (output sent to
    // the parent's error and error to its output). Such sources are used
    // through copies above them, closed again below.
    int copies[3] = {-1, -1, -1};
    for (int target = 0; target < 3 && rc == 0; target++) {
        int source = req->stdio[target];
        if (source < 0)
            continue;
        if (source < 3 && source != target) {
            copies[target] = fcntl(source, F_DUPFD_CLOEXEC, 3);
            if (copies[target] < 0) {
                rc = errno;
                break;
            }
            source = copies[target];
        }
        rc = posix_spawn_file_actions_adddup2(&actions, source, target);
    }
    if (rc == 0 && req->dir)
        rc = posix_spawn_file_actions_addchdir_np(&actions, req->dir);

    pid_t child = 0;
    if (rc == 0)
        rc = posix_spawn(&child, req->path, &actions, &attr, req->argv,
                         req->envp ? req->envp : environ);

    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    for (int fd : copies) {
        if (fd >= 0)
            close(fd);
    }
    if (rc == 0)
        *pid = child;
    return rc;
}

int _ZT_MD_WaitProcess(ZTInt32 pid, ZTInt32 *exitCode)
{
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, 0);
        if (r == pid)
            break;
        if (r < 0 && errno != EINTR)
            return errno;
    }
    if (WIFEXITED(status))
        *exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        *exitCode = 128 + WTERMSIG(status);
    else
        *exitCode = status;
    return 0;
}

int _ZT_MD_KillProcess(ZTInt32 pid) { return kill(pid, SIGKILL) == 0 ? 0 : errno; }

void _ZT_MD_DetachProcess(ZTInt32 pid)
{
    pthread_mutex_lock(&detachedLock);
    if (detachedCount == detachedSize) {
        size_t size = detachedSize ? 2 * detachedSize : 16;
        void *grown = ZT_Realloc(detachedPids, static_cast<ZTUint32>(size * sizeof(pid_t)));
        if (grown) {
            detachedPids = static_cast<pid_t *>(grown);
            detachedSize = size;
        }
    }
    // Without room the child is still let go; it is collected when the
    // program ends.
    if (detachedCount < detachedSize)
        detachedPids[detachedCount++] = pid;
    reapDetachedLocked();
    pthread_mutex_unlock(&detachedLock);
}
