// ZT_snprintf against the C library's snprintf on generated integer,
// character, string and floating-point formats. The generator leaves out only
// what this formatter defines differently: '#', %p and %n, the zero flag on
// strings, a zero precision with zero or with a padded string, negative '*'
// widths, d/i with h on values that do not fit 16 bits, and L on a double
// (which reads a plain double here).
#include <gtest/gtest.h>
#include <zota.h>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace {

using Value = std::variant<int, long, long long, double, const char *>;

struct GenSpec {
    std::string ours;    // as given to ZT_snprintf
    std::string theirs;  // as given to snprintf (L spelled ll)
    std::optional<int> starWidth;
    std::optional<int> starPrec;
    Value value;
};

struct Case {
    std::string ours;
    std::string theirs;
    std::vector<GenSpec> specs;
    ZTUint32 outlen;
};

const char *const kStrings[] = {"", "a", "hello", "zota21 runtime", "0123456789abcdefghijklmnopqrstuvwxyz",
                                "a string that is rather longer than any width the generator picks, "
                                "so that precision and truncation both matter"};

class Generator {
public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    Case next()
    {
        Case c;
        int nspecs = 1 + pick(2);
        for (int i = 0; i < nspecs; i++) {
            std::string lit = literal();
            c.ours += lit;
            c.theirs += lit;
            GenSpec s = spec();
            c.ours += s.ours;
            c.theirs += s.theirs;
            c.specs.push_back(s);
        }
        std::string lit = literal();
        c.ours += lit;
        c.theirs += lit;
        static const ZTUint32 lens[] = {1, 2, 3, 7, 16, 33, 100, 4096};
        c.outlen = lens[pick(8)];
        return c;
    }

private:
    int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
    bool chance(int percent) { return pick(100) < percent; }

    std::string literal()
    {
        static const char *const bits[] = {"", "", "x", " ", "%%", "ab", "[", "]: ", "\t", "long literal text"};
        return bits[pick(10)];
    }

    long long interesting64()
    {
        switch (pick(8)) {
        case 0: return 0;
        case 1: return -1;
        case 2: return LLONG_MIN;
        case 3: return LLONG_MAX;
        case 4: return static_cast<long long>(rng_());
        case 5: return static_cast<long long>(rng_() >> pick(64));
        case 6: return -static_cast<long long>(rng_() >> (1 + pick(63)));
        default: return pick(2001) - 1000;
        }
    }

    int interesting32()
    {
        switch (pick(6)) {
        case 0: return INT_MIN;
        case 1: return INT_MAX;
        case 2: return static_cast<int>(rng_());
        default: return static_cast<int>(interesting64() % 100000);
        }
    }

    // Doubles whose text is hard to get right: ties at every precision,
    // values just below a carry, the ends of the range, non-finite values
    // with either sign, and random bit patterns.
    double interestingDouble()
    {
        static const double fixed[] = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 0.125, 0.375, 1e-5, 9.5, 99.5, 0.05,
                                       1.005, 2.675, 0.045, 9.9999995, 999999.5, 123456.789, 1e15, 1e16,
                                       1e21, 1e22, 1e23, 9007199254740993.0, 18446744073709551616.0,
                                       1.8446744073709552e19 * 1000, 5e-324, 2.2250738585072014e-308,
                                       DBL_MAX, -DBL_MAX, 1e308, 1e-300, 0.1, 1.0 / 3, 2.0 / 3, 4.35,
                                       HUGE_VAL, -HUGE_VAL, NAN, -NAN};
        switch (pick(6)) {
        case 0:
        case 1:
            return fixed[pick(static_cast<int>(sizeof(fixed) / sizeof(fixed[0])))];
        case 2: {
            uint64_t bits = (static_cast<uint64_t>(rng_()) << 32) | rng_();
            double d;
            memcpy(&d, &bits, sizeof d);
            return d;
        }
        case 3:
            // A tie or near-tie at a few places: k/2^n.
            return static_cast<double>(static_cast<int>(rng_() % 2000001) - 1000000) /
                   static_cast<double>(1 << pick(12));
        case 4:
            return static_cast<double>(static_cast<int>(rng_() % 20000001) - 10000000) / 100.0;
        default:
            return std::ldexp(static_cast<double>(rng_()) / 4294967296.0, pick(2100) - 1075);
        }
    }

    GenSpec floatSpec(char conv)
    {
        GenSpec s;
        std::string flags;
        for (int n = pick(4); n > 0; n--) {
            static const char fl[] = {'-', '+', ' ', '0'};
            flags += fl[pick(4)];
        }
        // Now and then a width or precision that makes a text of hundreds
        // of characters.
        std::string width;
        switch (pick(6)) {
        case 0:
            break;
        case 1:
            s.starWidth = pick(41);
            width = "*";
            break;
        case 2:
            width = std::to_string(300 + pick(900));
            break;
        default:
            width = std::to_string(1 + pick(40));
            break;
        }
        std::string prec;
        switch (pick(7)) {
        case 0:
            prec = ".";
            break;
        case 1:
            s.starPrec = pick(36) - 5;
            prec = ".*";
            break;
        case 2:
            prec = "." + std::to_string(pick(20));
            break;
        case 3:
            prec = "." + std::to_string(pick(2) ? 20 + pick(60) : 290 + pick(850));
            break;
        default:
            break;
        }
        std::string ours = "%" + flags + width + prec;
        std::string theirs = ours;
        switch (pick(4)) {
        case 0:
            ours += 'l';
            theirs += 'l';
            break;
        case 1:
            ours += 'L';
            break;
        default:
            break;
        }
        s.ours = ours + conv;
        s.theirs = theirs + conv;
        s.value = interestingDouble();
        return s;
    }

    GenSpec spec()
    {
        static const char convs[] = {'d', 'i', 'u', 'o', 'x', 'X', 'c', 's', 'e', 'E', 'f', 'g'};
        const char conv = convs[pick(12)];
        if (conv == 'e' || conv == 'E' || conv == 'f' || conv == 'g')
            return floatSpec(conv);
        const bool isString = conv == 's';
        const bool isChar = conv == 'c';

        std::string flags;
        for (int n = pick(4); n > 0; n--) {
            static const char fl[] = {'-', '+', ' ', '0'};
            char f = fl[pick(4)];
            if (f == '0' && isString)
                continue;
            flags += f;
        }

        GenSpec s;
        std::string width;
        int widthValue = 0;
        switch (pick(4)) {
        case 0:
            break;
        case 1:
            s.starWidth = pick(41);
            widthValue = *s.starWidth;
            width = "*";
            break;
        default:
            widthValue = 1 + pick(40);
            width = std::to_string(widthValue);
            break;
        }

        std::string prec;
        int precValue = -1;
        if (!isChar) {
            switch (pick(5)) {
            case 0:
                prec = ".";
                precValue = 0;
                break;
            case 1:
                s.starPrec = pick(36) - 5;
                precValue = *s.starPrec < 0 ? -1 : *s.starPrec;
                prec = ".*";
                break;
            case 2:
                precValue = pick(30);
                prec = "." + std::to_string(precValue);
                break;
            default:
                break;
            }
        }

        std::string ours = "%" + flags + width + prec;
        std::string theirs = ours;
        if (isString) {
            if (precValue == 0 && widthValue > 0) {
                prec.clear();
                s.starPrec.reset();
                ours = theirs = "%" + flags + width;
            }
            s.value = kStrings[pick(6)];
        } else if (isChar) {
            s.value = pick(256);
        } else {
            const bool isSigned = conv == 'd' || conv == 'i';
            switch (pick(9)) {
            case 0: {
                // h: d and i print the whole int here, so stay in 16 bits.
                ours += 'h';
                theirs += 'h';
                int v = interesting32();
                if (isSigned)
                    v = static_cast<short>(v);
                else if (precValue == 0 && (v & 0xFFFF) == 0)
                    v |= 7;  // the printed value is the low 16 bits
                s.value = v;
                break;
            }
            case 1:
                ours += 'l';
                theirs += 'l';
                s.value = static_cast<long>(interesting64());
                break;
            case 2:
                ours += "ll";
                theirs += "ll";
                s.value = interesting64();
                break;
            case 3:
                ours += 'L';
                theirs += "ll";
                s.value = interesting64();
                break;
            case 4: {
                // hh: converted to a signed or unsigned char.
                ours += "hh";
                theirs += "hh";
                int v = interesting32();
                if (precValue == 0 && (v & 0xFF) == 0)
                    v |= 7;
                s.value = v;
                break;
            }
            case 5:
            case 6: {
                // z, j and t: size_t, intmax_t and ptrdiff_t, all a long here.
                static const char *const sizes[] = {"z", "j", "t"};
                const char *size = sizes[pick(3)];
                ours += size;
                theirs += size;
                s.value = static_cast<long>(interesting64());
                break;
            }
            default:
                s.value = interesting32();
                break;
            }
            // A zero with an explicit zero precision prints nothing here.
            if (precValue == 0)
                std::visit(
                    [](auto &v) {
                        if constexpr (std::is_integral_v<std::decay_t<decltype(v)>>) {
                            if (v == 0)
                                v = 7;
                        }
                    },
                    s.value);
        }
        s.ours = ours + conv;
        s.theirs = theirs + conv;
        return s;
    }

    std::mt19937 rng_;
};

std::string describe(const Case &c)
{
    return "format \"" + c.ours + "\" (C library: \"" + c.theirs + "\"), outlen " + std::to_string(c.outlen);
}

// Each implementation formats into a buffer with a guard area behind it; the
// stored bytes, the results and the untouched guard are compared. (A C
// variadic function, so that the argument lists below need no template
// instance of the checks each.)
void run(const Case *c, ...)
{
    constexpr size_t kGuard = 32;
    std::vector<char> ours(c->outlen + kGuard, '\x5A');
    std::vector<char> theirs(8192, '\0');

    va_list ap, apC, apGrow;
    va_start(ap, c);
    va_copy(apC, ap);
    va_copy(apGrow, ap);
    ZTUint32 got = ZT_vsnprintf(ours.data(), c->outlen, c->ours.c_str(), ap);
    int full = vsnprintf(theirs.data(), theirs.size(), c->theirs.c_str(), apC);
    // The growing sink produces the whole text.
    char *grown = ZT_vsmprintf(c->ours.c_str(), apGrow);
    va_end(apGrow);
    va_end(apC);
    va_end(ap);

    ASSERT_GE(full, 0) << describe(*c);
    ASSERT_LT(static_cast<size_t>(full), theirs.size()) << describe(*c);
    const ZTUint32 stored = static_cast<ZTUint32>(full) < c->outlen ? static_cast<ZTUint32>(full) : c->outlen - 1;
    EXPECT_EQ(got, stored) << describe(*c);
    EXPECT_EQ(0, memcmp(ours.data(), theirs.data(), stored)) << describe(*c) << "\n  ours:   "
                                                             << std::string(ours.data(), stored)
                                                             << "\n  theirs: " << std::string(theirs.data(), stored);
    EXPECT_EQ(ours[stored], '\0') << describe(*c);
    for (size_t i = c->outlen; i < ours.size(); i++)
        ASSERT_EQ(ours[i], '\x5A') << describe(*c) << ": wrote past the buffer at " << i;
    ASSERT_NE(grown, nullptr) << describe(*c);
    EXPECT_EQ(0, memcmp(grown, theirs.data(), static_cast<size_t>(full) + 1)) << describe(*c);
    ZT_smprintf_free(grown);
}

// Turns the generated values into a real argument list: each specification
// adds its '*' ints and its value, with the value's own type.
template <size_t Depth, typename... A>
void expand(const Case &c, A... a)
{
    if constexpr (Depth == 2) {
        run(&c, a...);
    } else {
        if (Depth == c.specs.size()) {
            run(&c, a...);
            return;
        }
        const GenSpec &s = c.specs[Depth];
        std::visit(
            [&](auto v) {
                if (s.starWidth && s.starPrec)
                    expand<Depth + 1>(c, a..., *s.starWidth, *s.starPrec, v);
                else if (s.starWidth)
                    expand<Depth + 1>(c, a..., *s.starWidth, v);
                else if (s.starPrec)
                    expand<Depth + 1>(c, a..., *s.starPrec, v);
                else
                    expand<Depth + 1>(c, a..., v);
            },
            s.value);
    }
}

TEST(PrintDifferential, MatchesCLibraryOnGeneratedFormats)
{
    Generator gen(20240611);
    for (int i = 0; i < 20000; i++) {
        Case c = gen.next();
        expand<0>(c);
        if (::testing::Test::HasFailure())
            return;
    }
}

}  // namespace
