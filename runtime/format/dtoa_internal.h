// Internals of floating-point conversion shared by the fast paths in
// dtoa.cpp and the exact digit generator in dtoa_exact.cpp.
#ifndef ZOTA_FORMAT_DTOA_INTERNAL_H
#define ZOTA_FORMAT_DTOA_INTERNAL_H

namespace zt_dtoa {

// The most digits any mode can produce for a finite double: its exact
// decimal expansion has at most 767 significant digits, so every request
// for more is served by the exact expansion.
inline constexpr int kMaxDigits = 800;

// Places after the point beyond which mode 3 only adds zeros: the smallest
// subnormal has 1074 of them.
inline constexpr int kMaxFixedPlaces = 1080;

// Generates the digits of the finite, positive d for the given mode (0 to 5)
// with exact big-integer arithmetic. Writes at most kMaxDigits characters
// to out (no NUL) and returns their count; *pointPos receives the position
// of the decimal point relative to the first digit.
int ExactDigits(double d, int mode, int numDigits, char *out, int *pointPos);

// Writes the shortest digits of the finite, positive, normal d (the fewest
// that read back as d, the nearest such when there are several, ties to
// even) to out, at most 17 characters and no NUL, and returns their count;
// *pointPos receives the position of the decimal point relative to the
// first digit.
int ShortestDigits(double d, char *out, int *pointPos);

// Reads the decimal number at the start of str (leading white space, an
// optional sign, digits with an optional '.', an optional exponent) as the
// nearest T, ties to even. *end receives the first character not used, or
// str when there is no number (the result is then a zero with the sign
// read). An overflow gives an infinity and a non-zero number that rounds to
// zero gives a zero; both set *rangeError (which is otherwise untouched).
template <typename T>
T ReadDecimal(const char *str, const char **end, bool *rangeError);

}  // namespace zt_dtoa

#endif  // ZOTA_FORMAT_DTOA_INTERNAL_H
