// Fuzzes the scanner of ZOTA_LOG_MODULES with arbitrary values: it must stop
// at the value's NUL, hand over names of 1 to 64 letters and digits, and
// never loop forever.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "core/log_internal.h"

namespace {

bool isNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

void check(void *arg, const char *name, int)
{
    size_t n = strlen(name);
    if (n == 0 || n > ZT_LOG_MAX_NAME)
        __builtin_trap();
    for (size_t i = 0; i < n; i++) {
        if (!isNameChar(name[i]))
            __builtin_trap();
    }
    ++*static_cast<int *>(arg);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact-size heap copy: a read past the value's NUL is caught.
    std::string value(reinterpret_cast<const char *>(data), size);
    int seen = 0;
    int items = _ZT_ScanLogModules(value.c_str(), check, &seen);
    // Every item is at least one character, and one item ends each comma.
    if (items != seen || static_cast<size_t>(items) > size / 2 + 1)
        __builtin_trap();
    return 0;
}
