// Helpers shared by the conversion tests.
#ifndef ZOTA_TESTS_FORMAT_DTOA_TEST_SUPPORT_H
#define ZOTA_TESTS_FORMAT_DTOA_TEST_SUPPORT_H

#include <stdint.h>
#include <string.h>

namespace dtoa_test {

// Sanitizer builds look for memory and thread faults rather than rounding
// ones, and run a tenth of the random cases.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kCaseDivisor = 10;
#else
constexpr int kCaseDivisor = 1;
#endif

inline uint64_t bitsOf(double d)
{
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}

inline double doubleOf(uint64_t b)
{
    double d;
    memcpy(&d, &b, sizeof d);
    return d;
}

}  // namespace dtoa_test

#endif  // ZOTA_TESTS_FORMAT_DTOA_TEST_SUPPORT_H
