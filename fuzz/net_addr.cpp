// ZT_StringToNetAddr on arbitrary text. Besides memory and undefined-
// behaviour faults, it checks that a parsed address round-trips (its dotted
// text, made by ZT_NetAddrToString, parses back to the same address) and
// that a refused text leaves an error set.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <zota.h>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        fprintf(stderr, "invariant broken: %s\n", what);
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    ZTNetAddr addr;
    memset(&addr, 0xA5, sizeof addr);
    ZT_SetError(0, 0);
    if (ZT_StringToNetAddr(text.c_str(), &addr) != ZT_SUCCESS) {
        check(ZT_GetError() == ZT_INVALID_ARGUMENT_ERROR, "a refused text set no error");
        return 0;
    }
    check(addr.inet.family == ZT_AF_INET && addr.inet.port == 0, "family or port not set");
    check(ZT_NetAddrSize(&addr) == static_cast<ZTIntn>(sizeof addr.inet), "size");

    char buf[16];
    check(ZT_NetAddrToString(&addr, buf, sizeof buf) == ZT_SUCCESS, "formatting failed");
    check(strlen(buf) >= 7 && strlen(buf) <= 15, "dotted text has a wrong length");
    ZTNetAddr back;
    check(ZT_StringToNetAddr(buf, &back) == ZT_SUCCESS, "dotted text unreadable");
    check(back.inet.ip == addr.inet.ip, "dotted text reads back differently");
    return 0;
}
