// String functions: against the C library and std::string_view where the
// meanings agree, and on their own null, bound and folding rules.
#include <gtest/gtest.h>
#include <string.h>
#include <strings.h>
#include <zutl.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

int sign(long v) { return (v > 0) - (v < 0); }

// Offset of p in s, or -1 for null, so that failures print readably.
long at(const char *s, const char *p) { return p ? p - s : -1; }

long npos(size_t pos) { return pos == std::string_view::npos ? -1 : static_cast<long>(pos); }

std::string upper(std::string_view s)
{
    std::string u(s);
    for (char &c : u)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return u;
}

const std::vector<std::string> kWords = {
    "", "a", "b", "ab", "abc", "abd", "abcd", "ABC", "aBc", "Abd", "zz", "z1", "19", "\x80", "a\xff",
    "a\x80z", "\xe9t\xe9",
};

TEST(String, ComparisonsAgreeWithTheCLibrary)
{
    for (const auto &a : kWords) {
        for (const auto &b : kWords) {
            SCOPED_TRACE("a='" + a + "' b='" + b + "'");
            EXPECT_EQ(sign(ZL_strcmp(a.c_str(), b.c_str())), sign(strcmp(a.c_str(), b.c_str())));
            for (ZTUint32 n = 0; n <= 4; n++)
                EXPECT_EQ(sign(ZL_strncmp(a.c_str(), b.c_str(), n)),
                          sign(strncmp(a.c_str(), b.c_str(), n)));
            // Upper- and lower-case folding order letters and digits alike;
            // they part only on the bytes between Z and a (below).
            EXPECT_EQ(sign(ZL_strcasecmp(a.c_str(), b.c_str())),
                      sign(upper(a).compare(upper(b))));
            for (ZTUint32 n = 0; n <= 4; n++)
                EXPECT_EQ(sign(ZL_strncasecmp(a.c_str(), b.c_str(), n)),
                          sign(upper(a).substr(0, n).compare(upper(b).substr(0, n))));
        }
    }
}

TEST(String, ComparisonResultsAndNullOrder)
{
    struct Case {
        const char *a, *b;
        ZTUint32 max;
        int cmp, ncmp, casecmp, ncasecmp;
    };
    const Case cases[] = {
        // The difference of the first differing bytes, as unsigned values.
        {"abc", "abd", 3, -1, -1, -1, -1},
        {"a\x80", "a", 2, 0x80, 0x80, 0x80, 0x80},
        {"abc", "ABD", 2, 32, 32, -1, 0},
        // Upper-case folding: a (65 once folded) sorts before [ (91).
        {"a", "[", 1, 'a' - '[', 'a' - '[', 'A' - '[', 'A' - '['},
        {"same", "same", 10, 0, 0, 0, 0},
        {"abc", "abx", 0, 'c' - 'x', 0, 'C' - 'X', 0},
        // A null string sorts before every string, the empty one included.
        {nullptr, nullptr, 5, 0, 0, 0, 0},
        {nullptr, "", 5, -1, -1, -1, -1},
        {"", nullptr, 5, 1, 1, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("a=") + (c.a ? c.a : "(null)") + " b=" + (c.b ? c.b : "(null)"));
        if (c.a && c.b) {
            EXPECT_EQ(ZL_strcmp(c.a, c.b), c.cmp);
            EXPECT_EQ(ZL_strncmp(c.a, c.b, c.max), c.ncmp);
            EXPECT_EQ(ZL_strcasecmp(c.a, c.b), c.casecmp);
            EXPECT_EQ(ZL_strncasecmp(c.a, c.b, c.max), c.ncasecmp);
        } else {
            EXPECT_EQ(sign(ZL_strcmp(c.a, c.b)), c.cmp);
            EXPECT_EQ(sign(ZL_strncmp(c.a, c.b, c.max)), c.ncmp);
            EXPECT_EQ(sign(ZL_strcasecmp(c.a, c.b)), c.casecmp);
            EXPECT_EQ(sign(ZL_strncasecmp(c.a, c.b, c.max)), c.ncasecmp);
        }
    }
    // Bounded comparison stops at max even when the bytes behind differ and
    // the strings are not terminated there.
    const char x[3] = {'a', 'b', 'X'}, y[3] = {'a', 'b', 'Y'};
    EXPECT_EQ(ZL_strncmp(x, y, 2), 0);
    EXPECT_EQ(ZL_strncasecmp(x, y, 2), 0);
}

// Long strings, differing or ending around every length the comparison
// works in, each in a heap block of exactly its size so that a read behind a
// terminator or past max is caught under AddressSanitizer.
TEST(String, LongComparisonsReadNothingBehindTheEnd)
{
    auto heap = [](const std::string &s) {
        std::unique_ptr<char[]> p(new char[s.size() + 1]);
        memcpy(p.get(), s.c_str(), s.size() + 1);
        return p;
    };
    auto reference = [](const char *a, const char *b, size_t max) {
        for (size_t i = 0; i < max; i++) {
            int d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
            if (d || !a[i])
                return d;
        }
        return 0;
    };
    std::string base;
    for (int i = 0; base.size() < 600; i++)
        base += static_cast<char>('a' + i % 26);
    const size_t points[] = {0, 1, 7, 8, 9, 31, 32, 33, 95, 96, 97, 223, 224, 225, 479, 480, 481, 599};
    for (size_t len : points) {
        const std::string a = base.substr(0, len);
        for (size_t at : points) {
            std::vector<std::string> others = {base.substr(0, at)};  // ends at 'at'
            if (at < len) {
                std::string d = a;
                d[at] = '\xf0';  // differs at 'at', sorting after
                others.push_back(d);
            }
            for (const auto &o : others) {
                auto pa = heap(a), pb = heap(o);
                SCOPED_TRACE("len=" + std::to_string(len) + " other=" + std::to_string(o.size()) +
                             " at=" + std::to_string(at));
                EXPECT_EQ(ZL_strcmp(pa.get(), pb.get()), reference(pa.get(), pb.get(), SIZE_MAX));
                EXPECT_EQ(ZL_strcmp(pb.get(), pa.get()), reference(pb.get(), pa.get(), SIZE_MAX));
                for (ZTUint32 max : {0u, 8u, 33u, 96u, 500u, 1000u}) {
                    EXPECT_EQ(ZL_strncmp(pa.get(), pb.get(), max), reference(pa.get(), pb.get(), max));
                    EXPECT_EQ(ZL_strncasecmp(pa.get(), pb.get(), max) == 0,
                              strncasecmp(pa.get(), pb.get(), max) == 0);
                }
            }
        }
    }
}

// Every bounded and reverse search against string_view on the same prefix.
TEST(String, SearchesAgreeWithStringView)
{
    const std::vector<std::string> hay = {"abcdef", "abab", "aaaa", "xAbAbx", "ab\xe9\xe9z", "q"};
    const std::vector<std::string> needles = {"ab", "a", "cd", "aa", "AB", "\xe9z", "abcdefg", "x"};
    for (const auto &h : hay) {
        const char *s = h.c_str();
        for (ZTUint32 max = 0; max <= h.size() + 2; max++) {
            std::string_view pre(s, std::min<size_t>(max, h.size()));
            const std::string upre = upper(pre);
            for (const auto &n : needles) {
                SCOPED_TRACE("big='" + h + "' little='" + n + "' max=" + std::to_string(max));
                const char *l = n.c_str();
                std::string_view full(h);
                EXPECT_EQ(at(s, ZL_strstr(s, l)), npos(full.find(n)));
                EXPECT_EQ(at(s, ZL_strrstr(s, l)), npos(full.rfind(n)));
                EXPECT_EQ(at(s, ZL_strnstr(s, l, max)), npos(pre.find(n)));
                EXPECT_EQ(at(s, ZL_strnrstr(s, l, max)), npos(pre.rfind(n)));
                EXPECT_EQ(at(s, ZL_strcasestr(s, l)), npos(std::string_view(upper(h)).find(upper(n))));
                EXPECT_EQ(at(s, ZL_strcaserstr(s, l)), npos(std::string_view(upper(h)).rfind(upper(n))));
                EXPECT_EQ(at(s, ZL_strncasestr(s, l, max)), npos(std::string_view(upre).find(upper(n))));
                EXPECT_EQ(at(s, ZL_strncaserstr(s, l, max)), npos(std::string_view(upre).rfind(upper(n))));
                EXPECT_EQ(at(s, ZL_strpbrk(s, l)), npos(full.find_first_of(n)));
                EXPECT_EQ(at(s, ZL_strprbrk(s, l)), npos(full.find_last_of(n)));
                EXPECT_EQ(at(s, ZL_strnpbrk(s, l, max)), npos(pre.find_first_of(n)));
                EXPECT_EQ(at(s, ZL_strnprbrk(s, l, max)), npos(pre.find_last_of(n)));
            }
            for (char c : {'a', 'b', 'x', 'z', '\xe9'}) {
                SCOPED_TRACE("big='" + h + "' c='" + c + "' max=" + std::to_string(max));
                EXPECT_EQ(at(s, ZL_strchr(s, c)), at(s, strchr(s, c)));
                EXPECT_EQ(at(s, ZL_strrchr(s, c)), at(s, strrchr(s, c)));
                EXPECT_EQ(at(s, ZL_strnchr(s, c, max)), npos(pre.find(c)));
                EXPECT_EQ(at(s, ZL_strnrchr(s, c, max)), npos(pre.rfind(c)));
            }
        }
    }
}

TEST(String, SearchEdgeCases)
{
    const char *abc = "abc";
    // The terminator is found by c zero, by the bounded forms only within max.
    EXPECT_EQ(ZL_strchr(abc, 0), abc + 3);
    EXPECT_EQ(ZL_strrchr(abc, 0), abc + 3);
    EXPECT_EQ(ZL_strnchr(abc, 0, 3), nullptr);
    EXPECT_EQ(ZL_strnchr(abc, 0, 4), abc + 3);
    EXPECT_EQ(ZL_strnrchr(abc, 0, 3), nullptr);
    EXPECT_EQ(ZL_strnrchr(abc, 0, 4), abc + 3);

    const char *def = "abcdef";
    EXPECT_EQ(ZL_strnstr(def, "cd", 3), nullptr);
    EXPECT_EQ(ZL_strnstr(def, "cd", 4), def + 2);
    const char *abab = "abab";
    EXPECT_EQ(ZL_strrstr(abab, "ab"), abab + 2);

    // An empty needle or haystack matches nothing; so does an empty list.
    using Search = char *(*)(const char *, const char *);
    using BoundedSearch = char *(*)(const char *, const char *, ZTUint32);
    for (Search f : {ZL_strstr, ZL_strrstr, ZL_strcasestr, ZL_strcaserstr}) {
        EXPECT_EQ(f(def, ""), nullptr);
        EXPECT_EQ(f("", "a"), nullptr);
        EXPECT_EQ(f(nullptr, "a"), nullptr);
        EXPECT_EQ(f(def, nullptr), nullptr);
    }
    for (BoundedSearch f : {ZL_strnstr, ZL_strnrstr, ZL_strncasestr, ZL_strncaserstr}) {
        EXPECT_EQ(f(def, "", 6), nullptr);
        EXPECT_EQ(f(nullptr, "a", 6), nullptr);
        EXPECT_EQ(f(def, nullptr, 6), nullptr);
    }
    for (Search f : {ZL_strpbrk, ZL_strprbrk}) {
        EXPECT_EQ(f(def, ""), nullptr);
        EXPECT_EQ(f(nullptr, "a"), nullptr);
        EXPECT_EQ(f(def, nullptr), nullptr);
    }
    for (BoundedSearch f : {ZL_strnpbrk, ZL_strnprbrk}) {
        EXPECT_EQ(f(nullptr, "a", 6), nullptr);
        EXPECT_EQ(f(def, nullptr, 6), nullptr);
    }
    EXPECT_EQ(ZL_strchr(nullptr, 'a'), nullptr);
    EXPECT_EQ(ZL_strrchr(nullptr, 0), nullptr);
    EXPECT_EQ(ZL_strnchr(nullptr, 'a', 3), nullptr);
    EXPECT_EQ(ZL_strnrchr(nullptr, 0, 3), nullptr);

    // Bounded searches read no further than max bytes: none of these
    // buffers is terminated (run under AddressSanitizer to see it).
    const char raw[4] = {'w', 'x', 'y', 'z'};
    EXPECT_EQ(ZL_strnlen(raw, 4), 4u);
    EXPECT_EQ(ZL_strnchr(raw, 'z', 4), raw + 3);
    EXPECT_EQ(ZL_strnrchr(raw, 'w', 4), raw);
    EXPECT_EQ(ZL_strnpbrk(raw, "zy", 4), raw + 2);
    EXPECT_EQ(ZL_strnprbrk(raw, "wx", 4), raw + 1);
    EXPECT_EQ(ZL_strncasestr(raw, "YZ", 4), raw + 2);
    EXPECT_EQ(ZL_strnrstr(raw, "wx", 4), raw);
}

// A buffer whose untouched bytes stay '#', to see exactly what was written.
struct Buf {
    char b[16];
    explicit Buf(const char *init = "")
    {
        memset(b, '#', sizeof b);
        memcpy(b, init, strlen(init) + 1);
    }
    std::string bytes(size_t n) const { return std::string(b, n); }
};

TEST(String, CopyAndConcatenateBounds)
{
    using namespace std::string_literals;
    {
        Buf d;
        EXPECT_EQ(ZL_strncpy(d.b, "abc", 2), d.b);
        EXPECT_EQ(d.bytes(4), "ab##");  // no terminator
    }
    {
        Buf d;
        ZL_strncpy(d.b, "abc", 5);
        EXPECT_EQ(d.bytes(6), "abc\0##"s);  // one terminator, no padding
    }
    {
        Buf d;
        ZL_strncpy(d.b, "abc", 0);
        EXPECT_EQ(d.bytes(2), "\0#"s);
    }
    {
        Buf d("zz");
        EXPECT_EQ(ZL_strncpyz(d.b, "abc", 1), d.b);
        EXPECT_EQ(d.bytes(3), "\0z\0"s);
        EXPECT_EQ(ZL_strncpyz(d.b, "abc", 0), nullptr);
        EXPECT_EQ(d.bytes(1), "\0"s);
        ZL_strncpyz(d.b, "abcdef", 4);
        EXPECT_EQ(d.bytes(5), "abc\0#"s);
        ZL_strncpyz(d.b, "ab", 10);
        EXPECT_EQ(d.bytes(4), "ab\0\0"s);
    }
    {
        Buf d("abcde");
        EXPECT_EQ(ZL_strcatn(d.b, 8, "xyz"), d.b);
        EXPECT_EQ(d.bytes(9), "abcdexy\0#"s);
        Buf full("abcdefgh");
        ZL_strcatn(full.b, 8, "xyz");
        EXPECT_EQ(full.bytes(10), "abcdefgh\0#"s);
        // dest is not read beyond its size when it holds no terminator there.
        char tight[4] = {'a', 'b', 'c', 'd'};
        EXPECT_EQ(ZL_strcatn(tight, 4, "x"), tight);
        EXPECT_EQ(std::string(tight, 4), "abcd");
    }
    {
        Buf d("ab");
        EXPECT_EQ(ZL_strncat(d.b, "xyz", 2), d.b);
        EXPECT_EQ(d.bytes(5), "abxy#");  // terminated only when src is shorter
        Buf e("ab");
        ZL_strncat(e.b, "xyz", 4);
        EXPECT_EQ(e.bytes(7), "abxyz\0#"s);
        ZL_strcat(e.b, "12");
        EXPECT_EQ(e.bytes(8), "abxyz12\0"s);
    }
    {
        Buf d;
        EXPECT_EQ(ZL_strcpy(d.b, "hello"), d.b);
        EXPECT_EQ(d.bytes(7), "hello\0#"s);
    }
}

TEST(String, NullArguments)
{
    Buf d("keep");
    EXPECT_EQ(ZL_strlen(nullptr), 0u);
    EXPECT_EQ(ZL_strnlen(nullptr, 9), 0u);
    EXPECT_EQ(ZL_strcpy(nullptr, "a"), nullptr);
    EXPECT_EQ(ZL_strcpy(d.b, nullptr), nullptr);
    EXPECT_EQ(ZL_strncpy(nullptr, "a", 3), nullptr);
    EXPECT_EQ(ZL_strncpy(d.b, nullptr, 3), nullptr);
    EXPECT_EQ(ZL_strncpyz(nullptr, "a", 3), nullptr);
    EXPECT_EQ(ZL_strncpyz(d.b, nullptr, 3), nullptr);
    EXPECT_EQ(ZL_strcat(nullptr, "a"), nullptr);
    EXPECT_EQ(ZL_strcat(d.b, nullptr), d.b);
    EXPECT_EQ(ZL_strncat(nullptr, "a", 3), nullptr);
    EXPECT_EQ(ZL_strncat(d.b, nullptr, 3), d.b);
    EXPECT_EQ(ZL_strncat(d.b, "a", 0), d.b);
    EXPECT_EQ(ZL_strcatn(nullptr, 9, "a"), nullptr);
    EXPECT_EQ(ZL_strcatn(d.b, 9, nullptr), d.b);
    EXPECT_EQ(d.bytes(6), std::string("keep\0#", 6));
    ZL_strfree(nullptr);
}

TEST(String, DuplicatesComeFromTheCHeap)
{
    struct Case {
        const char *s;
        ZTUint32 max;
        const char *dup, *ndup;
    };
    const Case cases[] = {
        {nullptr, 3, "", ""},
        {"", 3, "", ""},
        {"abcdef", 3, "abcdef", "abc"},
        {"ab", 0, "ab", ""},
        {"ab", 9, "ab", "ab"},
    };
    for (const auto &c : cases) {
        char *d = ZL_strdup(c.s);
        char *n = ZL_strndup(c.s, c.max);
        ASSERT_NE(d, nullptr);
        ASSERT_NE(n, nullptr);
        EXPECT_STREQ(d, c.dup);
        EXPECT_STREQ(n, c.ndup);
        EXPECT_NE(d, c.s);
        // Released with the C library's free (AddressSanitizer checks the
        // pairing).
        ZL_strfree(d);
        ZL_strfree(n);
    }
    // strndup reads at most max bytes of an unterminated source.
    const char raw[3] = {'x', 'y', 'z'};
    char *n = ZL_strndup(raw, 3);
    EXPECT_STREQ(n, "xyz");
    ZL_strfree(n);
}

}  // namespace
