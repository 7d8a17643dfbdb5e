// Network addresses: building and printing records, byte order.
#include <string.h>
#include <sys/socket.h>

#include "core/runtime.h"
#include "platform/io.h"

// Addresses are built in network order by hand, so the host's order is
// fixed here once.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the byte-order calls assume a little-endian host");
// Code here and in the host lookups uses the two constants interchangeably, so a record's family
// is never translated on its way to or from the platform.
static_assert(AF_INET == ZT_AF_INET, "the runtime's family number is the platform's");
static_assert(sizeof(ZTNetAddr) == 16, "ZTNetAddr is a 16-byte IPv4 socket address");

namespace {

constexpr ZTUint32 kLoopback = 0x7F000001;  // 127.0.0.1 in host order
constexpr ZTUint32 kAllOnes = 0xFFFFFFFF;

}  // namespace

// Swapping bytes is its own inverse, so both directions share one operation: port 80, 0x0050,
// becomes 0x5000 and swaps back.
ZTUint16 ZT_ntohs(ZTUint16 n) { return __builtin_bswap16(n); }
ZTUint16 ZT_htons(ZTUint16 n) { return __builtin_bswap16(n); }
ZTUint32 ZT_ntohl(ZTUint32 n) { return __builtin_bswap32(n); }
ZTUint32 ZT_htonl(ZTUint32 n) { return __builtin_bswap32(n); }
ZTUint64 ZT_ntohll(ZTUint64 n) { return __builtin_bswap64(n); }
ZTUint64 ZT_htonll(ZTUint64 n) { return __builtin_bswap64(n); }

// Family and port are written before val is checked, so they change even on failure. ZT_IpAddrNull
// leaves the ip as the caller had it.
ZTStatus ZT_InitializeNetAddr(ZTNetAddrValue val, ZTUint16 port, ZTNetAddr *addr)
{
    ZT_ENSURE_INIT();
    addr->inet.family = ZT_AF_INET;
    addr->inet.port = ZT_htons(port);
    switch (val) {
    case ZT_IpAddrNull:
        return ZT_SUCCESS;
    case ZT_IpAddrAny:
        addr->inet.ip = 0;
        return ZT_SUCCESS;
    case ZT_IpAddrLoopback:
        // The swap gives 0x0100007F, which a little-endian host stores as the bytes 7F 00 00 01.
        addr->inet.ip = ZT_htonl(kLoopback);
        return ZT_SUCCESS;
    default:
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return ZT_FAILURE;
    }
}

ZTNetAddr *ZT_CreateNetAddr(ZTNetAddrValue val, ZTUint16 port)
{
    // Only values that ZT_InitializeNetAddr accepts get past this test, which is why its status
    // can be ignored below.
    if (val != ZT_IpAddrAny && val != ZT_IpAddrLoopback) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return nullptr;
    }
    auto *addr = static_cast<ZTNetAddr *>(ZT_Calloc(1, sizeof(ZTNetAddr)));
    if (!addr) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    ZT_InitializeNetAddr(val, port, addr);
    return addr;
}

ZTStatus ZT_DestroyNetAddr(ZTNetAddr *addr)
{
    ZT_Free(addr);
    return ZT_SUCCESS;
}

// On failure the family and the zero port are already stored, but the ip is untouched. Set the
// port after this call, not before.
ZTStatus ZT_StringToNetAddr(const char *string, ZTNetAddr *addr)
{
    ZT_ENSURE_INIT();
    addr->inet.family = ZT_AF_INET;
    addr->inet.port = 0;
    ZTUint32 ip = _ZT_MD_InetAddr(string);
    // All ones is the conversion's failure value, so 255.255.255.255 itself
    // is refused too.
    if (ip == kAllOnes) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return ZT_FAILURE;
    }
    addr->inet.ip = ip;
    return ZT_SUCCESS;
}

ZTStatus ZT_NetAddrToString(const ZTNetAddr *addr, char *string, ZTUint32 size)
{
    ZT_ASSERT(size >= 16);
    ZT_ASSERT(AF_INET == addr->inet.family);
    if (size < 16 || addr->inet.family != ZT_AF_INET) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return ZT_FAILURE;
    }
    // The ip is in network order, so its bytes in memory are already in printing order and need no
    // swap.
    const auto *b = reinterpret_cast<const unsigned char *>(&addr->inet.ip);
    ZT_snprintf(string, size, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return ZT_SUCCESS;
}

ZTIntn ZT_NetAddrSize(const ZTNetAddr *addr)
{
    return addr->raw.family == ZT_AF_INET ? static_cast<ZTIntn>(sizeof(addr->inet)) : 0;
}

ZTUint16 ZT_FamilyInet(void) { return ZT_AF_INET; }

ZTStatus ZT_SetIPv6Enable(ZTBool itIs)
{
    (void)itIs;
    ZT_SetError(ZT_PROTOCOL_NOT_SUPPORTED_ERROR, 0);
    return ZT_FAILURE;
}

ZTStatus ZT_GetHostName(char *name, ZTUint32 namelen)
{
    static ZTInt32 warned;
    // The exchange returns the previous value, so only one thread sees 0 and the notice is issued
    // once per process.
    if (__atomic_exchange_n(&warned, 1, __ATOMIC_ACQ_REL) == 0)
        _ZT_Obsolete("ZT_GetHostName()", "ZT_GetSystemInfo()");
    return ZT_GetSystemInfo(ZT_SYSINFO_HOSTNAME, name, namelen);
}
