// Shared-object loading on the dynamic loader of the C library.
#include "platform/dl.h"

#include <dlfcn.h>
#include <errno.h>

namespace {

// The loader keeps the errno of a failure with its message and puts it back
// into errno only when the message is fetched, so dlerror comes first. errno
// is cleared before each call: a failure that is not a system call's (a file
// that is no library, a missing symbol) leaves 0 rather than a stale value.
void noteFailure(ZTInt32 *osErr, const char **why)
{
    const char *text = dlerror();
    *osErr = errno;
    *why = text ? text : "";
}

}  // namespace

void *_ZT_MD_LoadModule(const char *name, ZTInt32 *osErr, const char **why)
{
    errno = 0;
    void *handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        noteFailure(osErr, why);
    return handle;
}

void *_ZT_MD_FindSymbol(void *handle, const char *name, ZTInt32 *osErr, const char **why)
{
    errno = 0;
    void *address = dlsym(handle ? handle : RTLD_DEFAULT, name);
    if (!address)
        noteFailure(osErr, why);
    return address;
}

bool _ZT_MD_FreeModule(void *handle, ZTInt32 *osErr, const char **why)
{
    errno = 0;
    if (dlclose(handle) == 0)
        return true;
    noteFailure(osErr, why);
    return false;
}
