// Socket options by meaning: the option slots of the socket tables and the
// conversion of each option's value to and from the platform's.
#include <string.h>

#include "core/runtime.h"
#include "io/socket_internal.h"

namespace {

// Gives the native handle of the descriptor's own layer; the socket slots below take `fd` to be
// the socket layer itself and do not search a stack for it.
ZTInt32 osfdOf(ZTFileDesc *fd) { return fd->secret->md.osfd; }

// An option outside the table is a caller error.
bool knownOption(ZTInt32 option)
{
    // The range is half open: ZT_SockOpt_Last marks the end and is itself refused.
    bool known = option >= ZT_SockOpt_Nonblocking && option < ZT_SockOpt_Last;
    ZT_ASSERT_TEXT(known, "Unknown socket option");
    // Tested again after the assertion, so that where the assertion does not stop the program the
    // caller still gets an error instead of a lookup with a bad option.
    if (!known)
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
    return known;
}

// The option as the caller stored it: a value outside the enumeration is
// read as the 32-bit word it is, not through the enumeration's type.
bool knownOption(const ZTSocketOptionData *data)
{
    ZTInt32 raw;
    // The copy below moves exactly four bytes; an enumeration of another width would be read in
    // part or read past its end.
    static_assert(sizeof raw == sizeof data->option, "the option is a 32-bit word");
    memcpy(&raw, &data->option, sizeof raw);
    return knownOption(raw);
}

// Checks a caller's buffer length before anything is copied. A longer buffer passes: with need 8,
// a len of 12 is accepted and 4 is refused. A negative len fails as well, since the comparison is
// signed.
bool roomFor(ZTInt32 len, ZTInt32 need)
{
    if (len >= need)
        return true;
    ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
    return false;
}

// `len` is a by-value copy, so the length the platform reports back is dropped. Callers pass the
// exact size of a variable they have set to zero, and that size must suit the option.
ZTStatus getRaw(ZTInt32 osfd, ZTInt32 level, ZTInt32 name, void *value, ZTInt32 len)
{
    return _ZT_MD_GETSOCKOPT(osfd, level, name, value, &len) < 0 ? ZT_FAILURE : ZT_SUCCESS;
}

ZTStatus setRaw(ZTInt32 osfd, ZTInt32 level, ZTInt32 name, const void *value, ZTInt32 len)
{
    return _ZT_MD_SETSOCKOPT(osfd, level, name, value, len) < 0 ? ZT_FAILURE : ZT_SUCCESS;
}

// Linger travels as the platform's pair (on, seconds).
ZTStatus getLinger(ZTInt32 osfd, ZTInt32 level, ZTInt32 name, ZTLinger *out)
{
    // `out` is written only after the platform call succeeds, so a failure leaves the caller's
    // linger as it was.
    ZTInt32 pair[2] = {0, 0};
    ZTInt32 len = sizeof pair;
    if (_ZT_MD_GETSOCKOPT(osfd, level, name, pair, &len) < 0)
        return ZT_FAILURE;
    ZT_ASSERT(len == sizeof pair);
    // Any nonzero word counts as on, so callers see just ZT_TRUE or ZT_FALSE.
    out->polarity = pair[0] ? ZT_TRUE : ZT_FALSE;
    out->linger = ZT_SecondsToInterval(static_cast<ZTUint32>(pair[1]));
    return ZT_SUCCESS;
}

ZTStatus setLinger(ZTInt32 osfd, ZTInt32 level, ZTInt32 name, const ZTLinger &in)
{
    // The inverse of getLinger: polarity on with an interval of five seconds becomes {1, 5}. The
    // platform's unit is the whole second, so a finer interval cannot be carried exactly.
    ZTInt32 pair[2] = {in.polarity ? 1 : 0, static_cast<ZTInt32>(ZT_IntervalToSeconds(in.linger))};
    return setRaw(osfd, level, name, pair, sizeof pair);
}

// Builds an IPv4 address from the platform's word. The word is stored unchanged, with no
// byte-order conversion, and the setter hands it back the same way; the fields not set here are
// zero.
ZTNetAddr inetAddress(ZTUint32 ip)
{
    ZTNetAddr addr;
    memset(&addr, 0, sizeof addr);
    addr.inet.family = ZT_AF_INET;
    addr.inet.ip = ip;
    return addr;
}

}  // namespace

// Takes the native handle, so it needs no ZTFileDesc. The option is not range-checked here, and a
// failed mapping returns -1 before the socket is touched.
ZTInt32 _ZT_SetBoolOption(ZTInt32 osfd, ZTSockOption option, ZTBool on)
{
    ZTInt32 level, name;
    if (_ZT_MD_MapOptionName(option, &level, &name) < 0)
        return -1;
    ZTInt32 value = on ? 1 : 0;
    return _ZT_MD_SETSOCKOPT(osfd, level, name, &value, sizeof value);
}

ZTStatus _ZT_SocketGetSocketOption(ZTFileDesc *fd, ZTSocketOptionData *data)
{
    if (!knownOption(data))
        return ZT_FAILURE;
    // The mode lives in the descriptor's secret, not in a platform option, so it is answered
    // before the name mapping and without a native call.
    if (data->option == ZT_SockOpt_Nonblocking) {
        data->value.non_blocking = fd->secret->nonblocking;
        return ZT_SUCCESS;
    }
    ZTInt32 level, name;
    if (_ZT_MD_MapOptionName(data->option, &level, &name) < 0)
        return ZT_FAILURE;
    const ZTInt32 osfd = osfdOf(fd);
    switch (data->option) {
    case ZT_SockOpt_Linger:
        return getLinger(osfd, level, name, &data->value.linger);
    case ZT_SockOpt_Reuseaddr:
    case ZT_SockOpt_Keepalive:
    case ZT_SockOpt_NoDelay: {
        // These three are read as a 32-bit word; the option then decides which member of `value`
        // receives the result.
        ZTInt32 v = 0;
        if (getRaw(osfd, level, name, &v, sizeof v) != ZT_SUCCESS)
            return ZT_FAILURE;
        ZTBool on = v ? ZT_TRUE : ZT_FALSE;
        if (data->option == ZT_SockOpt_Reuseaddr)
            data->value.reuse_addr = on;
        else if (data->option == ZT_SockOpt_Keepalive)
            data->value.keep_alive = on;
        else
            data->value.no_delay = on;
        return ZT_SUCCESS;
    }
    case ZT_SockOpt_RecvBufferSize:
    case ZT_SockOpt_SendBufferSize:
    case ZT_SockOpt_MaxSegment: {
        ZTInt32 v = 0;
        if (getRaw(osfd, level, name, &v, sizeof v) != ZT_SUCCESS)
            return ZT_FAILURE;
        ZTUint32 size = static_cast<ZTUint32>(v);
        if (data->option == ZT_SockOpt_RecvBufferSize)
            data->value.recv_buffer_size = size;
        else if (data->option == ZT_SockOpt_SendBufferSize)
            data->value.send_buffer_size = size;
        else
            data->value.max_segment = size;
        return ZT_SUCCESS;
    }
    case ZT_SockOpt_McastTimeToLive:
    case ZT_SockOpt_McastLoopback: {
        // The multicast time-to-live and loopback travel as a single byte, here and in the setter.
        // The variable's type also sets the length passed on, so widening it would change the
        // request.
        ZTUint8 v = 0;
        if (getRaw(osfd, level, name, &v, sizeof v) != ZT_SUCCESS)
            return ZT_FAILURE;
        if (data->option == ZT_SockOpt_McastLoopback)
            data->value.mcast_loopback = v ? ZT_TRUE : ZT_FALSE;
        else
            data->value.mcast_ttl = v;
        return ZT_SUCCESS;
    }
    case ZT_SockOpt_McastInterface: {
        ZTUint32 ip = 0;
        if (getRaw(osfd, level, name, &ip, sizeof ip) != ZT_SUCCESS)
            return ZT_FAILURE;
        data->value.mcast_if = inetAddress(ip);
        return ZT_SUCCESS;
    }
    case ZT_SockOpt_AddMember:
    case ZT_SockOpt_DropMember: {
        // The group address comes first and the interface address second, the same order the
        // setter sends.
        ZTUint32 pair[2] = {0, 0};
        if (getRaw(osfd, level, name, pair, sizeof pair) != ZT_SUCCESS)
            return ZT_FAILURE;
        ZTMcastRequest &req = data->option == ZT_SockOpt_AddMember ? data->value.add_member
                                                                   : data->value.drop_member;
        req.mcaddr = inetAddress(pair[0]);
        req.ifaddr = inetAddress(pair[1]);
        return ZT_SUCCESS;
    }
    // Reached by an option that is in range and has a platform name but no conversion above.
    default:
        ZT_SetError(ZT_OPERATION_NOT_SUPPORTED_ERROR, 0);
        return ZT_FAILURE;
    }
}

ZTStatus _ZT_SocketSetSocketOption(ZTFileDesc *fd, const ZTSocketOptionData *data)
{
    if (!knownOption(data))
        return ZT_FAILURE;
    if (data->option == ZT_SockOpt_Nonblocking) {
        // Only the runtime's own flag changes; the native handle is not touched. The value is
        // reduced to ZT_TRUE or ZT_FALSE because the getters return it as stored.
        fd->secret->nonblocking = data->value.non_blocking ? ZT_TRUE : ZT_FALSE;
        return ZT_SUCCESS;
    }
    ZTInt32 level, name;
    if (_ZT_MD_MapOptionName(data->option, &level, &name) < 0)
        return ZT_FAILURE;
    const ZTInt32 osfd = osfdOf(fd);
    switch (data->option) {
    case ZT_SockOpt_Linger:
        return setLinger(osfd, level, name, data->value.linger);
    case ZT_SockOpt_Reuseaddr:
    case ZT_SockOpt_Keepalive:
    case ZT_SockOpt_NoDelay: {
        // Reads just the member that belongs to the option; the other members of `value` need not
        // be set by the caller.
        ZTBool on = data->option == ZT_SockOpt_Reuseaddr   ? data->value.reuse_addr
                    : data->option == ZT_SockOpt_Keepalive ? data->value.keep_alive
                                                           : data->value.no_delay;
        ZTInt32 v = on ? 1 : 0;
        return setRaw(osfd, level, name, &v, sizeof v);
    }
    case ZT_SockOpt_RecvBufferSize:
    case ZT_SockOpt_SendBufferSize:
    case ZT_SockOpt_MaxSegment: {
        ZTUint32 size = data->option == ZT_SockOpt_RecvBufferSize   ? data->value.recv_buffer_size
                        : data->option == ZT_SockOpt_SendBufferSize ? data->value.send_buffer_size
                                                                    : data->value.max_segment;
        // The platform takes buffer and segment sizes as a signed word; the getter casts the other
        // way.
        ZTInt32 v = static_cast<ZTInt32>(size);
        return setRaw(osfd, level, name, &v, sizeof v);
    }
    case ZT_SockOpt_McastTimeToLive: {
        ZTUint8 v = static_cast<ZTUint8>(data->value.mcast_ttl);
        return setRaw(osfd, level, name, &v, sizeof v);
    }
    case ZT_SockOpt_McastLoopback: {
        ZTUint8 v = data->value.mcast_loopback ? 1 : 0;
        return setRaw(osfd, level, name, &v, sizeof v);
    }
    case ZT_SockOpt_McastInterface:
        // Only the IPv4 word is sent; the address's family is not examined.
        return setRaw(osfd, level, name, &data->value.mcast_if.inet.ip, sizeof(ZTUint32));
    case ZT_SockOpt_AddMember:
    case ZT_SockOpt_DropMember: {
        const ZTMcastRequest &req = data->option == ZT_SockOpt_AddMember
                                        ? data->value.add_member
                                        : data->value.drop_member;
        ZTUint32 pair[2] = {req.mcaddr.inet.ip, req.ifaddr.inet.ip};
        return setRaw(osfd, level, name, pair, sizeof pair);
    }
    default:
        ZT_SetError(ZT_OPERATION_NOT_SUPPORTED_ERROR, 0);
        return ZT_FAILURE;
    }
}

// The obsolete slots: the mode and linger are converted as above (4 and 8
// bytes); every other option passes the caller's buffer to the platform.
ZTStatus _ZT_SocketGetSockOpt(ZTFileDesc *fd, ZTInt32 optname, void *optval, ZTInt32 *optlen)
{
    // Checked before the cast to ZTSockOption further down, so the cast sees only values inside
    // the enumeration's range.
    if (!knownOption(optname))
        return ZT_FAILURE;
    if (optname == ZT_SockOpt_Nonblocking) {
        if (!roomFor(*optlen, sizeof(ZTInt32)))
            return ZT_FAILURE;
        ZTInt32 v = fd->secret->nonblocking;
        // Copying bytes lets `optval` have any alignment; the length is then cut to the four bytes
        // written.
        memcpy(optval, &v, sizeof v);
        *optlen = sizeof v;
        return ZT_SUCCESS;
    }
    ZTInt32 level, name;
    if (_ZT_MD_MapOptionName(static_cast<ZTSockOption>(optname), &level, &name) < 0)
        return ZT_FAILURE;
    if (optname == ZT_SockOpt_Linger) {
        ZTLinger linger;
        // The order matters: with too small a buffer the platform is not asked at all, and on
        // either failure `optval` and `optlen` keep their contents.
        if (!roomFor(*optlen, sizeof linger) ||
            getLinger(osfdOf(fd), level, name, &linger) != ZT_SUCCESS)
            return ZT_FAILURE;
        memcpy(optval, &linger, sizeof linger);
        *optlen = sizeof linger;
        return ZT_SUCCESS;
    }
    // Here the platform writes straight into the caller's buffer and updates `optlen`. Booleans
    // are therefore not reduced to ZT_TRUE or ZT_FALSE as in _ZT_SocketGetSocketOption, and the
    // caller must supply the width the platform uses.
    return _ZT_MD_GETSOCKOPT(osfdOf(fd), level, name, optval, optlen) < 0 ? ZT_FAILURE
                                                                          : ZT_SUCCESS;
}

ZTStatus _ZT_SocketSetSockOpt(ZTFileDesc *fd, ZTInt32 optname, const void *optval,
                              ZTInt32 optlen)
{
    if (!knownOption(optname))
        return ZT_FAILURE;
    if (optname == ZT_SockOpt_Nonblocking) {
        // A longer buffer is accepted, but only its first four bytes are read.
        if (!roomFor(optlen, sizeof(ZTInt32)))
            return ZT_FAILURE;
        ZTInt32 v;
        memcpy(&v, optval, sizeof v);
        fd->secret->nonblocking = v ? ZT_TRUE : ZT_FALSE;
        return ZT_SUCCESS;
    }
    ZTInt32 level, name;
    if (_ZT_MD_MapOptionName(static_cast<ZTSockOption>(optname), &level, &name) < 0)
        return ZT_FAILURE;
    if (optname == ZT_SockOpt_Linger) {
        ZTLinger linger;
        if (!roomFor(optlen, sizeof linger))
            return ZT_FAILURE;
        // The caller's buffer holds a ZTLinger, with its time as an interval, not the platform's
        // pair; setLinger makes the conversion.
        memcpy(&linger, optval, sizeof linger);
        return setLinger(osfdOf(fd), level, name, linger);
    }
    // The length goes through unchecked by this function, so judging whether it suits the option
    // is left to the platform.
    return setRaw(osfdOf(fd), level, name, optval, optlen);
}
