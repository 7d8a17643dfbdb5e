/* Memory, environment and system information. */
#ifndef ZOTA_ZT_MEM_H
#define ZOTA_ZT_MEM_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

/* The heap behind every runtime allocation. They set no error code; memory
 * the runtime hands to a caller is released with ZT_Free. */
ZT_EXTERN(void *) ZT_Malloc(ZTUint32 size);
ZT_EXTERN(void *) ZT_Calloc(ZTUint32 nelem, ZTUint32 elsize);
ZT_EXTERN(void *) ZT_Realloc(void *ptr, ZTUint32 size);
ZT_EXTERN(void) ZT_Free(void *ptr);

#define ZT_NEW(_struct) ((_struct *)ZT_Malloc(sizeof(_struct)))
#define ZT_NEWZAP(_struct) ((_struct *)ZT_Calloc(1, sizeof(_struct)))
#define ZT_DELETE(_ptr) \
    do {                \
        ZT_Free(_ptr);  \
        (_ptr) = NULL;  \
    } while (0)

/* 4096 and 12. */
ZT_EXTERN(ZTInt32) ZT_GetPageSize(void);
ZT_EXTERN(ZTInt32) ZT_GetPageShift(void);

/* The value of var in the process environment (not a copy), or null. */
ZT_EXTERN(char *) ZT_GetEnv(const char *var);

typedef enum ZTSysInfoKind {
    ZT_SYSINFO_HOSTNAME = 0,
    ZT_SYSINFO_SYSNAME = 1,
    ZT_SYSINFO_RELEASE = 2,
    ZT_SYSINFO_ARCHITECTURE = 3
} ZTSysInfoKind;

/* Writes the asked-for fact into buf, cut to buflen - 1 characters. Only the
 * host name can fail. */
ZT_EXTERN(ZTStatus) ZT_GetSystemInfo(ZTSysInfoKind cmd, char *buf, ZTUint32 buflen);

/* '/' on this port. */
ZT_EXTERN(char) ZT_GetDirectorySeparator(void);
/* Obsolete spelling of ZT_GetDirectorySeparator. */
ZT_EXTERN(char) ZT_GetDirectorySepartor(void);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_MEM_H */
