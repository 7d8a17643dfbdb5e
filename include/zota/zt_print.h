/* Formatted output: the runtime's printf family.
 *
 * One conversion engine and five sinks: a caller's fixed buffer, a new heap
 * string, an appended heap string, a caller's callback and a descriptor.
 * Numbered arguments (%2$s) are supported. */
#ifndef ZOTA_ZT_PRINT_H
#define ZOTA_ZT_PRINT_H

#include <stdarg.h>

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

/* A callback sink: receives len bytes at s; a negative result stops. */
typedef ZTIntn (*ZTFormatFunc)(void *arg, const char *s, ZTUint32 slen);

/* Formats into out, storing at most outlen - 1 characters and a NUL; returns
 * the number of characters stored. */
ZT_EXTERN(ZTUint32) ZT_snprintf(char *out, ZTUint32 outlen, const char *fmt, ...);
ZT_EXTERN(ZTUint32) ZT_vsnprintf(char *out, ZTUint32 outlen, const char *fmt, va_list ap);

/* A new heap string (free it with ZT_smprintf_free), or null. */
ZT_EXTERN(char *) ZT_smprintf(const char *fmt, ...);
ZT_EXTERN(char *) ZT_vsmprintf(const char *fmt, va_list ap);
ZT_EXTERN(void) ZT_smprintf_free(char *mem);

/* Appends to last (a heap string of this family, or null); returns the
 * extended string, which may have moved, or null. */
ZT_EXTERN(char *) ZT_sprintf_append(char *last, const char *fmt, ...);
ZT_EXTERN(char *) ZT_vsprintf_append(char *last, const char *fmt, va_list ap);

/* Hands the output to f; returns the total bytes handed over, or -1. */
ZT_EXTERN(ZTUint32) ZT_sxprintf(ZTFormatFunc f, void *arg, const char *fmt, ...);
ZT_EXTERN(ZTUint32) ZT_vsxprintf(ZTFormatFunc f, void *arg, const char *fmt, va_list ap);

/* Writes to a descriptor; returns the result of ZT_Write. */
ZT_EXTERN(ZTUint32) ZT_fprintf(ZTFileDesc *fd, const char *fmt, ...);
ZT_EXTERN(ZTUint32) ZT_vfprintf(ZTFileDesc *fd, const char *fmt, va_list ap);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_PRINT_H */
