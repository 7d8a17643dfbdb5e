// Process creation: attributes, start, wait, kill and detach.
#include "io/process.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "core/runtime.h"
#include "platform/spawn.h"

namespace {

// qsort hands over pointers to the array's elements, which are themselves string pointers, so each
// argument is dereferenced once before the compare.
int compareStrings(const void *a, const void *b)
{
    return strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}

// A sorted copy of the vector (the strings are shared), or null.
char **sortedCopy(char *const *envp)
{
    // The count leaves out the closing null, for which one extra slot is allocated. For {"B=2",
    // "A=1", null}, n is 2, three slots are allocated and the result is {"A=1", "B=2", null}. An
    // empty vector still yields an array, holding just the null.
    size_t n = 0;
    while (envp[n])
        n++;
    auto **copy = static_cast<char **>(ZT_Malloc(static_cast<ZTUint32>((n + 1) * sizeof(char *))));
    if (!copy)
        return nullptr;
    memcpy(copy, envp, n * sizeof(char *));
    copy[n] = nullptr;
    qsort(copy, n, sizeof(char *), compareStrings);
    return copy;
}

ZTStatus invalidProcess()
{
    ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
    return ZT_FAILURE;
}

}  // namespace

ZTProcessAttr *ZT_NewProcessAttr(void)
{
    ZT_ENSURE_INIT();
    ZTProcessAttr *attr = ZT_NEWZAP(ZTProcessAttr);
    if (!attr)
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
    return attr;
}

void ZT_ResetProcessAttr(ZTProcessAttr *attr)
{
    // The directory has to be freed before the memset wipes the only pointer to it. The redirect
    // descriptors are merely forgotten, not closed.
    ZT_Free(attr->currentDirectory);
    memset(attr, 0, sizeof(*attr));
}

void ZT_DestroyProcessAttr(ZTProcessAttr *attr)
{
    ZT_Free(attr->currentDirectory);
    ZT_Free(attr);
}

// The descriptor is stored, not duplicated, so it must stay valid until ZT_CreateProcess has taken
// its native handle. Null cancels an earlier redirect, and any other stream value is ignored.
void ZT_ProcessAttrSetStdioRedirect(ZTProcessAttr *attr, ZTSpecialFD stdioFd, ZTFileDesc *redirectFd)
{
    switch (stdioFd) {
    case ZT_StandardInput:
        attr->stdinFd = redirectFd;
        break;
    case ZT_StandardOutput:
        attr->stdoutFd = redirectFd;
        break;
    case ZT_StandardError:
        attr->stderrFd = redirectFd;
        break;
    default:
        break;
    }
}

void ZT_SetStdioRedirect(ZTProcessAttr *attr, ZTSpecialFD stdioFd, ZTFileDesc *redirectFd)
{
    static std::atomic<int> warn{1};
    // The exchange returns the old value, so just one caller sees 1 and warns, even when threads
    // race here.
    if (warn.exchange(0, std::memory_order_relaxed))
        _ZT_Obsolete("ZT_SetStdioRedirect()", "ZT_ProcessAttrSetStdioRedirect()");
    ZT_ProcessAttrSetStdioRedirect(attr, stdioFd, redirectFd);
}

ZTStatus ZT_ProcessAttrSetCurrentDirectory(ZTProcessAttr *attr, const char *dir)
{
    // The old directory goes first, so after a failed copy the attributes hold none. A null dir
    // just clears it.
    ZT_Free(attr->currentDirectory);
    attr->currentDirectory = nullptr;
    if (!dir)
        return ZT_SUCCESS;
    attr->currentDirectory = _ZT_CopyString(dir);
    if (!attr->currentDirectory) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return ZT_FAILURE;
    }
    return ZT_SUCCESS;
}

ZTProcess *ZT_CreateProcess(const char *path, char *const *argv, char *const *envp,
                            const ZTProcessAttr *attr)
{
    ZT_ENSURE_INIT();
    // An argument vector is required even with a path. Without a path, argv[0] names the program.
    if (!argv || !(path || argv[0])) {
        invalidProcess();
        return nullptr;
    }

    ZTMDSpawnRequest req = {path ? path : argv[0], argv, nullptr, {-1, -1, -1}, nullptr};
    if (attr) {
        ZTFileDesc *redirect[3] = {attr->stdinFd, attr->stdoutFd, attr->stderrFd};
        for (int i = 0; i < 3; i++) {
            if (!redirect[i])
                continue;
            // A stream without a redirect keeps -1. Failing here needs no cleanup, since nothing
            // has been allocated yet.
            req.stdio[i] = ZT_FileDesc2NativeHandle(redirect[i]);
            if (req.stdio[i] < 0) {
                ZT_SetError(ZT_BAD_DESCRIPTOR_ERROR, 0);
                return nullptr;
            }
        }
        req.dir = attr->currentDirectory;
    }

    ZTProcess *process = ZT_NEWZAP(ZTProcess);
    char **env = nullptr;
    if (process && envp)
        env = sortedCopy(envp);
    // A null env is a failure only when the caller passed an environment; otherwise the request's
    // envp stays null.
    if (!process || (envp && !env)) {
        ZT_Free(process);
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    req.envp = env;

    int rc = _ZT_MD_CreateProcess(&req, &process->pid);
    // This frees just the sorted array; the strings still belong to the caller.
    ZT_Free(env);
    if (rc != 0) {
        ZT_Free(process);
        ZT_SetError(ZT_UNKNOWN_ERROR, rc);
        return nullptr;
    }
    return process;
}

ZTStatus ZT_CreateProcessDetached(const char *path, char *const *argv, char *const *envp,
                                  const ZTProcessAttr *attr)
{
    ZTProcess *process = ZT_CreateProcess(path, argv, envp, attr);
    if (!process)
        return ZT_FAILURE;
    return ZT_DetachProcess(process);
}

// Frees the record without waiting, so the handle is dead afterwards and can be neither waited for
// nor killed.
ZTStatus ZT_DetachProcess(ZTProcess *process)
{
    if (!process)
        return invalidProcess();
    _ZT_MD_DetachProcess(process->pid);
    ZT_Free(process);
    return ZT_SUCCESS;
}

// Success frees the record, so a process can be waited for successfully once. On failure the
// record survives and exitCode is left untouched.
ZTStatus ZT_WaitProcess(ZTProcess *process, ZTInt32 *exitCode)
{
    if (!process)
        return invalidProcess();
    ZTInt32 code = 0;
    int rc = _ZT_MD_WaitProcess(process->pid, &code);
    if (rc != 0) {
        ZT_fprintf(ZT_GetSpecialFD(ZT_StandardOutput), "\nwaitpid rc = %lu\n",
                   static_cast<unsigned long>(rc));
        ZT_SetError(ZT_UNKNOWN_ERROR, rc);
        return ZT_FAILURE;
    }
    if (exitCode)
        *exitCode = code;
    ZT_Free(process);
    return ZT_SUCCESS;
}

// The record outlives the kill: ZT_WaitProcess or ZT_DetachProcess must still release it.
ZTStatus ZT_KillProcess(ZTProcess *process)
{
    if (!process)
        return invalidProcess();
    int rc = _ZT_MD_KillProcess(process->pid);
    if (rc != 0) {
        ZT_SetError(ZT_UNKNOWN_ERROR, rc);
        return ZT_FAILURE;
    }
    return ZT_SUCCESS;
}
