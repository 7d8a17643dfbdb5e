// Platform facts: environment, host name and the system's name, release and
// architecture.
#ifndef ZOTA_PLATFORM_SYSINFO_H
#define ZOTA_PLATFORM_SYSINFO_H

#include <zota.h>

char *_ZT_MD_GET_ENV(const char *var);
int _ZT_MD_PUT_ENV(const char *string);
// The host name, mapping a failure to a runtime error code.
ZTStatus _ZT_MD_GetHostName(char *buf, size_t len);
// uname's sysname, release or machine for the three kinds.
ZTStatus _ZT_MD_GetUname(ZTSysInfoKind kind, char *buf, size_t len);

#endif  // ZOTA_PLATFORM_SYSINFO_H
