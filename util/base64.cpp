// Base64 with the standard alphabet and '=' padding.
#include <stdint.h>

#include <zutl.h>

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kPad = '=';

// The value of one base64 character, or -1 for a byte outside the alphabet
// ('=' included: the decoder removes legitimate padding before it looks at
// the characters).
constexpr int valueOf(unsigned char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// valueOf for every byte, worked out at compile time so that decoding costs
// one load per character.
constexpr std::array<int8_t, 256> kValues = [] {
    std::array<int8_t, 256> t{};
    for (unsigned i = 0; i < t.size(); i++)
        t[i] = static_cast<int8_t>(valueOf(static_cast<unsigned char>(i)));
    return t;
}();

// The largest size ZT_Malloc can be asked for.
constexpr uint64_t kMaxAlloc = UINT32_MAX;

inline char *allocate(uint64_t size)
{
    // Sizes are computed in 64 bits, so a huge srclen cannot wrap round to a
    // small buffer that the loop would then overrun.
    if (size > kMaxAlloc)
        return nullptr;
    return static_cast<char *>(ZT_Malloc(static_cast<ZTUint32>(size)));
}

// Decodes len characters (padding already removed) into out, which holds
// len * 3 / 4 bytes. False at the first character outside the alphabet or
// when a lone character is left over.
bool decodeInto(const unsigned char *in, size_t len, unsigned char *out)
{
    size_t i = 0;
    for (; len - i > 3; i += 4) {
        int c0 = kValues[in[i]], c1 = kValues[in[i + 1]];
        int c2 = kValues[in[i + 2]], c3 = kValues[in[i + 3]];
        if ((c0 | c1 | c2 | c3) < 0)
            return false;
        uint32_t v = uint32_t(c0) << 18 | uint32_t(c1) << 12 | uint32_t(c2) << 6 | uint32_t(c3);
        *out++ = static_cast<unsigned char>(v >> 16);
        *out++ = static_cast<unsigned char>(v >> 8);
        *out++ = static_cast<unsigned char>(v);
    }
    // The tail: two characters carry one byte, three carry two. Bits of the
    // last character that reach no output byte are ignored.
    switch (len - i) {
    case 0:
        return true;
    case 2: {
        int c0 = kValues[in[i]], c1 = kValues[in[i + 1]];
        if ((c0 | c1) < 0)
            return false;
        *out = static_cast<unsigned char>(c0 << 2 | c1 >> 4);
        return true;
    }
    case 3: {
        int c0 = kValues[in[i]], c1 = kValues[in[i + 1]], c2 = kValues[in[i + 2]];
        if ((c0 | c1 | c2) < 0)
            return false;
        uint32_t v = uint32_t(c0) << 10 | uint32_t(c1) << 4 | uint32_t(c2) >> 2;
        out[0] = static_cast<unsigned char>(v >> 8);
        out[1] = static_cast<unsigned char>(v);
        return true;
    }
    default:  // one character cannot carry a byte
        return false;
    }
}

}  // namespace

char *ZL_Base64Encode(const char *src, ZTUint32 srclen, char *dest)
{
    if (srclen == 0)
        srclen = ZL_strlen(src);
    const uint64_t outlen = 4 * ((uint64_t{srclen} + 2) / 3);
    if (!dest) {
        dest = allocate(outlen + 1);
        if (!dest)
            return nullptr;
        dest[outlen] = '\0';
    }

    const auto *in = reinterpret_cast<const unsigned char *>(src);
    char *out = dest;
    size_t i = 0;
    for (; srclen - i >= 3; i += 3) {
        uint32_t v = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
        *out++ = kAlphabet[v >> 18];
        *out++ = kAlphabet[(v >> 12) & 63];
        *out++ = kAlphabet[(v >> 6) & 63];
        *out++ = kAlphabet[v & 63];
    }
    switch (srclen - i) {
    case 1:
        *out++ = kAlphabet[in[i] >> 2];
        *out++ = kAlphabet[(in[i] & 3) << 4];
        *out++ = kPad;
        *out++ = kPad;
        break;
    case 2:
        *out++ = kAlphabet[in[i] >> 2];
        *out++ = kAlphabet[((in[i] & 3) << 4) | (in[i + 1] >> 4)];
        *out++ = kAlphabet[(in[i + 1] & 15) << 2];
        *out++ = kPad;
        break;
    default:
        break;
    }
    return dest;
}

char *ZL_Base64Decode(const char *src, ZTUint32 srclen, char *dest)
{
    if (srclen == 0)
        srclen = ZL_strlen(src);
    // Padding is recognised only at the end of text whose length is a
    // multiple of 4; anywhere else '=' is an invalid character.
    if (srclen != 0 && srclen % 4 == 0 && src[srclen - 1] == kPad) {
        srclen--;
        if (src[srclen - 1] == kPad)
            srclen--;
    }

    const uint64_t outlen = uint64_t{srclen} * 3 / 4;
    char *own = nullptr;
    if (!dest) {
        own = dest = allocate(outlen + 1);
        if (!dest)
            return nullptr;
        dest[outlen] = '\0';
    }

    if (!decodeInto(reinterpret_cast<const unsigned char *>(src), srclen,
                    reinterpret_cast<unsigned char *>(dest))) {
        ZT_Free(own);
        return nullptr;
    }
    return dest;
}
