// Accept-read and transmit-file, built from accept, receive, file reads and
// sends.
#include <string.h>

#include "core/runtime.h"
#include "io/socket_internal.h"
#include "threads/thread_internal.h"

namespace {

constexpr ZTInt32 kTransmitBlock = 16384;

// Sends all of buf; -1 on failure.
ZTInt32 sendFully(ZTFileDesc *sd, const char *buf, ZTInt32 amount, ZTIntervalTime timeout)
{
    ZTInt32 sent = 0;
    while (sent < amount) {
        ZTInt32 n = ZT_Send(sd, buf + sent, amount - sent, 0, timeout);
        if (n < 0)
            return -1;
        sent += n;
    }
    return sent;
}

}  // namespace

// The peer's address goes into the caller's buffer at the first 4-byte
// boundary at or after buf + amount, so the buffer needs room for amount
// plus 3 plus the 16 bytes of an address.
ZTInt32 _ZT_EmulateAcceptRead(ZTFileDesc *sd, ZTFileDesc **nd, ZTNetAddr **raddr, void *buf,
                              ZTInt32 amount, ZTIntervalTime timeout)
{
    if (sd->secret->nonblocking) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return -1;
    }
    ZTNetAddr remote;
    ZTFileDesc *accepted = ZT_Accept(sd, &remote, ZT_INTERVAL_NO_TIMEOUT);
    if (!accepted)
        return -1;
    ZTInt32 rv = ZT_Recv(accepted, buf, amount, 0, timeout);
    if (rv < 0) {
        ZTErrorCode code = ZT_GetError();
        ZTInt32 os = ZT_GetOSError();
        ZT_Close(accepted);
        ZT_SetError(code, os);
        return -1;
    }
    ZTUword end = reinterpret_cast<ZTUword>(buf) + static_cast<ZTUword>(amount);
    auto *place = reinterpret_cast<ZTNetAddr *>((end + 3) & ~static_cast<ZTUword>(3));
    memcpy(place, &remote, sizeof remote);
    *raddr = place;
    *nd = accepted;
    return rv;
}

ZTInt32 _ZT_EmulateTransmitFile(ZTFileDesc *sd, ZTFileDesc *fd, const void *headers,
                                ZTInt32 hlen, ZTTransmitFileFlags flags, ZTIntervalTime timeout)
{
    if (_ZT_TakePendingInterrupt(_ZT_MD_CURRENT_THREAD()))
        return -1;
    auto *block = static_cast<char *>(ZT_Malloc(kTransmitBlock));
    if (!block) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return -1;
    }
    ZTInt32 total = -1;
    if (hlen <= 0 || sendFully(sd, static_cast<const char *>(headers), hlen, timeout) >= 0) {
        total = hlen > 0 ? hlen : 0;
        for (;;) {
            ZTInt32 n = ZT_Read(fd, block, kTransmitBlock);
            if (n == 0)
                break;
            if (n < 0 || sendFully(sd, block, n, ZT_INTERVAL_NO_TIMEOUT) < 0) {
                total = -1;
                break;
            }
            total += n;
        }
    }
    if (total >= 0 && flags == ZT_TRANSMITFILE_CLOSE_SOCKET)
        ZT_Close(sd);
    ZT_Free(block);
    return total;
}
