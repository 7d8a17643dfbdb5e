/* Formatted output: the runtime's printf family.
 *
 * One conversion engine and five sinks: a caller's fixed buffer, a new heap
 * string, an appended heap string, a caller's callback and a descriptor.
 *
 * Conversions: d i u o x X (sizes h, l, ll, L; h prints d and i in full and
 * keeps 16 bits for the unsigned ones; l is a long, ll and L 64 bits; and,
 * as an addition to the original interface, hh, z, j and t for char,
 * size_t, intmax_t and ptrdiff_t as in C), c, s (null prints "(null)"), p
 * (the whole pointer in lower-case hexadecimal, no prefix), n (stores the
 * output position in the integer type its size names), e E f g (the text
 * the C library's printf writes, of any length; a size is ignored) and %%.
 * Flags - + space 0; there is no '#'. An explicit zero precision prints
 * nothing for a zero integer or any string; a negative '*' width pads
 * nothing. Anything else after '%' is printed as it stands and reads no
 * argument (so are hh, z, j and t before anything but d i o u x X n).
 *
 * Numbered arguments (%2$s): all specifications of a format are numbered or
 * none is, no '*' is allowed, and each position must be named by some
 * specification to be read (an unnamed position takes no argument). A
 * format breaking these rules produces nothing and fails. Setting
 * WORVEL_LOCALIZATION_DEBUG to 1 prints the reason on standard output. */
#ifndef ZOTA_ZT_PRINT_H
#define ZOTA_ZT_PRINT_H

#include <stdarg.h>

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

/* A callback sink: receives slen bytes at s; a negative result stops. */
typedef ZTIntn (*ZTFormatFunc)(void *arg, const char *s, ZTUint32 slen);

/* Formats into out, storing at most outlen - 1 characters and a NUL; returns
 * the number of characters stored. An outlen of 0 or above 2147483647
 * stores nothing and returns 0. */
ZT_EXTERN(ZTUint32) ZT_snprintf(char *out, ZTUint32 outlen, const char *fmt, ...) ZT_PRINTF_LIKE(3, 4);
ZT_EXTERN(ZTUint32) ZT_vsnprintf(char *out, ZTUint32 outlen, const char *fmt, va_list ap)
    ZT_PRINTF_LIKE(3, 0);

/* A new heap string (free it with ZT_smprintf_free), or null. */
ZT_EXTERN(char *) ZT_smprintf(const char *fmt, ...) ZT_PRINTF_LIKE(1, 2);
ZT_EXTERN(char *) ZT_vsmprintf(const char *fmt, va_list ap) ZT_PRINTF_LIKE(1, 0);
ZT_EXTERN(void) ZT_smprintf_free(char *mem);

/* Appends to last (a heap string of this family, or null); returns the
 * extended string, which may have moved, or null. On failure last itself
 * has been freed: the caller's pointer is invalid after any call. */
ZT_EXTERN(char *) ZT_sprintf_append(char *last, const char *fmt, ...) ZT_PRINTF_LIKE(2, 3);
ZT_EXTERN(char *) ZT_vsprintf_append(char *last, const char *fmt, va_list ap) ZT_PRINTF_LIKE(2, 0);

/* Hands the output to f (format text a byte at a time, each conversion in
 * one piece, a NUL last); returns the total bytes handed over, NUL
 * included, or (ZTUint32)-1 when f stopped the output or the format is
 * bad. */
ZT_EXTERN(ZTUint32) ZT_sxprintf(ZTFormatFunc f, void *arg, const char *fmt, ...) ZT_PRINTF_LIKE(3, 4);
ZT_EXTERN(ZTUint32) ZT_vsxprintf(ZTFormatFunc f, void *arg, const char *fmt, va_list ap) ZT_PRINTF_LIKE(3, 0);

/* Writes the text (without a NUL) to a descriptor; returns the result of
 * ZT_Write, or (ZTUint32)-1 when the text could not be built. */
ZT_EXTERN(ZTUint32) ZT_fprintf(ZTFileDesc *fd, const char *fmt, ...) ZT_PRINTF_LIKE(2, 3);
ZT_EXTERN(ZTUint32) ZT_vfprintf(ZTFileDesc *fd, const char *fmt, va_list ap) ZT_PRINTF_LIKE(2, 0);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_PRINT_H */
