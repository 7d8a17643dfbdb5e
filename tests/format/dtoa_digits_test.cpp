// ZT_dtoa: every mode against an independent reference (the C library's
// exact expansion, rounded here by hand), round trips of the shortest
// digits, the exact generator against the standard-library fast paths, and
// the buffer-size contract.
#include <float.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zota.h>

#include <charconv>
#include <random>
#include <string>

#include "format/dtoa_internal.h"

#include "format/dtoa_test_support.h"

using namespace dtoa_test;

namespace {

struct Digits {
    std::string text;
    int pointPos = 0;
    int negative = 0;
    bool operator==(const Digits &o) const
    {
        return text == o.text && pointPos == o.pointPos && negative == o.negative;
    }
};

std::ostream &operator<<(std::ostream &os, const Digits &d)
{
    return os << '"' << d.text << "\" point " << d.pointPos << (d.negative ? " negative" : "");
}

Digits dtoa(double d, int mode, int numDigits)
{
    char buf[1200];
    Digits out;
    char *rve = nullptr;
    EXPECT_EQ(ZT_dtoa(d, mode, numDigits, &out.pointPos, &out.negative, &rve, buf, sizeof buf),
              ZT_SUCCESS);
    out.text = buf;
    EXPECT_EQ(rve, buf + out.text.size());
    return out;
}

Digits exact(double d, int mode, int numDigits)
{
    char buf[zt_dtoa::kMaxDigits + 1];
    Digits out;
    int n = zt_dtoa::ExactDigits(d, mode, numDigits, buf, &out.pointPos);
    out.text.assign(buf, static_cast<size_t>(n));
    return out;
}

// The exact decimal expansion of |d| > 0 as 0.digits x 10^pointPos.
Digits expansion(double d)
{
    char buf[1100];
    snprintf(buf, sizeof buf, "%.780e", fabs(d));
    Digits x;
    const char *p = buf;
    for (; *p != 'e'; p++) {
        if (*p != '.')
            x.text += *p;
    }
    x.pointPos = atoi(p + 1) + 1;
    while (x.text.back() == '0')
        x.text.pop_back();
    return x;
}

// The expansion rounded to `count` significant digits, ties to even. With
// no digit left the result is one unit of the next place when x is above
// half of it, else nothing.
Digits roundTo(const Digits &x, long count)
{
    Digits r;
    r.pointPos = x.pointPos;
    if (count >= static_cast<long>(x.text.size())) {
        r.text = x.text;
        return r;
    }
    if (count < 0)
        return r;
    if (count == 0) {
        if (x.text > "5")
            r = {"1", x.pointPos + 1, 0};
        return r;
    }
    r.text = x.text.substr(0, static_cast<size_t>(count));
    char first = x.text[static_cast<size_t>(count)];
    bool restNonZero = x.text.size() > static_cast<size_t>(count) + 1;
    bool up = first > '5' || (first == '5' && (restNonZero || (r.text.back() - '0') % 2));
    if (up) {
        size_t i = r.text.size();
        while (i > 0 && r.text[i - 1] == '9')
            r.text[--i] = '0';
        if (i == 0) {
            r.text.insert(r.text.begin(), '1');
            r.pointPos++;
        } else {
            r.text[i - 1]++;
        }
    }
    while (!r.text.empty() && r.text.back() == '0')
        r.text.pop_back();
    return r;
}

Digits reference(double d, int mode, int numDigits, const Digits &x)
{
    Digits r;
    if (mode == 2) {
        r = roundTo(x, numDigits < 1 ? 1 : numDigits);
    } else {
        r = roundTo(x, static_cast<long>(x.pointPos) + numDigits);
        if (r.text.empty())
            r.pointPos = -numDigits;
    }
    r.negative = signbit(d) ? 1 : 0;
    return r;
}

Digits reference(double d, int mode, int numDigits)
{
    return reference(d, mode, numDigits, expansion(d));
}

struct ModeCase {
    double value;
    int mode;
    int numDigits;
    const char *digits;
    int pointPos;
    int negative;
};

TEST(Dtoa, ModesOnKnownValues)
{
    const double tiny = doubleOf(1);                  // 2^-1074
    const double below1e23 = 1e23;                    // 99999999999999991611392
    const ModeCase cases[] = {
        {0.1, 0, 0, "1", 0, 0},
        {1234.5, 0, 0, "12345", 4, 0},
        {1234.5, 2, 2, "12", 4, 0},
        {1234.5, 3, 0, "1234", 4, 0},  // the tie goes to the even digit
        {1235.5, 3, 0, "1236", 4, 0},
        {1234.5, 3, -2, "12", 4, 0},
        {1250, 3, -2, "12", 4, 0},
        {1350, 3, -2, "14", 4, 0},
        {9.5, 2, 1, "1", 2, 0},  // a carry moves the point
        {0.001, 3, 1, "", -1, 0},
        {0.5, 3, 0, "", 0, 0},   // exactly half a unit rounds to nothing
        {0.6, 3, 0, "1", 1, 0},
        {499, 3, -3, "", 3, 0},
        {501, 3, -3, "1", 4, 0},
        {-2.5, 0, 0, "25", 1, 1},
        {-0.0, 0, 0, "0", 1, 1},
        {0.0, 3, 5, "0", 1, 0},
        {HUGE_VAL, 0, 0, "Infinity", 9999, 0},
        {-HUGE_VAL, 2, 5, "Infinity", 9999, 1},
        {NAN, 0, 0, "NaN", 9999, 0},
        {-NAN, 0, 0, "NaN", 9999, 1},
        {tiny, 0, 0, "5", -323, 0},
        {DBL_MAX, 0, 0, "17976931348623157", 309, 0},
        {below1e23, 0, 0, "1", 24, 0},
        // The same value without accepting a string on the interval's edge.
        {below1e23, 1, 0, "9999999999999999", 23, 0},
        {1.0 / 3, 2, 0, "3", 0, 0},
        {1.0 / 3, -1, 5, "3333333333333333", 0, 0},  // any other mode is 0
        {1.0 / 3, 10, 5, "3333333333333333", 0, 0},
        {1.0 / 3, 6, 4, "3333", 0, 0},  // 6 to 9 are 2 to 5
        {1.0 / 3, 7, 2, "33", 0, 0},
        {0.1, 4, 5, "1", 0, 0},  // 4 and 5 shorten to the mode 0 string
        {1.0 / 3, 4, 5, "33333", 0, 0},
        {0.1, 5, 5, "1", 0, 0},
        {1.0 / 3, 5, 3, "333", 0, 0},
        {1.0 / 3, 9, 3, "333", 0, 0},
        {2.0 / 3, 5, 0, "1", 1, 0},
        {2.0 / 3, 5, -1, "", 1, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " mode " << c.mode << " digits " << c.numDigits);
        EXPECT_EQ(dtoa(c.value, c.mode, c.numDigits), (Digits{c.digits, c.pointPos, c.negative}));
    }
}

TEST(Dtoa, HugeRequestsGiveTheExactExpansion)
{
    const double tiny = doubleOf(1);
    Digits all = expansion(tiny);
    EXPECT_EQ(all.text.size(), 751u);
    EXPECT_EQ(dtoa(tiny, 3, 1 << 30), (Digits{all.text, -323, 0}));
    EXPECT_EQ(dtoa(tiny, 2, 1 << 30), (Digits{all.text, -323, 0}));
    EXPECT_EQ(dtoa(tiny, 5, 1 << 30), (Digits{"5", -323, 0}));
    EXPECT_EQ(dtoa(DBL_MAX, 3, 1 << 30), dtoa(DBL_MAX, 2, 400));
    EXPECT_EQ(dtoa(1.5, 3, INT32_MIN), (Digits{"", INT32_MAX, 0}));
}

struct BufferCase {
    double value;
    size_t tooSmall;  // this size fails; one more succeeds
};

TEST(Dtoa, BufferTooSmallFailsAndLeavesBufferAlone)
{
    const BufferCase cases[] = {{1234.5, 5}, {HUGE_VAL, 8}, {NAN, 3}, {0.0, 1}, {0.1, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        char buf[16];
        memset(buf, '#', sizeof buf);
        char *rve = buf + 7;
        int pointPos = -7;
        int negative = -7;
        ZT_SetError(0, 0);
        EXPECT_EQ(ZT_dtoa(c.value, 0, 0, &pointPos, &negative, &rve, buf, c.tooSmall), ZT_FAILURE);
        EXPECT_EQ(ZT_GetError(), ZT_BUFFER_OVERFLOW_ERROR);
        EXPECT_EQ(rve, buf + 7);
        EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, '#'));
        EXPECT_NE(pointPos, -7);
        EXPECT_EQ(negative, 0);

        EXPECT_EQ(ZT_dtoa(c.value, 0, 0, &pointPos, &negative, &rve, buf, c.tooSmall + 1),
                  ZT_SUCCESS);
        EXPECT_EQ(rve, buf + c.tooSmall);
        EXPECT_EQ(buf[c.tooSmall], '\0');
        EXPECT_EQ(buf[c.tooSmall + 1], '#');
    }
    int pointPos;
    int negative;
    char buf[4];
    EXPECT_EQ(ZT_dtoa(0.5, 0, 0, &pointPos, &negative, nullptr, buf, sizeof buf), ZT_SUCCESS);
    EXPECT_STREQ(buf, "5");
}

class RandomDoubles {
public:
    explicit RandomDoubles(uint64_t seed) : rng_(seed) {}
    double next()
    {
        double d;
        do
            d = doubleOf(rng_());
        while (!isfinite(d) || d == 0);
        return d;
    }
    int pick(int lo, int hi) { return lo + static_cast<int>(rng_() % static_cast<uint64_t>(hi - lo + 1)); }

private:
    std::mt19937_64 rng_;
};

// Mode 0 digits read back as the same double, and no string with fewer
// significant digits does.
TEST(Dtoa, ShortestDigitsReadBackAndAreShortest)
{
    RandomDoubles gen(17);
    for (int i = 0; i < 300000 / kCaseDivisor; i++) {
        double d = gen.next();
        Digits s = dtoa(d, 0, 0);
        std::string text = (s.negative ? "-0." : "0.") + s.text + "e" + std::to_string(s.pointPos);
        ASSERT_EQ(strtod(text.c_str(), nullptr), d) << text;
        if (i % 16 == 0 && s.text.size() > 1) {
            char shorter[40];
            snprintf(shorter, sizeof shorter, "%.*e", static_cast<int>(s.text.size()) - 2, d);
            ASSERT_NE(strtod(shorter, nullptr), d) << shorter << " is shorter than " << text;
        }
    }
}

// Every binary exponent, at the significands where the rounding interval
// is lopsided (a power of two) or tight, and at random ones: the shortest
// digits agree with std::to_chars and with the exact generator.
TEST(Dtoa, ShortestDigitsAtEveryBinaryExponent)
{
    std::mt19937_64 rng(31);
    const uint64_t kFraction = (uint64_t{1} << 52) - 1;
    for (uint64_t biased = 0; biased < 2047; biased++) {
        const uint64_t fractions[] = {0, 1, 2, kFraction, kFraction - 1, rng() & kFraction, rng() & kFraction,
                                      (rng() & kFraction) | 1};
        for (uint64_t fraction : fractions) {
            const double d = doubleOf((biased << 52) | fraction);
            if (d == 0)
                continue;
            char text[40];
            char *end = std::to_chars(text, text + sizeof text, d, std::chars_format::scientific).ptr;
            Digits want;
            for (const char *p = text; *p != 'e'; p++) {
                if (*p != '.')
                    want.text += *p;
            }
            want.pointPos = atoi(std::string(strchr(text, 'e') + 1, end).c_str()) + 1;
            ASSERT_EQ(dtoa(d, 0, 0), want) << std::string(text, end);
            ASSERT_EQ(exact(d, 0, 0), want) << std::string(text, end);
        }
    }
}

// The exact generator and the standard-library fast paths are two
// independent implementations of modes 0, 2 and 3.
TEST(Dtoa, ExactGeneratorAgreesWithFastPaths)
{
    RandomDoubles gen(23);
    for (int i = 0; i < 30000 / kCaseDivisor; i++) {
        double d = fabs(gen.next());
        ASSERT_EQ(exact(d, 0, 0), dtoa(d, 0, 0)) << d;
        int count = gen.pick(1, 25);
        ASSERT_EQ(exact(d, 2, count), dtoa(d, 2, count)) << d << " " << count;
        int places = gen.pick(0, 30) - static_cast<int>(log10(d)) + (i % 3 ? 0 : 330);
        ASSERT_EQ(exact(d, 3, places), dtoa(d, 3, places)) << d << " " << places;
    }
}

// Modes 2 and 3 (and their twins 6 and 7) against the C library's exact
// expansion rounded to even by hand.
TEST(Dtoa, CountedModesMatchReference)
{
    RandomDoubles gen(29);
    for (int i = 0; i < 8000 / kCaseDivisor; i++) {
        double d = gen.next();
        Digits x = expansion(d);
        int count = gen.pick(-1, 40);
        Digits want = reference(d, 2, count, x);
        ASSERT_EQ(dtoa(d, 2, count), want) << d << " " << count;
        ASSERT_EQ(dtoa(d, 6, count), want) << d << " " << count;
        int places = gen.pick(-3, 20) - x.pointPos + 1;
        want = reference(d, 3, places, x);
        ASSERT_EQ(dtoa(d, 3, places), want) << d << " " << places;
        ASSERT_EQ(dtoa(d, 7, places), want) << d << " " << places;
    }
    // Exact ties: values with few binary digits, rounded where a 5 ends them.
    for (int i = 0; i < 20000 / kCaseDivisor; i++) {
        double d = ldexp(gen.pick(1, 1 << 20), gen.pick(-12, 30));
        int count = gen.pick(1, 8);
        ASSERT_EQ(dtoa(d, 2, count), reference(d, 2, count)) << d << " " << count;
        int places = gen.pick(-4, 12);
        ASSERT_EQ(dtoa(d, 3, places), reference(d, 3, places)) << d << " " << places;
        ASSERT_EQ(exact(d, 3, places), reference(d, 3, places)) << d << " " << places;
    }
}

// Modes 4 and 5 give the shortest digits when those are not longer than
// modes 2 and 3 would give, and otherwise exactly what 2 and 3 give.
TEST(Dtoa, ShorteningModesPickShortestOrCounted)
{
    RandomDoubles gen(31);
    for (int i = 0; i < 8000 / kCaseDivisor; i++) {
        double d = i % 2 ? gen.next() : gen.pick(1, 999999) / 1000.0;
        Digits shortest = dtoa(d, 0, 0);
        int count = gen.pick(0, 20);
        Digits want = static_cast<int>(shortest.text.size()) <= (count < 1 ? 1 : count)
                          ? shortest
                          : reference(d, 2, count);
        ASSERT_EQ(dtoa(d, 4, count), want) << d << " " << count;
        ASSERT_EQ(dtoa(d, 8, count), want) << d << " " << count;

        Digits x = expansion(d);
        int places = gen.pick(-3, 18) - x.pointPos;
        long limit = static_cast<long>(x.pointPos) + places;  // digits mode 3 would make
        want = limit > 0 && static_cast<long>(shortest.text.size()) <= limit
                   ? shortest
                   : reference(d, 3, places);
        ASSERT_EQ(dtoa(d, 5, places), want) << d << " " << places;
    }
}

// Mode 1 reads back, is never shorter than mode 0, and differs from it only
// when mode 0 sits exactly on the edge of the rounding interval, which
// needs an even mantissa.
TEST(Dtoa, SteeleWhiteModeAvoidsTheIntervalEdge)
{
    RandomDoubles gen(37);
    int differing = 0;
    for (int i = 0; i < 100000 / kCaseDivisor; i++) {
        double d = i % 4 ? gen.next() : ldexp(1.0, gen.pick(-1074, 1020)) * (i % 8 ? 1 : 5);
        Digits m0 = dtoa(d, 0, 0);
        Digits m1 = dtoa(d, 1, 0);
        std::string text = (m1.negative ? "-0." : "0.") + m1.text + "e" + std::to_string(m1.pointPos);
        ASSERT_EQ(strtod(text.c_str(), nullptr), d) << text;
        ASSERT_GE(m1.text.size(), m0.text.size());
        uint64_t bits;
        memcpy(&bits, &d, sizeof bits);
        if (bits & 1) {
            ASSERT_EQ(m1, m0) << d;
        }
        if (!(m1 == m0)) {
            differing++;
            // m0 lies exactly halfway to a neighbour: the long double
            // holding that midpoint reads it exactly.
            std::string t0 = "0." + m0.text + "e" + std::to_string(m0.pointPos);
            long double read = strtold(t0.c_str(), nullptr);
            long double ad = fabs(d);
            long double up = (ad + nextafter(fabs(d), HUGE_VAL)) / 2;
            long double down = (ad + nextafter(fabs(d), 0.0)) / 2;
            ASSERT_TRUE(read == up || read == down) << t0;
        }
    }
    EXPECT_LT(differing, 1000);
}

}  // namespace
