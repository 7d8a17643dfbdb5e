// ZT_strtod: the number syntax, range errors, and a differential run
// against the C library's correctly rounded strtod.
#include <errno.h>
#include <float.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zota.h>

#include <random>
#include <string>

#include "format/dtoa_test_support.h"

using namespace dtoa_test;

namespace {

// One row of the syntax table. The value is compared bit for bit, so the sign of an expected zero
// matters: "-" must give -0.0 and "abc" +0.0, though both consume nothing.
struct StrtodCase {
    const char *text;
    double value;
    int used;  // characters consumed
    bool rangeError;
};

TEST(Strtod, SyntaxValuesAndEndPointer)
{
    const StrtodCase cases[] = {
        {"  -1.5e3xyz", -1500, 8, false},
        {"\t\n\v\f\r+42", 42, 8, false},
        {"1e", 1, 1, false},
        {"1e+", 1, 1, false},
        {"1E-2", 0.01, 4, false},
        {"1.e2", 100, 4, false},
        {".5", 0.5, 2, false},
        {"5.", 5, 2, false},
        {"-.5e-1", -0.05, 6, false},
        {"007", 7, 3, false},
        {"0.000", 0, 5, false},
        {"1..2", 1, 2, false},
        {"0x10", 0, 1, false},
        {"1,5", 1, 1, false},
        {"abc", 0, 0, false},
        {"-", -0.0, 0, false},
        {"+", 0, 0, false},
        {".", 0, 0, false},
        {"-.e5", -0.0, 0, false},
        {"", 0, 0, false},
        {"inf", 0, 0, false},
        {"nan", 0, 0, false},
        {"infinity", 0, 0, false},
        {"0.1", 0.1, 3, false},
        {"1e400", HUGE_VAL, 5, true},
        {"-1e400", -HUGE_VAL, 6, true},
        {"1e-400", 0, 6, true},
        {"1e99999999999", HUGE_VAL, 13, true},
        {"1e-99999999999", 0, 14, true},
        {"0e99999999999", 0, 13, false},
        {"1.7976931348623157e308", DBL_MAX, 22, false},
        {"1.797693134862315808e308", HUGE_VAL, 24, true},  // rounds up past DBL_MAX
        {"4.9406564584124654e-324", 4.9406564584124654e-324, 23, false},
        {"2.4703282292062328e-324", 4.9406564584124654e-324, 23, false},  // just above half
        {"2.4703282292062327e-324", 0, 23, true},  // below half the smallest subnormal
        {"2.2250738585072011e-308", 2.2250738585072011e-308, 23, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // Cleared for each row, so that a range error left by an earlier one such as "1e400"
        // cannot count for this row.
        ZT_SetError(0, 0);
        char *end = nullptr;
        double v = ZT_strtod(c.text, &end);
        EXPECT_EQ(bitsOf(v), bitsOf(c.value)) << v;
        EXPECT_EQ(end - c.text, c.used);
        // Compares two booleans, so a range error that is raised without cause fails just like one
        // that is missing.
        EXPECT_EQ(ZT_GetError() == ZT_RANGE_ERROR, c.rangeError);
    }
}

TEST(Strtod, SignOfZeroAndNullEndPointer)
{
    EXPECT_EQ(bitsOf(ZT_strtod("-0", nullptr)), bitsOf(-0.0));
    EXPECT_EQ(bitsOf(ZT_strtod("-", nullptr)), bitsOf(-0.0));
    // An underflow to zero still keeps the minus sign.
    EXPECT_EQ(bitsOf(ZT_strtod("-1e-999", nullptr)), bitsOf(-0.0));
    EXPECT_EQ(bitsOf(ZT_strtod("0.1", nullptr)), 0x3FB999999999999AULL);
}

// An exponent longer than any double needs can be balanced by the position
// of the digits: the value is that of the whole text.
TEST(Strtod, LongExponentBalancedByDigits)
{
    // 15 ends at decimal place 100002, so the value is 15 x 10^(100010 - 100002) = 1.5e9. Judged
    // by its exponent alone the text would overflow.
    std::string text = "0." + std::string(100000, '0') + "15e100010";
    EXPECT_EQ(ZT_strtod(text.c_str(), nullptr), 1.5e9);
    // The exponent does not fit in 64 bits and the 100000 zeros cannot balance it, so the result
    // underflows. It ends in 99995, so a reader that kept only the low digits would return 1e5
    // instead.
    text = "1" + std::string(100000, '0') + "e-1000000000000000000000099995";
    ZT_SetError(0, 0);
    EXPECT_EQ(ZT_strtod(text.c_str(), nullptr), 0.0);
    EXPECT_EQ(ZT_GetError(), ZT_RANGE_ERROR);
    // A leading zero in the exponent changes nothing: 10^100000 x 10^-99995 = 1e5.
    text = "1" + std::string(100000, '0') + "e-099995";
    EXPECT_EQ(ZT_strtod(text.c_str(), nullptr), 1e5);
}

// Decimal strings of every kind the reader must round correctly.
class TextMaker {
public:
    explicit TextMaker(uint64_t seed) : rng_(seed) {}

    std::string next()
    {
        std::string body;
        // Two of the eight cases lead to nearHalfway(), so about a quarter of the texts sit at or
        // near a rounding tie, where a reader errs most easily.
        switch (pick(8)) {
        case 0:
            body = printed(randomDouble(), "%.17g");
            break;
        case 1:
            body = printed(randomDouble(), "%.*e", static_cast<int>(pick(25)));
            break;
        case 2:
            body = shortDigits();
            break;
        case 3:
            body = longDigits();
            break;
        case 4:
        case 5:
            body = nearHalfway();
            break;
        case 6:
            body = subnormal();
            break;
        default:
            body = extreme();
            break;
        }
        return decorate(body);
    }

private:
    // Uniform in 0 to n - 1, apart from a negligible modulo bias; n must not be 0.
    uint64_t pick(uint64_t n) { return rng_() % n; }

    // Draws random bit patterns rather than random values, which spreads the results over all
    // binary exponents, subnormals included. Infinities and NaNs are drawn again.
    double randomDouble()
    {
        double d;
        do
            d = doubleOf(rng_());
        while (!isfinite(d));
        return d;
    }

    static std::string printed(double d, const char *fmt, int prec = -1)
    {
        char buf[64];
        // fmt must contain a ".*" exactly when prec is given, since only then is prec passed to
        // snprintf.
        if (prec < 0)
            snprintf(buf, sizeof buf, fmt, d);
        else
            snprintf(buf, sizeof buf, fmt, prec, d);
        return buf;
    }

    std::string digits(size_t n)
    {
        std::string s(n, '0');
        uint64_t pool = 0;
        for (size_t i = 0; i < n; i++) {
            // One 64-bit draw serves 19 digits, because 10^19 is still below 2^64; a 20th digit
            // from the same draw could only be 0 or 1.
            if (i % 19 == 0)
                pool = rng_();
            s[i] = static_cast<char>('0' + pool % 10);
            pool /= 10;
        }
        return s;
    }

    std::string withPoint(std::string s)
    {
        // One string in three stays without a point. The position may be either end, so ".123" and
        // "123." both occur.
        if (pick(3))
            s.insert(pick(s.size() + 1), ".");
        return s;
    }

    // Both bounds are included. A plus sign is written for about half of the non-negative
    // exponents; a minus comes from to_string.
    std::string exponent(int lo, int hi)
    {
        int e = lo + static_cast<int>(pick(static_cast<uint64_t>(hi - lo + 1)));
        const char *letter = pick(2) ? "e" : "E";
        return letter + std::string(e >= 0 && pick(2) ? "+" : "") + std::to_string(e);
    }

    std::string shortDigits()
    {
        std::string s = withPoint(digits(1 + pick(40)));
        return pick(5) ? s + exponent(-350, 350) : s;
    }

    std::string longDigits()
    {
        // Three times in four the length is 20 to 119 digits, otherwise up to 819. The lower
        // exponent bound drops by n so that even a long run of digits without a point can still
        // underflow.
        size_t n = 20 + pick(pick(4) ? 100 : 800);
        return withPoint(digits(n)) + exponent(-330 - static_cast<int>(n), 300);
    }

    // The exact midpoint between a double and its upper neighbour (a long
    // double holds it exactly), printed in full, or nudged by one unit of
    // its last digit, or with a far-away non-zero digit appended.
    std::string nearHalfway()
    {
        // Mostly moderate magnitudes: a tiny midpoint has some 750 digits
        // and printing them dominates the run.
        double d = pick(8) ? ldexp(1.0 + static_cast<double>(pick(uint64_t{1} << 52)) / 0x1p52,
                                   static_cast<int>(pick(200)) - 100)
                           : fabs(randomDouble());
        // DBL_MAX has no finite upper neighbour, hence no midpoint; the double itself is printed
        // then.
        double up = nextafter(d, HUGE_VAL);
        if (!isfinite(up))
            return printed(d, "%.17g");
        long double mid = (static_cast<long double>(d) + static_cast<long double>(up)) / 2;
        // A midpoint of scale 2^-n has n digits after the point.
        int exp2;
        frexp(d, &exp2);
        // frexp puts d in [2^(exp2-1), 2^exp2), so the midpoint is a multiple of 2^(exp2-54) and
        // needs 54 - exp2 places; two are spare. For d = 1.5, exp2 is 1 and 55 places are printed.
        // The smallest subnormal has exp2 = -1073 and gets 1129, still below the cap of 1140.
        int places = exp2 < 54 ? 54 - exp2 + 2 : 0;
        char buf[1500];
        snprintf(buf, sizeof buf, "%.*Lf", places < 1140 ? places : 1140, mid);
        std::string mant = buf;
        // Zeros may go only after a point; stripping them from a whole number would change its
        // value.
        if (mant.find('.') != std::string::npos) {
            while (mant.back() == '0')
                mant.pop_back();
        }
        switch (pick(4)) {
        case 0:
            break;
        case 1:
            // Behind a point this puts the text barely above the tie, so a reader that ignores the
            // distant 1 rounds to even instead of up.
            mant += std::string(pick(30), '0') + "1";
            break;
        case 2: {
            // One unit less in the last digit (borrowing through zeros).
            size_t i = mant.size() - 1;
            // For example "1200" becomes "1199": both zeros turn into nines and the 2 drops to 1.
            while (mant[i] == '0' || mant[i] == '.') {
                if (mant[i] == '0')
                    mant[i] = '9';
                i--;
            }
            mant[i]--;
            break;
        }
        default:
            // Cut short, to a near miss of the midpoint.
            mant.resize(std::min(mant.size(), mant.find_first_not_of("0.") + 17 + pick(23)));
            break;
        }
        return mant;
    }

    std::string subnormal()
    {
        // These exponents straddle both the smallest normal double, near 2.2e-308, and the
        // smallest subnormal, near 4.9e-324, so some texts are normal and some underflow to zero.
        return withPoint(digits(1 + pick(25))) + exponent(-345, -300);
    }

    std::string extreme()
    {
        // Mostly neighbours on either side of a threshold. 9007199254740993 is 2^53 + 1, an exact
        // tie that goes to the even 9007199254740992.
        static const char *const fixed[] = {
            "1.7976931348623157e308", "1.7976931348623158e308", "1.797693134862315807e308",
            "1.7976931348623159e308", "2.2250738585072011e-308", "2.2250738585072012e-308",
            "4.9406564584124654e-324", "2.4703282292062327e-324", "2.4703282292062328e-324",
            "1e23", "8.98846567431158e307", "9007199254740993", "9007199254740992.5",
            "0.000000000000000000000000000000000000001e+40", "123456789012345678901234567890e-330",
        };
        switch (pick(4)) {
        case 0:
            return fixed[pick(sizeof fixed / sizeof fixed[0])];
        case 1:
            // Here leading zeros offset a mostly positive exponent; the next case offsets trailing
            // zeros with a negative one.
            return "0." + std::string(pick(400), '0') + digits(1 + pick(20)) + exponent(-30, 400);
        case 2:
            return digits(1 + pick(20)) + std::string(pick(400), '0') + exponent(-700, 0);
        default:
            return withPoint(digits(1 + pick(17))) + exponent(-99999, 99999);
        }
    }

    // Optional white space and sign before, optional junk after.
    std::string decorate(const std::string &body)
    {
        // Repeated empty strings are weights: half the texts get no white space and a quarter no
        // tail. The pick() bounds below must match the array lengths.
        static const char *const lead[] = {"", "", "", " ", "\t", "  \n "};
        static const char *const sign[] = {"", "", "-", "+"};
        static const char *const tail[] = {"", "", "", "x", " 5", "e", "e+", "E-z", ".", "..5",
                                           ",1", ";"};
        return std::string(lead[pick(6)]) + sign[pick(4)] + body + tail[pick(12)];
    }

    std::mt19937_64 rng_;
};

// Stops after ten mismatches, so a broken reader does not flood the log.
void compareWithCLibrary(int count, uint64_t seed)
{
    TextMaker maker(seed);
    int failures = 0;
    for (int i = 0; i < count && failures < 10; i++) {
        std::string text = maker.next();
        char *libEnd;
        // strtod sets errno on a range error but does not reset it on success.
        errno = 0;
        double expected = strtod(text.c_str(), &libEnd);
        // C libraries may also report ERANGE for a subnormal result. Only a result of zero or
        // infinity counts here.
        bool libRange = errno == ERANGE && (expected == 0 || isinf(expected));
        char *end;
        ZT_SetError(0, 0);
        double got = ZT_strtod(text.c_str(), &end);
        bool range = ZT_GetError() == ZT_RANGE_ERROR;
        // Without a number the C library's zero is always positive; ours
        // keeps the sign it read.
        if (libEnd == text.c_str() && got == 0)
            expected = got;
        // Comparing bits tells -0.0 from 0.0, which == would not.
        if (bitsOf(got) != bitsOf(expected) || end != libEnd || range != libRange) {
            ADD_FAILURE() << "text \"" << text << "\": got " << got << " (" << std::hex
                          << bitsOf(got) << "), C library " << expected << " ("
                          << bitsOf(expected) << std::dec << "), used " << end - text.c_str()
                          << " vs " << libEnd - text.c_str() << ", range " << range << " vs "
                          << libRange;
            failures++;
        }
    }
}

TEST(Strtod, MatchesCLibraryOnAMillionTexts) { compareWithCLibrary(1000000 / kCaseDivisor, 20240611); }

// A longer sweep with fresh seeds, run when ZOTA_HEAVY_TESTS is set.
TEST(Strtod, HeavySweepMatchesCLibrary)
{
    // Only the variable's presence is tested, so even a value of 0 starts the sweep.
    if (!getenv("ZOTA_HEAVY_TESTS"))
        GTEST_SKIP() << "set ZOTA_HEAVY_TESTS=1 for the long sweep";
    // Each seed runs the full million texts, not divided by kCaseDivisor, and has its own limit of
    // ten failures.
    for (uint64_t seed = 1; seed <= 20; seed++)
        compareWithCLibrary(1000000, seed * 7919);
}

}  // namespace
