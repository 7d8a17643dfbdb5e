/* Formatted input. */
#ifndef ZOTA_ZT_SCAN_H
#define ZOTA_ZT_SCAN_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

/* Scans buf according to fmt and stores the converted values through the
 * pointer arguments. Conversions: %d %i %o %u %x %X %p (integers), %e %f %g
 * %E %G (floating point), %s, %c, %[set] (no ranges: '-' is an ordinary
 * member), %n and %%; '*' suppresses the store, a decimal field width
 * limits the characters read, and the sizes are h (short), l (long; double
 * for floating point), ll (ZTInt64) and L (long double for floating point),
 * and, as an addition to the original interface, hh (signed or unsigned
 * char), z (size_t), j (intmax_t) and t (ptrdiff_t) for the integer
 * conversions and %n. %p stores a pointer. Numbers are read the same in every
 * locale; numeric fields take at most 31 characters.
 *
 * Returns the number of conversions that stored a value. A conversion that
 * fails (no digits, a bad directive, the input ending inside %c, %% meeting
 * another character) returns -1 when nothing was stored yet. A literal
 * character of fmt that the input does not match ends the scan with the
 * count so far, which may be 0. %s and %[ store an empty string, and count,
 * when they match no character; %n never counts. */
ZT_EXTERN(ZTIntn) ZT_sscanf(const char *buf, const char *fmt, ...);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_SCAN_H */
