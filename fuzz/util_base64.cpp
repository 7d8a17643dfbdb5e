// Fuzzes base64 decoding: any input must be accepted or rejected without
// reading or writing out of bounds, the caller-buffer and allocating forms
// must agree, and whatever decodes must survive encoding and decoding again.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <zutl.h>

#include <memory>

namespace {

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "util_base64: %s\n", what);
    abort();
}

// Length of the decoded result for srclen characters, as the decoder counts
// it: trailing padding removed only from a length that is a multiple of 4.
size_t decodedLength(const char *s, size_t n)
{
    if (n && n % 4 == 0 && s[n - 1] == '=')
        n -= s[n - 2] == '=' ? 2 : 1;
    return n * 3 / 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 1 << 16)
        return 0;
    // An exact copy with no terminator behind it: srclen is the only bound.
    std::unique_ptr<char[]> src(new char[size]);
    memcpy(src.get(), data, size);
    const ZTUint32 len = static_cast<ZTUint32>(size);

    char *own = ZL_Base64Decode(src.get(), len, nullptr);
    const size_t n = decodedLength(src.get(), size);
    std::unique_ptr<char[]> mine(new char[n ? n : 1]);
    char *into = ZL_Base64Decode(src.get(), len, mine.get());
    if ((own != nullptr) != (into != nullptr))
        fail("allocating and caller-buffer decoding disagree");
    if (!own)
        return 0;
    if (own[n] != '\0' || memcmp(own, mine.get(), n) != 0)
        fail("decoded results differ");

    // Re-encoding gives canonical text that decodes to the same bytes.
    std::unique_ptr<char[]> raw(new char[n ? n : 1]);
    memcpy(raw.get(), own, n);
    ZT_Free(own);
    if (n == 0)
        return 0;
    char *text = ZL_Base64Encode(raw.get(), static_cast<ZTUint32>(n), nullptr);
    if (!text)
        fail("encoding failed");
    const size_t tlen = strlen(text);
    if (tlen != 4 * ((n + 2) / 3))
        fail("encoded length");
    char *again = ZL_Base64Decode(text, static_cast<ZTUint32>(tlen), nullptr);
    if (!again || decodedLength(text, tlen) != n || memcmp(again, raw.get(), n) != 0)
        fail("round trip");
    ZT_Free(again);
    ZT_Free(text);
    return 0;
}
