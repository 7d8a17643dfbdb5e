// Host and protocol lookups. The resolver's answer is copied into the
// caller's buffer, so every caller gets a private copy.
#include <string.h>
#include <sys/socket.h>

#include "core/runtime.h"
#include "platform/io.h"

// Held around every host lookup, from the resolver call until the answer is
// in the caller's buffer; a leaf lock, never held with _getproto_lock.
ZTLock *_zt_dnsLock;
// The same for protocol lookups.
ZTLock *_getproto_lock;

namespace {

// Hands out space from the front of a caller's buffer. Strings take their
// length plus one byte, unaligned; pointer arrays are aligned to a pointer.
class BufferSpace {
public:
    BufferSpace(char *buf, ZTIntn size) : next_(buf), left_(size > 0 ? size : 0) {}

    char *take(size_t bytes, size_t align = 1)
    {
        size_t skip = (align - reinterpret_cast<ZTUword>(next_) % align) % align;
        if (skip + bytes > left_)
            return nullptr;
        char *p = next_ + skip;
        next_ += skip + bytes;
        left_ -= skip + bytes;
        return p;
    }

    char *copyString(const char *s)
    {
        size_t len = strlen(s) + 1;
        char *p = take(len);
        if (p)
            memcpy(p, s, len);
        return p;
    }

    // A null-terminated array of copies of the count items of src, each
    // itemLen bytes (0: strings).
    char **copyArray(char *const *src, size_t itemLen)
    {
        size_t count = 0;
        while (src && src[count])
            count++;
        auto **array = reinterpret_cast<char **>(take((count + 1) * sizeof(char *), alignof(char *)));
        if (!array)
            return nullptr;
        for (size_t i = 0; i < count; i++) {
            if (itemLen == 0) {
                array[i] = copyString(src[i]);
            } else {
                array[i] = take(itemLen);
                if (array[i])
                    memcpy(array[i], src[i], itemLen);
            }
            if (!array[i])
                return nullptr;
        }
        array[count] = nullptr;
        return array;
    }

private:
    char *next_;
    size_t left_;
};

bool copyHostEnt(const ZTHostEnt &from, char *buf, ZTIntn bufsize, ZTHostEnt *to)
{
    BufferSpace space(buf, bufsize);
    to->h_addrtype = from.h_addrtype;
    to->h_length = from.h_length;
    if (!from.h_name || from.h_length < 0)
        return false;
    to->h_name = space.copyString(from.h_name);
    if (!to->h_name)
        return false;
    to->h_aliases = space.copyArray(from.h_aliases, 0);
    if (!to->h_aliases)
        return false;
    to->h_addr_list = space.copyArray(from.h_addr_list, static_cast<size_t>(from.h_length));
    return to->h_addr_list != nullptr;
}

bool copyProtoEnt(const ZTProtoEnt &from, char *buf, ZTIntn bufsize, ZTProtoEnt *to)
{
    BufferSpace space(buf, bufsize);
    to->p_num = from.p_num;
    if (!from.p_name)
        return false;
    to->p_name = space.copyString(from.p_name);
    if (!to->p_name)
        return false;
    to->p_aliases = space.copyArray(from.p_aliases, 0);
    return to->p_aliases != nullptr;
}

// Runs a lookup under its lock, from the resolver call until the answer is
// copied, and frees the resolver's scratch. The resolver calls are
// re-entrant; the lock keeps the C library's own lookup state to one thread
// at a time.
template <typename Ent, typename Resolve, typename Copy>
ZTStatus lookup(ZTLock *lock, Resolve resolve, Copy copy)
{
    Ent answer;
    char *scratch = nullptr;
    bool copied;
    {
        ZTLockGuard hold(lock);
        if (resolve(&answer, &scratch) < 0)
            return ZT_FAILURE;
        copied = copy(answer);
    }
    ZT_Free(scratch);
    if (!copied) {
        ZT_SetError(ZT_INSUFFICIENT_RESOURCES_ERROR, 0);
        return ZT_FAILURE;
    }
    return ZT_SUCCESS;
}

}  // namespace

void _ZT_InitNet(void)
{
    if (!_zt_dnsLock) {
        _zt_dnsLock = ZT_NewLock();
        ZT_ASSERT(NULL != _zt_dnsLock);
    }
    if (!_getproto_lock) {
        _getproto_lock = ZT_NewLock();
        ZT_ASSERT(NULL != _getproto_lock);
    }
}

ZTStatus ZT_GetHostByName(const char *hostname, char *buf, ZTIntn bufsize, ZTHostEnt *hostentry)
{
    ZT_ENSURE_INIT();
    return lookup<ZTHostEnt>(
        _zt_dnsLock,
        [&](ZTHostEnt *answer, char **scratch) {
            return _ZT_MD_GetHostByName(hostname, answer, scratch);
        },
        [&](const ZTHostEnt &a) { return copyHostEnt(a, buf, bufsize, hostentry); });
}

ZTStatus ZT_GetHostByAddr(const ZTNetAddr *hostaddr, char *buf, ZTIntn bufsize,
                          ZTHostEnt *hostentry)
{
    ZT_ENSURE_INIT();
    ZT_ASSERT(hostaddr->raw.family == AF_INET);
    if (hostaddr->raw.family != ZT_AF_INET) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return ZT_FAILURE;
    }
    return lookup<ZTHostEnt>(
        _zt_dnsLock,
        [&](ZTHostEnt *answer, char **scratch) {
            return _ZT_MD_GetHostByAddr(&hostaddr->inet.ip, sizeof(hostaddr->inet.ip),
                                        hostaddr->raw.family, answer, scratch);
        },
        [&](const ZTHostEnt &a) { return copyHostEnt(a, buf, bufsize, hostentry); });
}

ZTIntn ZT_EnumerateHostEnt(ZTIntn enumIndex, const ZTHostEnt *hostEnt, ZTUint16 port,
                           ZTNetAddr *address)
{
    const char *addr = hostEnt->h_addr_list[enumIndex];
    memset(address, 0, sizeof(*address));
    if (!addr)
        return 0;
    ZT_ASSERT(AF_INET == hostEnt->h_addrtype);
    address->inet.family = static_cast<ZTUint16>(hostEnt->h_addrtype);
    address->inet.port = ZT_htons(port);
    size_t len = static_cast<size_t>(hostEnt->h_length);
    if (len > sizeof(address->inet.ip))
        len = sizeof(address->inet.ip);
    memcpy(&address->inet.ip, addr, len);
    return enumIndex + 1;
}

namespace {

// A protocol lookup: the buffer must hold ZT_NETDB_BUF_SIZE bytes before the
// resolver is asked.
template <typename Resolve>
ZTStatus protoLookup(char *buffer, ZTInt32 buflen, ZTProtoEnt *result, Resolve resolve)
{
    ZT_ASSERT(ZT_NETDB_BUF_SIZE <= buflen);
    if (buflen < ZT_NETDB_BUF_SIZE) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return ZT_FAILURE;
    }
    return lookup<ZTProtoEnt>(_getproto_lock, resolve, [&](const ZTProtoEnt &a) {
        return copyProtoEnt(a, buffer, buflen, result);
    });
}

}  // namespace

ZTStatus ZT_GetProtoByName(const char *name, char *buffer, ZTInt32 buflen, ZTProtoEnt *result)
{
    ZT_ENSURE_INIT();
    return protoLookup(buffer, buflen, result, [&](ZTProtoEnt *answer, char **scratch) {
        return _ZT_MD_GetProtoByName(name, answer, scratch);
    });
}

ZTStatus ZT_GetProtoByNumber(ZTInt32 number, char *buffer, ZTInt32 buflen, ZTProtoEnt *result)
{
    ZT_ENSURE_INIT();
    return protoLookup(buffer, buflen, result, [&](ZTProtoEnt *answer, char **scratch) {
        return _ZT_MD_GetProtoByNumber(number, answer, scratch);
    });
}
