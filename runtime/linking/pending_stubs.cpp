// TEMPORARY: weak stand-ins for monitors and ZT_smprintf until those land on
// main; removed at the merge.
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <zota.h>

#define WEAK __attribute__((weak, visibility("default")))

struct ZTMonitor {
    pthread_mutex_t m;
};

WEAK ZTMonitor *ZT_NewNamedMonitor(const char *)
{
    auto *mon = static_cast<ZTMonitor *>(ZT_Malloc(sizeof(ZTMonitor)));
    pthread_mutexattr_t a;
    pthread_mutexattr_init(&a);
    pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mon->m, &a);
    return mon;
}
WEAK void ZT_EnterMonitor(ZTMonitor *mon) { pthread_mutex_lock(&mon->m); }
WEAK ZTStatus ZT_ExitMonitor(ZTMonitor *mon)
{
    pthread_mutex_unlock(&mon->m);
    return ZT_SUCCESS;
}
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
