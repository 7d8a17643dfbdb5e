// ZT_sscanf: the cases where its rules are its own, and a differential run
// against the C library's sscanf on inputs where the two rules agree.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <zota.h>

#include <random>
#include <string>

#include "format/dtoa_test_support.h"

using namespace dtoa_test;

namespace {

TEST(Sscanf, ResultCounts)
{
    int a = -1, b = -1;
    char s[16], t[16];
    EXPECT_EQ(ZT_sscanf("12 x", "%d %d", &a, &b), 1);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, -1);
    // A failed conversion before any store is -1, even with input left.
    EXPECT_EQ(ZT_sscanf("abc", "%d", &a), -1);
    EXPECT_EQ(ZT_sscanf("", "%d", &a), -1);
    EXPECT_EQ(ZT_sscanf("x", "%%"), -1);
    EXPECT_EQ(ZT_sscanf("%5", "%%%d", &a), 1);
    EXPECT_EQ(a, 5);
    // A literal that does not match ends the scan without failing.
    EXPECT_EQ(ZT_sscanf("x", "y%d", &a), 0);
    EXPECT_EQ(ZT_sscanf("", "y"), 0);
    EXPECT_EQ(ZT_sscanf("7 8", "%*d %d", &a), 1);
    EXPECT_EQ(a, 8);
    EXPECT_EQ(ZT_sscanf("1 2", "%d %q %d", &a, &b), 1);  // unknown conversion fails
    EXPECT_EQ(ZT_sscanf("1", "%d%", &a), 1);               // so does a bare '%'
    // %s and %[ store, and count, an empty match.
    strcpy(s, "junk");
    EXPECT_EQ(ZT_sscanf("", "%s", s), 1);
    EXPECT_STREQ(s, "");
    strcpy(s, "junk");
    EXPECT_EQ(ZT_sscanf("   ", "%5s", s), 1);
    EXPECT_STREQ(s, "");
    strcpy(s, "junk");
    EXPECT_EQ(ZT_sscanf("xyz", "%[abc]", s), 1);
    EXPECT_STREQ(s, "");
    EXPECT_EQ(ZT_sscanf("abcdefgh", "%5s%s", s, t), 2);
    EXPECT_STREQ(s, "abcde");
    EXPECT_STREQ(t, "fgh");
}

struct IntCase {
    const char *input;
    const char *format;  // one int conversion, then %n
    int value;
    int consumed;
};

TEST(Sscanf, IntegerFields)
{
    const IntCase cases[] = {
        {"0x1A", "%i%n", 26, 4},
        {"017", "%i%n", 15, 3},
        {"08", "%i%n", 0, 1},     // the '8' is not octal and stays
        {"-0x1A", "%i%n", -26, 5},
        {"0x1", "%o%n", 0, 1},    // "x1" stays
        {"0x10", "%d%n", 0, 1},   // "x10" stays
        {"0x1f", "%x%n", 31, 4},
        {"1f", "%x%n", 31, 2},
        {"0Xg", "%x%n", 0, 2},    // the prefix is taken even without digits
        {"12345", "%3d%n", 123, 3},
        {"+-5", "%d%n", 0, 0},
        {"  -42", "%d%n", -42, 5},
        {"4294967295", "%u%n", -1, 10},
        {"99999999999", "%d%n", 1215752191, 11},       // a long cut to an int
        {"99999999999999999999", "%d%n", -1, 20},      // strtol saturates
        {"1234567890123456789012345678901234567890", "%d%n", -1, 31},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << " " << c.format);
        int value = 7, consumed = -1;
        int n = ZT_sscanf(c.input, c.format, &value, &consumed);
        if (c.consumed == 0) {
            EXPECT_EQ(n, -1);
            continue;
        }
        EXPECT_EQ(n, 1);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(consumed, c.consumed);
    }
}

TEST(Sscanf, SizesStoreTheirOwnWidth)
{
    long l = 0;
    EXPECT_EQ(ZT_sscanf("4294967296", "%ld", &l), 1);
    EXPECT_EQ(l, 4294967296L);
    short h[2] = {0, 0x5555};
    EXPECT_EQ(ZT_sscanf("-2", "%hd", &h[0]), 1);
    EXPECT_EQ(h[0], -2);
    EXPECT_EQ(h[1], 0x5555);
    ZTInt64 ll = 0;
    EXPECT_EQ(ZT_sscanf("-9223372036854775808", "%lld", &ll), 1);
    EXPECT_EQ(ll, INT64_MIN);
    // The 64-bit conversion wraps rather than saturates.
    EXPECT_EQ(ZT_sscanf("18446744073709551616", "%llu", &ll), 1);
    EXPECT_EQ(ll, 0);
    EXPECT_EQ(ZT_sscanf("0x7fffffffffffffff", "%lli", &ll), 1);
    EXPECT_EQ(ll, INT64_MAX);
    EXPECT_EQ(ZT_sscanf("0777", "%lli", &ll), 1);
    EXPECT_EQ(ll, 0777);
    void *p = nullptr;
    EXPECT_EQ(ZT_sscanf("ffffffffffff", "%p", &p), 1);
    EXPECT_EQ(p, reinterpret_cast<void *>(0xffffffffffffUL));
    int i = 3;
    EXPECT_EQ(ZT_sscanf("5", "%Ld", &i), -1);
    EXPECT_EQ(ZT_sscanf("5 6", "%*Ld %d", &i), 1);
    EXPECT_EQ(i, 6);

    // hh stores one byte, z, j and t a whole size_t, intmax_t, ptrdiff_t;
    // each also sizes %n.
    struct {
        signed char hh[2] = {0, 0x55};
        unsigned char uhh[2] = {0, 0x55};
        signed char count[2] = {0, 0x55};
    } bytes;
    size_t z = 0;
    intmax_t j = 0;
    ptrdiff_t t = 0;
    size_t zn = 0;
    EXPECT_EQ(ZT_sscanf("-7 255 18446744073709551615 -9223372036854775807 0x10", "%hhd %hhu%hhn %zu %jd%zn %ti",
                        &bytes.hh[0], &bytes.uhh[0], &bytes.count[0], &z, &j, &zn, &t),
              5);
    EXPECT_EQ(bytes.hh[0], -7);
    EXPECT_EQ(bytes.uhh[0], 255);
    EXPECT_EQ(bytes.count[0], 6);
    EXPECT_EQ(bytes.hh[1], 0x55);
    EXPECT_EQ(bytes.uhh[1], 0x55);
    EXPECT_EQ(bytes.count[1], 0x55);
    EXPECT_EQ(z, SIZE_MAX);
    EXPECT_EQ(j, -INTMAX_MAX);
    EXPECT_EQ(zn, 48u);
    EXPECT_EQ(t, 16);
}

TEST(Sscanf, CountConversion)
{
    int n = -1;
    EXPECT_EQ(ZT_sscanf("abcdef", "abc%n", &n), 0);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(ZT_sscanf("anything", "%n", &n), 0);
    EXPECT_EQ(n, 0);
    short h = -1;
    long l = -1;
    ZTInt64 ll = -1;
    int a = 0, b = 0;
    EXPECT_EQ(ZT_sscanf("12 34", "%d%hn %ln%lln%d", &a, &h, &l, &ll, &b), 2);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(l, 3);
    EXPECT_EQ(ll, 3);
    // %Ln stores nothing but uses up its pointer, so %d gets the next one.
    int skipped = -1;
    EXPECT_EQ(ZT_sscanf("12 34", "%d %Ln%d", &a, &skipped, &b), 2);
    EXPECT_EQ(skipped, -1);
    EXPECT_EQ(b, 34);
}

TEST(Sscanf, FloatingFields)
{
    double d = 0;
    char rest[8] = "";
    EXPECT_EQ(ZT_sscanf(".5", "%lf", &d), 1);
    EXPECT_EQ(d, 0.5);
    EXPECT_EQ(ZT_sscanf("1.5e3x", "%lf%s", &d, rest), 2);
    EXPECT_EQ(d, 1500);
    EXPECT_STREQ(rest, "x");
    EXPECT_EQ(ZT_sscanf("1ex", "%lf%s", &d, rest), 2);  // "1e" reads as 1
    EXPECT_EQ(d, 1);
    EXPECT_STREQ(rest, "x");
    EXPECT_EQ(ZT_sscanf(".", "%lf", &d), -1);
    EXPECT_EQ(ZT_sscanf("e5", "%lf", &d), -1);
    EXPECT_EQ(ZT_sscanf("inf", "%lf", &d), -1);
    EXPECT_EQ(ZT_sscanf("1234567890.1234567890123456789012345", "%lf", &d), 1);
    EXPECT_EQ(d, 1234567890.12345678901234567890);  // cut after 31 characters

    float f = 0;
    EXPECT_EQ(ZT_sscanf("2.5", "%f", &f), 1);
    EXPECT_EQ(f, 2.5f);
    // Just above the midpoint of 1 and the next float: through a double it
    // would land on the midpoint and round to even, down to 1.
    EXPECT_EQ(ZT_sscanf("1.00000005960464477539062500001", "%f", &f), 1);
    EXPECT_EQ(f, 1.00000011920928955078125f);

    unsigned char ext[sizeof(long double)];
    memset(ext, 0xAA, sizeof ext);
    EXPECT_EQ(ZT_sscanf("-0.75", "%Lf", reinterpret_cast<long double *>(ext)), 1);
    long double ld;
    memcpy(&ld, ext, sizeof ld);
    EXPECT_EQ(ld, -0.75L);
    // The bytes past the 80-bit value are padding: an optimised store leaves
    // them, but an instrumented one (ThreadSanitizer) may write them too.
#if !defined(__SANITIZE_THREAD__)
    for (size_t i = 10; i < sizeof ext; i++)
        EXPECT_EQ(ext[i], 0xAA) << "byte " << i;
#endif
}

TEST(Sscanf, CharactersAndSets)
{
    char buf[8];
    memset(buf, '#', sizeof buf);
    EXPECT_EQ(ZT_sscanf("ab", "%c", buf), 1);
    EXPECT_EQ(buf[0], 'a');
    EXPECT_EQ(buf[1], '#');
    EXPECT_EQ(ZT_sscanf("ab", "%3c", buf), -1);
    EXPECT_EQ(ZT_sscanf(" a", "%c", buf), 1);  // no white space is skipped
    EXPECT_EQ(buf[0], ' ');

    char key[8];
    int value = 0;
    EXPECT_EQ(ZT_sscanf("key,42", "%[^,],%d", key, &value), 2);
    EXPECT_STREQ(key, "key");
    EXPECT_EQ(value, 42);
    EXPECT_EQ(ZT_sscanf("]a]b", "%[]a]", buf), 1);
    EXPECT_STREQ(buf, "]a]");
    EXPECT_EQ(ZT_sscanf("]x", "%[^]]", buf), 1);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(ZT_sscanf("abc", "%[abc", buf), -1);
    EXPECT_EQ(ZT_sscanf("a-cb", "%[a-c]", buf), 1);  // '-' is a member, not a range
    EXPECT_STREQ(buf, "a-c");
    EXPECT_EQ(ZT_sscanf("aaaa", "%2[a]", buf), 1);
    EXPECT_STREQ(buf, "aa");

    // A byte 0xFF is an ordinary character, not the end of the input.
    EXPECT_EQ(ZT_sscanf("\xff\xffx y", "%s", buf), 1);
    EXPECT_STREQ(buf, "\xff\xffx");
    EXPECT_EQ(ZT_sscanf("\xff" "7", "\xff%d", &value), 1);
    EXPECT_EQ(value, 7);
}

// Inputs built from conversions and tokens on which the two scanners'
// rules agree; every stored byte and the result must be the same.
class ScanCaseMaker {
public:
    explicit ScanCaseMaker(uint64_t seed) : rng_(seed) {}

    void make(std::string *format, std::string *input)
    {
        format->clear();
        input->clear();
        int pieces = 1 + pick(6);
        for (int i = 0; i < pieces; i++) {
            if (i > 0) {
                static const char *const gaps[] = {" ", "\t", "  \n"};
                *format += " ";
                *input += gaps[pick(3)];
            }
            piece(format, input);
        }
        if (pick(4) == 0)
            *format += ";%d";  // a literal the input lacks, or a last failure
        if (pick(4) == 0)
            *input += ";x";
    }

private:
    int pick(int n) { return static_cast<int>(rng_() % static_cast<uint64_t>(n)); }
    long long wide() { return static_cast<long long>(rng_()); }

    std::string word(int maxLength, const char *alphabet)
    {
        std::string w;
        int n = 1 + pick(maxLength);
        for (int i = 0; i < n; i++)
            w += alphabet[pick(static_cast<int>(strlen(alphabet)))];
        return w;
    }

    void piece(std::string *f, std::string *in)
    {
        char buf[64];
        switch (pick(19)) {
        case 0:
            *f += pick(2) ? "%d" : "%*d";
            *in += std::to_string(static_cast<int>(wide()));
            break;
        case 1: {
            static const char *const forms[] = {"%d", "%#x", "%#o"};
            long long v = wide() % 100000;
            int form = pick(3);
            snprintf(buf, sizeof buf, forms[form], static_cast<int>(v < 0 && form ? -v : v));
            *f += "%i";
            *in += buf;
            break;
        }
        case 2:
            snprintf(buf, sizeof buf, "%o", static_cast<unsigned>(wide()));
            *f += "%o";
            *in += buf;
            break;
        case 3:
            *f += "%u";
            *in += std::to_string(static_cast<unsigned>(wide()));
            break;
        case 4:
            snprintf(buf, sizeof buf, pick(2) ? "%#x" : "%X", static_cast<unsigned>(wide()));
            *f += pick(2) ? "%x" : "%X";
            *in += buf;
            break;
        case 5:
            *f += "%hd";
            *in += std::to_string(static_cast<short>(wide()));
            break;
        case 6:
            *f += pick(2) ? "%ld" : "%lld";
            *in += std::to_string(wide());
            break;
        case 7:
            snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(wide()));
            *f += pick(2) ? "%llx" : "%lx";
            *in += buf;
            break;
        case 8: {
            int width = 1 + pick(6);
            snprintf(buf, sizeof buf, "%%%ds", width);
            *f += pick(2) ? buf : "%s";
            *in += word(width, "abcXYZ019_.!");
            break;
        }
        case 9:
            if (pick(2)) {
                *f += "%c";
                *in += word(1, "abc");
            } else {
                *f += "%3c";
                *in += word(1, "abc") + word(1, "xy ") + word(1, "pq");
            }
            break;
        case 10:
            *f += "%[abc]";
            *in += word(6, "abc");
            break;
        case 11:
            *f += "%[^,:],";
            *in += word(1, "ab") + (pick(2) ? word(5, "ab c") : "") + ",";
            break;
        case 12: {
            static const char *const forms[] = {"%.3f", "%.9e", "%g", "%.17g", "%.0f", "%.2E"};
            double v = static_cast<double>(wide()) / static_cast<double>(1ULL << pick(63));
            snprintf(buf, sizeof buf, forms[pick(6)], v);
            static const char *const convs[] = {"%f", "%e", "%g", "%E", "%G", "%lf", "%le", "%lg"};
            *f += convs[pick(8)];
            *in += buf;
            break;
        }
        case 13:
            *f += "%n";
            break;
        case 14:
            *f += ":";
            *in += ":";
            break;
        case 15:
            snprintf(buf, sizeof buf, "%p", reinterpret_cast<void *>((rng_() >> pick(64)) | 1));
            *f += "%p";
            *in += buf;
            break;
        case 16: {
            // Values past a char's range are cut as the C library cuts them.
            static const char *const forms[] = {"%hhd", "%hhu", "%hhx", "%hhi", "%hhn"};
            int form = pick(5);
            *f += forms[form];
            if (form == 2)
                snprintf(buf, sizeof buf, "%x", static_cast<unsigned>(wide() % 1000));
            else if (form < 4)
                snprintf(buf, sizeof buf, "%d", static_cast<int>(wide() % 1000));
            *in += form < 4 ? buf : "";
            break;
        }
        case 17: {
            static const char *const forms[] = {"%zu", "%zd", "%jd", "%ju", "%td", "%jx", "%zn", "%tn"};
            int form = pick(8);
            *f += forms[form];
            if (form == 5)
                snprintf(buf, sizeof buf, "%llx", static_cast<unsigned long long>(wide()));
            else if (form < 5)
                snprintf(buf, sizeof buf, "%lld", wide() >> pick(64));
            *in += form < 6 ? buf : "";
            break;
        }
        default: {
            int width = 1 + pick(9);
            snprintf(buf, sizeof buf, "%%%dd", width);
            *f += buf;
            *in += std::to_string(pick(1000000000)).substr(0, static_cast<size_t>(width));
            break;
        }
        }
    }

    std::mt19937_64 rng_;
};

TEST(Sscanf, MatchesCLibraryWhereTheRulesAgree)
{
    ScanCaseMaker maker(4242);
    struct Slots {
        alignas(16) unsigned char slot[8][32];
    };
    std::string format, input;
    for (int i = 0; i < 50000 / kCaseDivisor; i++) {
        maker.make(&format, &input);
        Slots ours, theirs;
        memset(&ours, 0x5A, sizeof ours);
        memset(&theirs, 0x5A, sizeof theirs);
        auto &o = ours.slot;
        auto &t = theirs.slot;
        int got = ZT_sscanf(input.c_str(), format.c_str(), o[0], o[1], o[2], o[3], o[4], o[5], o[6],
                            o[7]);
        int want = sscanf(input.c_str(), format.c_str(), t[0], t[1], t[2], t[3], t[4], t[5], t[6],
                          t[7]);
        // Where nothing was stored the results differ by rule: a failed
        // conversion is -1 here and 0 there, the input ending at a literal
        // is 0 here and -1 there. The stores must agree all the same.
        if (!(got == -1 && want == 0) && !(got == 0 && want == -1)) {
            ASSERT_EQ(got, want) << "format \"" << format << "\" input \"" << input << '"';
        }
        ASSERT_EQ(memcmp(&ours, &theirs, sizeof ours), 0)
            << "format \"" << format << "\" input \"" << input << '"';
    }
}

}  // namespace
