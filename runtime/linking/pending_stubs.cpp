// TEMPORARY: weak stand-ins for ZT_smprintf and ZT_FileDesc2NativeHandle
// until those land on main; removed at the merge.
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <zota.h>

#define WEAK __attribute__((weak, visibility("default")))

WEAK char *ZT_smprintf(const char *fmt, ...)
{
    char buf[4096];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    char *p = static_cast<char *>(ZT_Malloc(static_cast<ZTUint32>(strlen(buf) + 1)));
    strcpy(p, buf);
    return p;
}
WEAK void ZT_smprintf_free(char *mem) { ZT_Free(mem); }

// Until descriptors land, ZT_GetSpecialFD's placeholder encodes native handle
// n as the pointer value n + 1.
extern "C" WEAK ZTInt32 ZT_FileDesc2NativeHandle(ZTFileDesc *fd)
{
    return static_cast<ZTInt32>(reinterpret_cast<ZTUword>(fd)) - 1;
}
