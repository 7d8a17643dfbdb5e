// The conversions where this formatter has rules of its own, numbered
// arguments, and formats cut off in the middle of a specification.
#include <gtest/gtest.h>
#include <zota.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

// Formats into a large buffer. A C variadic helper, so that the compiler's
// printf checks do not object to conversions that are this formatter's own.
std::string fmt(const char *f, ...)
{
    char buf[2048];
    va_list ap;
    va_start(ap, f);
    ZT_vsnprintf(buf, sizeof(buf), f, ap);
    va_end(ap);
    return buf;
}

// A numbered format that fails: nothing stored, an empty string, no heap
// string, and -1 from the callback form.
::testing::AssertionResult failsEverywhere(const char *f, ...)
{
    va_list ap, ap2, ap3;
    va_start(ap, f);
    va_copy(ap2, ap);
    va_copy(ap3, ap);
    char buf[64];
    memset(buf, 'x', sizeof(buf));
    ZTUint32 n = ZT_vsnprintf(buf, sizeof(buf), f, ap);
    char *s = ZT_vsmprintf(f, ap2);
    ZTUint32 x = ZT_vsxprintf([](void *, const char *, ZTUint32) -> ZTIntn { return 0; }, nullptr, f, ap3);
    va_end(ap3);
    va_end(ap2);
    va_end(ap);
    if (n != 0 || buf[0] != '\0' || s != nullptr || x != static_cast<ZTUint32>(-1)) {
        ZT_smprintf_free(s);
        return ::testing::AssertionFailure() << "\"" << f << "\" was accepted: snprintf gave " << n << " \""
                                             << std::string(buf, strnlen(buf, sizeof(buf))) << "\"";
    }
    return ::testing::AssertionSuccess();
}

TEST(PrintConversions, IntegerLayout)
{
    EXPECT_EQ(fmt("[%5.0d]", 0), "[]");  // zero precision, zero value: no padding either
    EXPECT_EQ(fmt("[%.0u|%.0x]", 0u, 0u), "[|]");
    EXPECT_EQ(fmt("[%5d]", 0), "[    0]");
    EXPECT_EQ(fmt("[%-05d]", 42), "[42   ]");  // '-' cancels '0'
    EXPECT_EQ(fmt("[% +d]", 5), "[+5]");       // '+' cancels ' '
    EXPECT_EQ(fmt("[% d|% d]", 5, -5), "[ 5|-5]");
    EXPECT_EQ(fmt("[%+u|% u|%+x]", 5u, 5u, 255u), "[5|5|ff]");
    EXPECT_EQ(fmt("[%08.3d]", 7), "[     007]");  // a precision turns zero padding off
    EXPECT_EQ(fmt("[%08d|%+08d|%-8d]", -7, 7, -7), "[-0000007|+0000007|-7      ]");
    EXPECT_EQ(fmt("[%hd|%hu|%hx|%ho]", 70000, 70000, -1, 65537), "[70000|4464|ffff|1]");
    EXPECT_EQ(fmt("%lld", LLONG_MIN), "-9223372036854775808");
    EXPECT_EQ(fmt("%d", INT_MIN), "-2147483648");
    EXPECT_EQ(fmt("%ld|%lu", LONG_MIN, ULONG_MAX), "-9223372036854775808|18446744073709551615");
    EXPECT_EQ(fmt("%Ld|%Lx", -1LL, -1LL), "-1|ffffffffffffffff");
    EXPECT_EQ(fmt("%hx %x %lx %llx", -1, -1, -1L, -1LL),
              "ffff ffffffff ffffffffffffffff ffffffffffffffff");
    EXPECT_EQ(fmt("%llo|%X", 01234567012345670123LL, 0xABCDEFu), "1234567012345670123|ABCDEF");
    EXPECT_EQ(fmt("[%*d|%-*d|%.*d]", 4, 1, 4, 2, 3, 3), "[   1|2   |003]");
    EXPECT_EQ(fmt("[%*d]", -4, 1), "[1]");      // a negative '*' width pads nothing
    EXPECT_EQ(fmt("[%.*d]", -1, 0), "[0]");     // a negative '*' precision is none
    EXPECT_EQ(fmt("[%99999999999d]", 1).size(), 2047u);  // a width too large for any int saturates
}

TEST(PrintConversions, StringsAndCharacters)
{
    EXPECT_EQ(fmt("%s|%.2s|%.3s", static_cast<char *>(nullptr), static_cast<char *>(nullptr),
                  static_cast<char *>(nullptr)),
              "(null)|(n|(nu");
    EXPECT_EQ(fmt("[%.0s|%5.0s]", "abc", "abc"), "[|]");
    EXPECT_EQ(fmt("[%05s|%-5s|%5s|%.2s]", "ab", "ab", "ab", "abc"), "[000ab|ab   |   ab|ab]");
    EXPECT_EQ(fmt("[%c|%3c|%-3c|%03c|%.0c]", 'a', 'b', 'c', 'd', 'e'), "[a|  b|c  |  d|e]");
    EXPECT_EQ(fmt("%c", 0x141), "A");  // the low byte

    // A precision bounds what is read: the text need not be terminated.
    const char unterminated[3] = {'x', 'y', 'z'};
    EXPECT_EQ(fmt("[%.3s]", unterminated), "[xyz]");
}

TEST(PrintConversions, UnknownConversionsPrintThemselvesAndReadNothing)
{
    EXPECT_EQ(fmt("%q|%5q|%-+08.3lq|%G|%F"), "%q|%q|%q|%G|%F");
    EXPECT_EQ(fmt("%#x|%d", 255), "%#x|255");  // no '#' flag: the 255 is not consumed
    EXPECT_EQ(fmt("100%%|%5%"), "100%|%%");
    // z, j, t and a second h are sizes only before an integer conversion or
    // n; elsewhere they print as they always did and read nothing.
    EXPECT_EQ(fmt("%hhs|%zs|%jq|%-3t|%z", 5), "%hs|%zs|%jq|%t|%z");
    EXPECT_EQ(fmt("%hhc|%zp|%tf|%d", 5), "%hc|%zp|%tf|5");
}

// Called directly, so that the compiler checks these formats against their
// arguments: every size it accepts must be one the engine reads the same way.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wformat"
TEST(PrintConversions, SizesOfTheCLibraryTypes)
{
    char b[128];
    ZT_snprintf(b, sizeof(b), "[%zu|%d]", static_cast<size_t>(5), 7);
    EXPECT_STREQ(b, "[5|7]");
    ZT_snprintf(b, sizeof(b), "%zd|%zx|%s", static_cast<ssize_t>(-1), SIZE_MAX, "next");
    EXPECT_STREQ(b, "-1|ffffffffffffffff|next");
    ZT_snprintf(b, sizeof(b), "%jd|%ju|%+td|%5tx", INTMAX_MIN, UINTMAX_MAX, static_cast<ptrdiff_t>(42),
                static_cast<ptrdiff_t>(255));
    EXPECT_STREQ(b, "-9223372036854775808|18446744073709551615|+42|   ff");
    ZT_snprintf(b, sizeof(b), "%hhd|%hhu|%hhx|%03hho", static_cast<signed char>(-128),
                static_cast<unsigned char>(255), static_cast<unsigned char>(0xab),
                static_cast<unsigned char>(8));
    EXPECT_STREQ(b, "-128|255|ab|010");

    // Each count stores in its own type and no wider.
    struct {
        signed char hh = -1;
        signed char guard = 0x55;
    } chars;
    size_t z = 0;
    intmax_t j = 0;
    ptrdiff_t t = 0;
    ZT_snprintf(b, sizeof(b), "a%hhnbc%znd%jnef%tn", &chars.hh, &z, &j, &t);
    EXPECT_STREQ(b, "abcdef");
    EXPECT_EQ(chars.hh, 1);
    EXPECT_EQ(chars.guard, 0x55);
    EXPECT_EQ(z, 3u);
    EXPECT_EQ(j, 4);
    EXPECT_EQ(t, 6);

    // Numbered arguments read each position with its size.
    ZT_snprintf(b, sizeof(b), "%3$hhu %1$zu %2$jd %4$td", static_cast<size_t>(1) << 40, INTMAX_MIN + 1,
                static_cast<unsigned char>(200), static_cast<ptrdiff_t>(-3));
    EXPECT_STREQ(b, "200 1099511627776 -9223372036854775807 -3");
}
#pragma GCC diagnostic pop

TEST(PrintConversions, CharSizeConvertsAsTheCLibraryDoes)
{
    // An int is passed; hh converts it to a signed or unsigned char.
    EXPECT_EQ(fmt("%hhd|%hhi|%hhu|%hhx|%hhX", 300, 255, -1, 0x1234, 0x1ff), "44|-1|255|34|FF");
    EXPECT_EQ(fmt("%2$hhd|%1$hhu", 0x180, 0x17f), "127|128");
}

TEST(PrintConversions, PointerIsWholeLowerHexWithoutPrefix)
{
    void *p = reinterpret_cast<void *>(static_cast<uintptr_t>(0x7f12345678abULL));
    EXPECT_EQ(fmt("%p", p), "7f12345678ab");
    EXPECT_EQ(fmt("[%16p|%-14p|%.14p]", p, p, p), "[    7f12345678ab|7f12345678ab  |007f12345678ab]");
    EXPECT_EQ(fmt("%p|%lp", static_cast<void *>(nullptr), p), "0|7f12345678ab");
}

TEST(PrintConversions, FloatingPointIsTheCLibrarysText)
{
    EXPECT_EQ(fmt("%f|%.2e|%g|%E", 1.5, 12345.678, 0.0001, 2.0), "1.500000|1.23e+04|0.0001|2.000000E+00");
    EXPECT_EQ(fmt("[%-+9.2f|%09.3f]", 3.14159, -2.5), "[+3.14    |-0002.500]");
    // '*' is honoured, and a size never makes the engine read a long double.
    EXPECT_EQ(fmt("[%*.*f|%Lf|%lf]", 8, 3, 3.14159, 1.5, 2.5), "[   3.142|1.500000|2.500000]");
    // Ties go to the even digit; non-finite values pad with spaces only.
    EXPECT_EQ(fmt("%.0f|%.0f|%.1f|%.2f|%.0e", 0.5, 2.5, 0.25, 1.005, 9.5), "0|2|0.2|1.00|1e+01");
    EXPECT_EQ(fmt("[%05f|%-+6E|% e|%.3f]", INFINITY, -NAN, NAN, -0.0), "[  inf|-NAN  | nan|-0.000]");
}

// Floating-point text of any length is written whole, through every sink:
// 309 integer digits, hundreds of places, widths past any fixed buffer.
TEST(PrintConversions, LongFloatingPointTextIsWrittenWhole)
{
    const struct {
        const char *format;
        double value;
    } cases[] = {
        {"%f", 1e308},          {"%f|", -DBL_MAX},      {"%.299f", 1.0},         {"[%300f]", 1.0},
        {"[%.300f]", 1.0},      {"%-+1000.3f|", 2.5},   {"%01000.2e", -1.5},     {"%.1100f", 5e-324},
        {"%.1000e", DBL_MAX},   {"%.900g", 0.1},        {"%.2000f", -DBL_MAX},   {"%400E", -INFINITY},
    };
    for (const auto &c : cases) {
        std::vector<char> want(4096);
        const int n = snprintf(want.data(), want.size(), c.format, c.value);
        ASSERT_GT(n, 0);
        ASSERT_LT(static_cast<size_t>(n), want.size());
        const std::string expected(want.data(), static_cast<size_t>(n));

        std::vector<char> got(4096, 'x');
        EXPECT_EQ(ZT_snprintf(got.data(), static_cast<ZTUint32>(got.size()), c.format, c.value),
                  static_cast<ZTUint32>(n))
            << c.format;
        EXPECT_EQ(std::string(got.data()), expected) << c.format;

        char *grown = ZT_smprintf(c.format, c.value);
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(std::string(grown), expected) << c.format;
        ZT_smprintf_free(grown);

        std::string handed;
        ZT_sxprintf(
            [](void *arg, const char *s, ZTUint32 len) -> ZTIntn {
                static_cast<std::string *>(arg)->append(s, len);
                return 0;
            },
            &handed, c.format, c.value);
        EXPECT_EQ(handed, expected + '\0') << c.format;
    }
}

TEST(PrintConversions, CountStoresThePositionWithTheGivenSize)
{
    struct {
        short guardBefore = 0x5555;
        short h = -1;
        short guardAfter = 0x5555;
    } shorts;
    int i = -1;
    long l = -1;
    long long ll = -1;
    EXPECT_EQ(fmt("ab%ncd%hn|%ln--%lln", &i, &shorts.h, &l, &ll), "abcd|--");
    EXPECT_EQ(i, 2);
    EXPECT_EQ(shorts.h, 4);
    EXPECT_EQ(shorts.guardBefore, 0x5555);
    EXPECT_EQ(shorts.guardAfter, 0x5555);
    EXPECT_EQ(l, 5);
    EXPECT_EQ(ll, 7);

    EXPECT_EQ(fmt("a%nb", static_cast<int *>(nullptr)), "ab");  // a null pointer is skipped

    // In a bounded buffer the position is what the buffer holds.
    char small[4];
    i = -1;
    EXPECT_EQ(ZT_snprintf(small, sizeof(small), "abcdef%n", &i), 3u);
    EXPECT_EQ(i, 4);
}

TEST(PrintBounded, CutsAndTerminates)
{
    char buf[16];
    EXPECT_EQ(ZT_snprintf(buf, 6, "%s", "hello world"), 5u);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(ZT_snprintf(buf, 6, "abc"), 3u);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(ZT_snprintf(buf, 1, "abc"), 0u);
    EXPECT_STREQ(buf, "");

    // Sizes of 0 and above 2^31 - 1 store nothing at all.
    memset(buf, 'x', sizeof(buf));
    EXPECT_EQ(ZT_snprintf(buf, 0, "abc"), 0u);
    EXPECT_EQ(ZT_snprintf(buf, 0x80000000u, "abc"), 0u);
    EXPECT_EQ(buf[0], 'x');

    // The whole family writes a NUL last, so an embedded NUL counts.
    EXPECT_EQ(ZT_snprintf(buf, sizeof(buf), "a%cb", 0), 3u);
    EXPECT_EQ(0, memcmp(buf, "a\0b", 4));
}

// Each format is copied to a heap block of exactly its size, so that a read
// past its NUL is caught by the address sanitizer.
TEST(PrintBounded, FormatsEndingInsideASpecificationStopAtTheEnd)
{
    const struct {
        const char *format;
        const char *expected;
    } cases[] = {
        {"abc%", "abc%"}, {"%-", "%"}, {"%5.", "%"}, {"%5.3", "%"}, {"%l", "%"}, {"%ll", "%"}, {"%h", "%"},
        {"%+0 -", "%"},   {"%12", "%"}, {"%*", "%"},  {"x%.*", "x%"},
        {"%1$", ""},  // numbered with no conversion: an unknown type
        {"%1$d%", ""},
    };
    for (const auto &c : cases) {
        size_t n = strlen(c.format) + 1;
        char *heapFormat = static_cast<char *>(malloc(n));
        memcpy(heapFormat, c.format, n);
        EXPECT_EQ(fmt(heapFormat, 5, 5, 5), c.expected) << c.format;
        free(heapFormat);
    }
}

TEST(PrintNumbered, ReordersAndSkipsUnusedPositions)
{
    EXPECT_EQ(fmt("%2$s %1$s", "a", "b"), "b a");
    EXPECT_EQ(fmt("%1$-4d|", 7), "7   |");
    // Position 2 is named by no specification: it takes no argument.
    EXPECT_EQ(fmt("%1$d %3$d %3$d", 1, 2), "1 2 2");
    EXPECT_EQ(fmt("%2$lld/%1$hd/%3$s/%4$c/%5$.1f", 16, -5LL, "s", 'c', 2.25), "-5/16/s/c/2.2");
    EXPECT_EQ(fmt("%1$d %1$ld %1$x", -1), "-1 -1 ffffffff");  // the first use decides the read
    EXPECT_EQ(fmt("100%% %1$d%%", 5), "100% 5%");
    int n = 0;
    EXPECT_EQ(fmt("%2$s%1$n", &n, "abc"), "abc");
    EXPECT_EQ(n, 3);
}

TEST(PrintNumbered, BadNumberingFails)
{
    EXPECT_TRUE(failsEverywhere("%1$s %s", "a", "b"));   // mixed
    EXPECT_TRUE(failsEverywhere("%s %1$s", "a", "b"));
    EXPECT_TRUE(failsEverywhere("%3$d", 1));             // valid range is [1, 1]
    EXPECT_TRUE(failsEverywhere("%0$d", 1));
    EXPECT_TRUE(failsEverywhere("%99999999999$d", 1));
    EXPECT_TRUE(failsEverywhere("%1$*d", 1, 2));
    EXPECT_TRUE(failsEverywhere("%1$.*d", 1, 2));
    EXPECT_TRUE(failsEverywhere("%1$E", 1.0));
    EXPECT_TRUE(failsEverywhere("%1$q", 1));
    // A later use may not dereference a position of another kind, nor carry
    // a '*'.
    EXPECT_TRUE(failsEverywhere("%1$d %1$s", 1));
    EXPECT_TRUE(failsEverywhere("%1$s %1$n", "abc"));
    int i = 0;
    EXPECT_TRUE(failsEverywhere("%1$n %1$hn %1$lln", &i));
    EXPECT_TRUE(failsEverywhere("%1$d %1$*d", 1, 2));
}

TEST(PrintNumbered, MoreThanTwentyPositionsMatchTheStackTable)
{
    const char *twenty =
        "%1$d %2$d %3$d %4$d %5$d %6$d %7$d %8$d %9$d %10$d "
        "%11$d %12$d %13$d %14$d %15$d %16$d %17$d %18$d %19$d %20$d";
    std::string twentyOne = std::string(twenty) + " %21$d";
    std::string a = fmt(twenty, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20);
    std::string b =
        fmt(twentyOne.c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21);
    EXPECT_EQ(a, "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20");
    EXPECT_EQ(b, a + " 21");

    // Reversed order through the heap table.
    std::string reversed;
    for (int k = 25; k >= 1; k--)
        reversed.append("%").append(std::to_string(k)).append("$d,");
    EXPECT_EQ(fmt(reversed.c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
                  23, 24, 25),
              "25,24,23,22,21,20,19,18,17,16,15,14,13,12,11,10,9,8,7,6,5,4,3,2,1,");
}

// The debug switch is read once per process, so each check runs in a fresh
// child with its output on standard error.
TEST(PrintNumbered, LocalizationDebugExplainsFailures)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char *format;
        const char *message;
    } cases[] = {
        {"%1$s %s", "either no \\*OR\\* all arguments are numbered \"%1\\$s %s\""},
        {"%3$d", "invalid argument number \\(valid range \\[1, 1\\]\\), \"%3\\$d\""},
        {"%1$*d", "\\* width specifier not support for numbered arguments"},
        {"%1$.*d", "\\* precision specifier not support for numbered arguments"},
        {"%1$E", "unknown type \"%1\\$E\""},
    };
    for (const auto &c : cases) {
        EXPECT_EXIT(
            {
                setenv("WORVEL_LOCALIZATION_DEBUG", "1", 1);
                dup2(2, 1);
                char buf[16];
                ZT_snprintf(buf, sizeof(buf), c.format, 1, 2);
                fflush(stdout);
                _exit(0);
            },
            ::testing::ExitedWithCode(0), c.message);
    }
    // Any other value than one starting with '1' keeps it quiet.
    EXPECT_EXIT(
        {
            setenv("WORVEL_LOCALIZATION_DEBUG", "0", 1);
            fflush(stdout);
            int fds[2];
            if (pipe(fds) != 0 || dup2(fds[1], 1) != 1)
                _exit(2);
            const char *mixed = "%1$s %s";
            char buf[16];
            ZT_snprintf(buf, sizeof(buf), mixed, 1, 2);
            fflush(stdout);
            close(1);
            close(fds[1]);
            _exit(read(fds[0], buf, sizeof(buf)) > 0 ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(PrintThreads, ConcurrentCallsKeepTheirOwnState)
{
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    std::vector<std::thread> threads;
    std::vector<int> bad(8, 0);
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([t, &bad] {
            for (int i = 0; i < 2000; i++) {
                char buf[64];
                char expect[64];
                ZT_snprintf(buf, sizeof(buf), "%2$s-%1$d-%3$lld", i, t % 2 ? "odd" : "even", -1LL * i * t);
                snprintf(expect, sizeof(expect), "%s-%d-%lld", t % 2 ? "odd" : "even", i, -1LL * i * t);
                char *s = ZT_smprintf("%d:%s", t, buf);
                std::string want = std::to_string(t) + ":" + expect;
                if (strcmp(buf, expect) != 0 || !s || want != s)
                    bad[t]++;
                ZT_smprintf_free(s);
            }
        });
    }
    for (auto &th : threads)
        th.join();
    for (int t = 0; t < 8; t++)
        EXPECT_EQ(bad[t], 0) << "thread " << t;
}

}  // namespace
