// Decimal digits and powers of ten shared by the formatter and the
// floating-point conversions.
#ifndef ZOTA_FORMAT_DIGITS_H
#define ZOTA_FORMAT_DIGITS_H

#include <stdint.h>
#include <string.h>

namespace zt_digits {

// 00 to 99, two characters each: digits are written two at a time.
inline constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// 10^0 to 10^19, every power of ten below 2^64.
inline constexpr uint64_t kPow10[20] = {1ULL,
                                        10ULL,
                                        100ULL,
                                        1000ULL,
                                        10000ULL,
                                        100000ULL,
                                        1000000ULL,
                                        10000000ULL,
                                        100000000ULL,
                                        1000000000ULL,
                                        10000000000ULL,
                                        100000000000ULL,
                                        1000000000000ULL,
                                        10000000000000ULL,
                                        100000000000000ULL,
                                        1000000000000000ULL,
                                        10000000000000000ULL,
                                        100000000000000000ULL,
                                        1000000000000000000ULL,
                                        10000000000000000000ULL};

// floor(log10(2^e)), exact for |e| far beyond a double's exponents.
constexpr int FloorLog10Pow2(int e) { return static_cast<int>((e * 661971961083LL) >> 41); }

// Writes v's decimal digits backwards ending at end; returns the first.
inline __attribute__((always_inline)) char *WriteDecimal(uint64_t v, char *end)
{
    char *p = end;
    while (v > 0xFFFFFFFFu) {
        const uint64_t q = v / 100;
        const unsigned r = static_cast<unsigned>(v - q * 100);
        p -= 2;
        memcpy(p, kPairs + 2 * r, 2);
        v = q;
    }
    uint32_t w = static_cast<uint32_t>(v);
    while (w >= 100) {
        const uint32_t q = w / 100;
        const unsigned r = w - q * 100;
        p -= 2;
        memcpy(p, kPairs + 2 * r, 2);
        w = q;
    }
    if (w >= 10) {
        p -= 2;
        memcpy(p, kPairs + 2 * w, 2);
    } else {
        *--p = static_cast<char>('0' + w);
    }
    return p;
}

}  // namespace zt_digits

#endif  // ZOTA_FORMAT_DIGITS_H
