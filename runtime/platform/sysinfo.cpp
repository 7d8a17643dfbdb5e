/*
 * Wraps getenv, putenv, gethostname and uname; the two name queries fill the caller's buffer and
 * record errno on failure.
 */
#include "platform/sysinfo.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/utsname.h>
#include <unistd.h>

char *_ZT_MD_GET_ENV(const char *var) { return getenv(var); }

// putenv stores this pointer, not a copy, so the string must outlive its use in the environment.
int _ZT_MD_PUT_ENV(const char *string) { return putenv(const_cast<char *>(string)); }

ZTStatus _ZT_MD_GetHostName(char *buf, size_t len)
{
    if (gethostname(buf, len) != 0) {
        // Every host-name failure maps to the same code.
        ZT_SetError(ZT_UNKNOWN_ERROR, errno);
        return ZT_FAILURE;
    }
    // gethostname may leave a truncated name unterminated; len must be at least 1.
    buf[len - 1] = '\0';
    return ZT_SUCCESS;
}

ZTStatus _ZT_MD_GetUname(ZTSysInfoKind kind, char *buf, size_t len)
{
    struct utsname u;
    if (uname(&u) != 0) {
        ZT_SetError(ZT_UNKNOWN_ERROR, errno);
        return ZT_FAILURE;
    }
    const char *src = kind == ZT_SYSINFO_SYSNAME ? u.sysname
                      : kind == ZT_SYSINFO_RELEASE ? u.release
                                                   : u.machine;
    strncpy(buf, src, len - 1);
    buf[len - 1] = '\0';
    return ZT_SUCCESS;
}
