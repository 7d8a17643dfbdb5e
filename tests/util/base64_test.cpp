// Base64: the RFC 4648 vectors, random round trips and malformed input.
#include <gtest/gtest.h>
#include <string.h>
#include <zutl.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Runtime memory from the base64 functions, released with ZT_Free.
struct ZtFree {
    void operator()(char *p) const { ZT_Free(p); }
};
using ZtString = std::unique_ptr<char, ZtFree>;

// A heap copy of exactly the given bytes, with no terminator behind them,
// so that AddressSanitizer sees any read past srclen.
std::unique_ptr<char[]> exact(const std::string &s)
{
    std::unique_ptr<char[]> p(new char[s.size()]);
    memcpy(p.get(), s.data(), s.size());
    return p;
}

std::string encodeInto(const std::string &raw)
{
    // One guard byte behind the result, which must stay as it is.
    const size_t n = 4 * ((raw.size() + 2) / 3);
    std::vector<char> out(n + 1, '#');
    auto src = exact(raw);
    ZTUint32 len = static_cast<ZTUint32>(raw.size());
    // srclen 0 would mean a terminated string: the empty input gets one.
    const char *in = raw.empty() ? "" : src.get();
    EXPECT_EQ(ZL_Base64Encode(in, len, out.data()), out.data());
    EXPECT_EQ(out[n], '#');
    return std::string(out.data(), n);
}

const struct {
    const char *raw, *text;
} kRfc4648[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64, Rfc4648Vectors)
{
    for (const auto &v : kRfc4648) {
        SCOPED_TRACE(v.raw);
        // srclen 0: the terminated string given.
        ZtString enc(ZL_Base64Encode(v.raw, 0, nullptr));
        ASSERT_NE(enc, nullptr);
        EXPECT_STREQ(enc.get(), v.text);
        EXPECT_EQ(encodeInto(v.raw), v.text);

        ZtString dec(ZL_Base64Decode(v.text, 0, nullptr));
        ASSERT_NE(dec, nullptr);
        EXPECT_STREQ(dec.get(), v.raw);
    }
}

TEST(Base64, CallerBuffersGetExactlyTheResult)
{
    char out[8];
    memset(out, '#', sizeof out);
    EXPECT_EQ(ZL_Base64Encode("fo", 2, out), out);
    EXPECT_EQ(std::string(out, 5), "Zm8=#");  // no terminator

    memset(out, '#', sizeof out);
    EXPECT_EQ(ZL_Base64Decode("Zm9vYg==", 8, out), out);
    EXPECT_EQ(std::string(out, 5), "foob#");
}

TEST(Base64, RandomRoundTrips)
{
    std::mt19937 rng(20240611);
    for (int round = 0; round < 300; round++) {
        std::string raw(rng() % 200 + 1, '\0');
        for (char &c : raw)
            c = static_cast<char>(rng());  // zero bytes included
        const ZTUint32 len = static_cast<ZTUint32>(raw.size());
        auto src = exact(raw);
        ZtString enc(ZL_Base64Encode(src.get(), len, nullptr));
        ASSERT_NE(enc, nullptr);
        const std::string text(enc.get());
        ASSERT_EQ(text.size(), 4 * ((raw.size() + 2) / 3));
        EXPECT_EQ(encodeInto(raw), text);

        // Decode both the padded text and the text without its padding.
        for (std::string t : {text, text.substr(0, text.find('='))}) {
            auto in = exact(t);
            ZtString dec(ZL_Base64Decode(in.get(), static_cast<ZTUint32>(t.size()), nullptr));
            ASSERT_NE(dec, nullptr) << t;
            EXPECT_EQ(std::string(dec.get(), raw.size()), raw);
            EXPECT_EQ(dec.get()[raw.size()], '\0');
        }
    }
}

TEST(Base64, DecodingRulesAndMalformedInput)
{
    struct Case {
        std::string text;
        bool ok;
        std::string raw;
    };
    const Case cases[] = {
        {"Zg", true, "f"},     // two characters, one byte
        {"Zm8", true, "fo"},   // three characters, two bytes
        {"Zh==", true, "f"},   // bits that reach no byte are ignored
        {"////", true, "\xff\xff\xff"},
        {"+/+/", true, "\xfb\xff\xbf"},
        {"Zg=", false, ""},    // '=' counts only when the length is a multiple of 4
        {"Zg===", false, ""},
        {"Z===", false, ""},   // one character left after the padding
        {"Z", false, ""},
        {"Zm9vY", false, ""},
        {"Zm=v", false, ""},   // '=' inside the text
        {"=Zm9", false, ""},
        {"Zm9v\nYg==", false, ""},
        {"Zm9v Yg==", false, ""},
        {"Zm9\x80", false, ""},
        {"Zm9-", false, ""},   // the URL-safe alphabet is not accepted
        {std::string("Zm\0v", 4), false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        auto in = exact(c.text);
        const ZTUint32 len = static_cast<ZTUint32>(c.text.size());
        ZtString dec(ZL_Base64Decode(in.get(), len, nullptr));
        EXPECT_EQ(dec != nullptr, c.ok);
        if (dec) {
            EXPECT_EQ(std::string(dec.get()), c.raw);
        }

        // Into a caller's buffer of exactly the decoded size.
        size_t n = len;
        if (n && n % 4 == 0 && c.text[n - 1] == '=')
            n -= c.text[n - 2] == '=' ? 2 : 1;
        std::unique_ptr<char[]> out(new char[n * 3 / 4 + 1]);
        char *r = ZL_Base64Decode(in.get(), len, out.get());
        EXPECT_EQ(r != nullptr, c.ok);
        if (r) {
            EXPECT_EQ(std::string(out.get(), n * 3 / 4), c.raw);
        }
    }

    // Empty text decodes to an empty, terminated buffer.
    ZtString empty(ZL_Base64Decode("", 0, nullptr));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty.get()[0], '\0');
    ZtString none(ZL_Base64Decode(nullptr, 0, nullptr));
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none.get()[0], '\0');
}

TEST(Base64, ImpossibleSizesFailInsteadOfWrapping)
{
    // 4 * ((2^32 - 1 + 2) / 3) does not fit 32 bits; the size must not wrap
    // round to a small buffer. src is never read when no buffer is made.
    static const char one = 'x';
    EXPECT_EQ(ZL_Base64Encode(&one, UINT32_MAX, nullptr), nullptr);
    EXPECT_EQ(ZL_Base64Encode(&one, UINT32_MAX - 1, nullptr), nullptr);
}

}  // namespace
