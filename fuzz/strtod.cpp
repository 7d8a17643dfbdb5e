// Fuzzes ZT_strtod against the C library's correctly rounded strtod, and
// feeds every value read to ZT_dtoa and ZT_cnvtf: the shortest digits must
// read back to the same double, and no mode may fail with a large buffer.
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zota.h>

#include <string>

namespace {

uint64_t bitsOf(double d)
{
    uint64_t b;
    memcpy(&b, &d, sizeof b);
    return b;
}

void check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "check failed: %s\n", what);
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    const char *s = text.c_str();

    char *end;
    double value = ZT_strtod(s, &end);
    check(end >= s && end <= s + strlen(s), "end pointer inside the text");

    // The C library also reads hexadecimal, infinities and NaNs; compare
    // only where it read a plain decimal number or nothing.
    char *libEnd;
    double expected = strtod(s, &libEnd);
    if (strcspn(s, "xXiInNaApP") >= static_cast<size_t>(libEnd - s)) {
        check(end == libEnd, "same end as strtod");
        if (libEnd == s)
            check(value == 0, "zero without a number");
        else
            check(bitsOf(value) == bitsOf(expected), "same value as strtod");
    }

    char buf[1200];
    int pointPos, negative;
    char *rve;
    if (ZT_dtoa(value, 0, 0, &pointPos, &negative, &rve, buf, sizeof buf) == ZT_SUCCESS &&
        pointPos != 9999) {
        std::string back = std::string(negative ? "-0." : "0.") + buf + "e" + std::to_string(pointPos);
        check(bitsOf(ZT_strtod(back.c_str(), nullptr)) == bitsOf(value), "shortest reads back");
    }
    int numDigits = size ? static_cast<int8_t>(data[0]) * 10 : 0;
    for (int mode = 1; mode <= 9; mode++)
        check(ZT_dtoa(value, mode, numDigits, &pointPos, &negative, &rve, buf, sizeof buf) ==
                  ZT_SUCCESS,
              "every mode fits a large buffer");
    for (int bufSize = 0; bufSize < 32; bufSize += 5) {
        char small[32];
        ZT_cnvtf(small, bufSize, numDigits / 10, value);
        if (bufSize > 0)
            check(strlen(small) < static_cast<size_t>(bufSize), "cnvtf stays inside its buffer");
    }
    return 0;
}
