// Fuzzes the formatter with arbitrary format strings. Arguments come from a
// ZTSafeArgs, so every conversion reads a valid value of the type it asks
// for (strings are real strings or null, %n stores into owned slots) and any
// fault found is the engine's own. The input is split at its first NUL: the
// format, then bytes that pick the argument values.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "format/print_internal.h"

namespace {

// Stops the callback sink after a few kilobytes, so that huge widths end
// quickly instead of handing over billions of pad bytes.
struct Budget {
    ZTUint32 left;
    ZTUint32 seen;
};

ZTIntn take(void *arg, const char *s, ZTUint32 len)
{
    Budget *b = static_cast<Budget *>(arg);
    // Touch every byte handed over, so a bad pointer shows up here.
    for (ZTUint32 i = 0; i < len; i++)
        b->seen += static_cast<unsigned char>(s[i]);
    if (len > b->left)
        return -1;
    b->left -= len;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t *nul = static_cast<const uint8_t *>(memchr(data, 0, size));
    size_t fmtLen = nul ? static_cast<size_t>(nul - data) : size;
    // An exact-size heap copy: a read past the format's NUL is caught.
    std::string fmt(reinterpret_cast<const char *>(data), fmtLen);
    const uint8_t *pick = nul ? nul + 1 : data + size;
    size_t npick = static_cast<size_t>(data + size - pick);

    static const ZTUint32 sizes[] = {1, 2, 7, 64, 300};
    for (ZTUint32 outlen : sizes) {
        // Exactly outlen bytes, so a write past the end is caught.
        char *out = new char[outlen];
        ZTSafeArgs args(pick, npick);
        ZTUint32 n = _ZT_SafeSnprintf(out, outlen, fmt.c_str(), args);
        if (n >= outlen || out[n] != '\0')
            __builtin_trap();
        delete[] out;
    }

    ZTSafeArgs args(pick, npick);
    Budget budget = {4096, 0};
    _ZT_SafeSxprintf(take, &budget, fmt.c_str(), args);

    // The growing sink, when no field can ask for a huge allocation.
    if (fmtLen < 256 && fmt.find_first_of("123456789*") == std::string::npos) {
        ZTSafeArgs more(pick, npick);
        char *s = _ZT_SafeSmprintf(fmt.c_str(), more);
        ZT_smprintf_free(s);
    }
    return 0;
}
