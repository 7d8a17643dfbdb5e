/* Floating-point conversion: string to double and double to string.
 *
 * Both directions are exact (correctly rounded, ties to even) and never
 * depend on the locale: only '.' is a decimal point. */
#ifndef ZOTA_ZT_DTOA_H
#define ZOTA_ZT_DTOA_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

/* Converts the longest prefix of str that forms a decimal number (leading
 * white space, an optional sign, digits with an optional '.', an optional
 * exponent) to the nearest double. There is no hexadecimal form and no word
 * for infinity or NaN. If endPtr is not null it receives the first character
 * not used, or str itself when there is no number (the result is then zero
 * with the sign read). A result too large for a double is +-infinity and a
 * non-zero number that rounds to zero is a zero with its sign; both set
 * ZT_RANGE_ERROR. */
ZT_EXTERN(double) ZT_strtod(const char *str, char **endPtr);

/* Writes the decimal digits of d into buf (bufSize bytes), without a point,
 * a sign or trailing zeros, NUL-terminated. *pointPos receives where the
 * decimal point goes (the value is 0.d1d2... x 10^*pointPos), or 9999 for
 * an infinity ("Infinity") or a NaN ("NaN"); *negative receives the sign
 * bit. If rve is not null, *rve receives the address of the NUL. Zero gives
 * "0" with *pointPos 1.
 *
 * mode 0: the shortest digits that read back as d (the nearest such string,
 *         ties to even); numDigits is ignored.
 * mode 1: the same, but a string lying exactly halfway between d and a
 *         neighbour is not accepted, so the result may be longer.
 * mode 2: max(1, numDigits) significant digits, correctly rounded.
 * mode 3: through numDigits places after the point (numDigits may be
 *         negative); an empty string with *pointPos -numDigits when d
 *         rounds to zero there.
 * mode 4, 5: as 2 and 3, but the mode 0 string when it is not longer.
 * mode 6 to 9: the same digits as modes 2 to 5. Any other mode is 0.
 *
 * Fails with ZT_BUFFER_OVERFLOW_ERROR when the digits and their NUL do not
 * fit; *pointPos and *negative are stored even then, buf and *rve are not
 * touched. */
ZT_EXTERN(ZTStatus) ZT_dtoa(double d, int mode, int numDigits, int *pointPos, int *negative,
                            char **rve, char *buf, size_t bufSize);

/* Stores in buf (bufSize bytes) a compact printable form of value: the
 * digits of ZT_dtoa mode 1, laid out as a plain decimal ("1234.5",
 * "0.000001") or, when the decimal exponent of the first digit is above
 * precision, below -precision or below -6, with an exponent ("1.5e-7",
 * "1e+21"). Infinities and NaN print as "Infinity", "-Infinity" and "NaN";
 * negative zero prints as "0". When the text does not fit, buf receives an
 * empty string; nothing is written when bufSize is not positive. */
ZT_EXTERN(void) ZT_cnvtf(char *buf, int bufSize, int precision, double value);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_DTOA_H */
