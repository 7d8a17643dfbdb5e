// Conversion between decimal text and doubles.
//
// Reading checks the text against the runtime's own number syntax and hands
// the number to std::from_chars, which rounds correctly. Writing uses the
// generator of dtoa_shortest.cpp for the shortest digits of normal doubles
// (mode 0), std::to_chars for subnormals and for a count of significant
// digits or of places (modes 2 and 3), which are exact, and the big-integer
// generator of dtoa_exact.cpp for the modes the standard library has no
// form for. Nothing here reads the locale or keeps state,
// and only ZT_cnvtf allocates (its scratch digits), so any number of
// threads convert at once without locks.
#include <string.h>

#include <charconv>
#include <limits>

#include "core/runtime.h"
#include "format/dtoa_internal.h"

namespace zt_dtoa {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Exponents written with at most this many significant digits go straight
// to std::from_chars, which reads them exactly; longer ones are clamped
// first (below).
constexpr ptrdiff_t kDirectExponentDigits = 5;

// Significant digits kept when a number is rewritten: more than the 768
// that can decide the rounding of a double or a float. A non-zero digit
// beyond them is kept as a single '1', which rounds the same way.
constexpr int kKeptDigits = 780;

// A value of 0.d1d2... x 10^E with |E| above this is an infinity or a zero
// in every binary format we read.
constexpr long long kExponentBound = 400;

// Rewrites the number in [begin, end) (digits, an optional point, an
// optional exponent) as at most kKeptDigits significant digits with a small
// exponent, and reads that. Used when the written exponent is too long to
// hand over as it stands, and to tell an overflow from an underflow.
template <typename T>
T readRewritten(const char *begin, const char *mantEnd, const char *end, bool *rangeError)
{
    char text[kKeptDigits + 32];
    int kept = 0;
    bool sticky = false;
    bool afterPoint = false;
    long long exp10 = 0;  // value = 0.<kept digits> x 10^exp10
    for (const char *p = begin; p < mantEnd; p++) {
        if (*p == '.') {
            afterPoint = true;
            continue;
        }
        if (kept == 0 && *p == '0') {
            if (afterPoint)
                exp10--;
            continue;
        }
        if (!afterPoint)
            exp10++;
        if (kept < kKeptDigits)
            text[kept++] = *p;
        else if (*p != '0')
            sticky = true;
    }
    if (kept == 0)
        return 0;
    if (sticky)
        text[kept++] = '1';

    if (mantEnd < end) {
        const char *p = mantEnd + 1;  // past the 'e'
        bool negative = *p == '-';
        if (*p == '+' || *p == '-')
            p++;
        long long written = 0;
        for (; p < end; p++) {
            if (written < 1000000000000000LL)
                written = written * 10 + (*p - '0');
        }
        exp10 += negative ? -written : written;
    }
    if (exp10 > kExponentBound)
        exp10 = kExponentBound;
    if (exp10 < -kExponentBound)
        exp10 = -kExponentBound;

    char *p = text + kept;
    *p++ = 'e';
    p = std::to_chars(p, text + sizeof text, exp10 - kept).ptr;
    T value;
    auto res = std::from_chars(text, p, value);
    if (res.ec == std::errc())
        return value;
    *rangeError = true;
    return exp10 > 0 ? std::numeric_limits<T>::infinity() : T(0);
}

}  // namespace

template <typename T>
T ReadDecimal(const char *str, const char **end, bool *rangeError)
{
    const char *p = str;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';

    const char *begin = p;
    while (isDigit(*p))
        p++;
    bool sawDigit = p != begin;
    if (*p == '.') {
        const char *fraction = ++p;
        while (isDigit(*p))
            p++;
        sawDigit = sawDigit || p != fraction;
    }
    if (!sawDigit) {
        *end = str;
        return negative ? -T(0) : T(0);
    }
    const char *mantEnd = p;
    ptrdiff_t exponentDigits = 0;
    if (*p == 'e' || *p == 'E') {
        const char *q = p + 1;
        if (*q == '+' || *q == '-')
            q++;
        if (isDigit(*q)) {
            while (*q == '0')
                q++;
            const char *significant = q;
            while (isDigit(*q))
                q++;
            exponentDigits = q - significant;
            p = q;
        }
    }
    *end = p;

    T value;
    bool direct = exponentDigits <= kDirectExponentDigits &&
                  std::from_chars(begin, p, value).ec == std::errc();
    if (!direct)
        value = readRewritten<T>(begin, mantEnd, p, rangeError);
    return negative ? -value : value;
}

template double ReadDecimal<double>(const char *, const char **, bool *);
template float ReadDecimal<float>(const char *, const char **, bool *);

}  // namespace zt_dtoa

using namespace zt_dtoa;

// Start-up step of the conversions. They keep no shared state (every
// big-number temporary lives on the caller's stack), so there is nothing to
// prepare.
void _ZT_InitDtoa(void) {}

double ZT_strtod(const char *str, char **endPtr)
{
    ZT_ENSURE_INIT();
    const char *end;
    bool rangeError = false;
    double value = ReadDecimal<double>(str, &end, &rangeError);
    if (rangeError)
        ZT_SetError(ZT_RANGE_ERROR, 0);
    if (endPtr)
        *endPtr = const_cast<char *>(end);
    return value;
}

namespace {

// Turns std::to_chars scientific output "d.ddde+XX" into bare digits
// without trailing zeros and the point position of 0.ddd x 10^pos.
int scientificDigits(const char *text, const char *end, char *out, int *pointPos)
{
    int n = 0;
    const char *p = text;
    for (; *p != 'e'; p++) {
        if (*p != '.')
            out[n++] = *p;
    }
    p++;
    bool negative = *p++ == '-';
    int exp10 = 0;
    std::from_chars(p, end, exp10);
    while (n > 1 && out[n - 1] == '0')
        n--;
    *pointPos = (negative ? -exp10 : exp10) + 1;
    return n;
}

int toCharsShortest(double d, char *out, int *pointPos)
{
    char text[32];
    auto res = std::to_chars(text, text + sizeof text, d, std::chars_format::scientific);
    return scientificDigits(text, res.ptr, out, pointPos);
}

int significantDigits(double d, int count, char *out, int *pointPos)
{
    char text[kMaxDigits + 16];
    auto res = std::to_chars(text, text + sizeof text, d, std::chars_format::scientific, count - 1);
    return scientificDigits(text, res.ptr, out, pointPos);
}

// Digits through `places` places after the point (0 <= places).
int fixedDigits(double d, int places, char *out, int *pointPos)
{
    // The integer part has at most 309 digits.
    char text[310 + 1 + kMaxFixedPlaces + 8];
    auto res = std::to_chars(text, text + sizeof text, d, std::chars_format::fixed, places);
    int intLength = 0;
    while (text + intLength < res.ptr && text[intLength] != '.')
        intLength++;
    // Trailing zeros can far outnumber the significant digits (DBL_MAX
    // with a thousand places): drop them before copying.
    const char *end = res.ptr;
    while (end > text && (end[-1] == '0' || end[-1] == '.'))
        end--;
    int leadingZeros = 0;
    int n = 0;
    for (const char *p = text; p < end; p++) {
        if (*p == '.')
            continue;
        if (n == 0 && *p == '0') {
            leadingZeros++;
        } else {
            ZT_ASSERT(n < kMaxDigits);
            out[n++] = *p;
        }
    }
    *pointPos = n ? intLength - leadingZeros : -places;
    return n;
}

ZTStatus deliver(const char *text, int length, char *buf, size_t bufSize, char **rve)
{
    if (static_cast<size_t>(length) + 1 > bufSize) {
        ZT_SetError(ZT_BUFFER_OVERFLOW_ERROR, 0);
        return ZT_FAILURE;
    }
    memcpy(buf, text, static_cast<size_t>(length));
    buf[length] = '\0';
    if (rve)
        *rve = buf + length;
    return ZT_SUCCESS;
}

}  // namespace

ZTStatus ZT_dtoa(double d, int mode, int numDigits, int *pointPos, int *negative, char **rve,
                 char *buf, size_t bufSize)
{
    ZT_ENSURE_INIT();
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    *negative = static_cast<int>(bits >> 63);
    bits &= ~(uint64_t{1} << 63);
    memcpy(&d, &bits, sizeof d);

    if ((bits >> 52) == 0x7ff) {
        *pointPos = 9999;
        if ((bits & ((uint64_t{1} << 52) - 1)) == 0)
            return deliver("Infinity", 8, buf, bufSize, rve);
        return deliver("NaN", 3, buf, bufSize, rve);
    }
    if (bits == 0) {
        *pointPos = 1;
        return deliver("0", 1, buf, bufSize, rve);
    }

    if (mode < 0 || mode > 9)
        mode = 0;
    if (mode > 5)
        mode -= 4;
    // Asking for more digits or places than a double's exact expansion has
    // gives that expansion.
    if ((mode == 2 || mode == 4) && numDigits > kMaxDigits)
        numDigits = kMaxDigits;
    if ((mode == 3 || mode == 5) && numDigits > kMaxFixedPlaces)
        numDigits = kMaxFixedPlaces;

    char digits[kMaxDigits];
    int n;
    int pos;
    if (mode == 0)
        n = (bits >> 52) != 0 ? ShortestDigits(d, digits, &pos) : toCharsShortest(d, digits, &pos);
    else if (mode == 2)
        n = significantDigits(d, numDigits < 1 ? 1 : numDigits, digits, &pos);
    else if (mode == 3 && numDigits >= 0)
        n = fixedDigits(d, numDigits, digits, &pos);
    else
        n = ExactDigits(d, mode, numDigits, digits, &pos);
    *pointPos = pos;
    return deliver(digits, n, buf, bufSize, rve);
}

namespace {

// Appends to a caller's buffer of fixed size, always leaving room for the
// NUL; remembers whether anything did not fit.
class BoundedText {
public:
    BoundedText(char *buf, int bufSize) : start_(buf), next_(buf), last_(buf + bufSize - 1) {}

    void put(char c)
    {
        if (next_ < last_)
            *next_++ = c;
        else
            overflow_ = true;
    }
    void put(const char *s, int n)
    {
        for (int i = 0; i < n; i++)
            put(s[i]);
    }
    void repeat(char c, int n)
    {
        for (int i = 0; i < n && !overflow_; i++)
            put(c);
    }
    // NUL-terminates; a text that did not fit whole becomes empty.
    void finish() { *(overflow_ ? start_ : next_) = '\0'; }

private:
    char *start_;
    char *next_;
    char *last_;
    bool overflow_ = false;
};

}  // namespace

void ZT_cnvtf(char *buf, int bufSize, int precision, double value)
{
    if (bufSize <= 0)
        return;
    char *digits = static_cast<char *>(ZT_Malloc(static_cast<ZTUint32>(bufSize)));
    if (!digits) {
        buf[0] = '\0';
        return;
    }
    int pointPos;
    int negative;
    char *digitsEnd;
    if (ZT_dtoa(value, 1, precision, &pointPos, &negative, &digitsEnd, digits,
                static_cast<size_t>(bufSize)) != ZT_SUCCESS) {
        ZT_Free(digits);
        buf[0] = '\0';
        return;
    }
    const int count = static_cast<int>(digitsEnd - digits);

    BoundedText out(buf, bufSize);
    const bool isZero = count == 1 && digits[0] == '0' && pointPos == 1;
    if (negative && !isZero && !(pointPos == 9999 && digits[0] == 'N'))
        out.put('-');
    if (pointPos == 9999) {
        out.put(digits, count);
    } else if (pointPos > precision + 1LL || pointPos < 1LL - precision || pointPos < -5) {
        out.put(digits[0]);
        if (count > 1) {
            out.put('.');
            out.put(digits + 1, count - 1);
        }
        out.put('e');
        char exponent[16];
        ZTUint32 length = ZT_snprintf(exponent, sizeof exponent, "%+d", pointPos - 1);
        out.put(exponent, static_cast<int>(length));
    } else if (pointPos >= 0) {
        if (pointPos == 0) {
            out.put('0');
        } else {
            const int fromDigits = pointPos < count ? pointPos : count;
            out.put(digits, fromDigits);
            out.repeat('0', pointPos - fromDigits);
        }
        if (pointPos < count) {
            out.put('.');
            out.put(digits + pointPos, count - pointPos);
        }
    } else {
        out.put("0.", 2);
        out.repeat('0', -pointPos);
        out.put(digits, count);
    }
    out.finish();
    ZT_Free(digits);
}
