// Signal events: a descriptor that is readable while a watched signal has
// arrived and not been taken.
//
// The event is a bottom-layer descriptor over the read end of its watch's
// pipe, so ZT_Poll waits on it beside sockets and files. Its private part is
// replaced by a larger copy that also holds the watch; the descriptor's own
// private part is put back before the record is closed.
#include <stddef.h>

#include "core/runtime.h"
#include "io/socket_internal.h"
#include "platform/sigevent.h"

namespace {

struct SignalEvent {
    ZTFilePrivate copy;  // first: the descriptor's secret points here
    ZTFilePrivate *savedSecret;
    ZTMDSignalWatch watch;
};

SignalEvent *eventOf(ZTFileDesc *fd)
{
    static_assert(offsetof(SignalEvent, copy) == 0, "the copy comes first");
    return reinterpret_cast<SignalEvent *>(fd->secret);
}

ZTStatus eventClose(ZTFileDesc *fd)
{
    SignalEvent *ev = eventOf(fd);
    _ZT_MD_UnwatchSignals(&ev->watch);
    *ev->savedSecret = ev->copy;
    fd->secret = ev->savedSecret;
    ZTStatus rv = _ZT_CloseBottom(fd, _MD_CloseFile);
    ZT_Free(ev);
    return rv;
}

// Arrivals that found the pipe full are counted, not queued: they make the
// event ready without a byte in the pipe.
ZTInt16 eventPoll(ZTFileDesc *fd, ZTInt16 in_flags, ZTInt16 *out_flags)
{
    *out_flags = 0;
    if ((in_flags & ZT_POLL_READ) && _ZT_MD_SignalsOverflowed(&eventOf(fd)->watch))
        *out_flags = ZT_POLL_READ;
    return static_cast<ZTInt16>(in_flags & ZT_POLL_READ);
}

const ZTIOMethods signalEventMethods = {
    ZT_DESC_FILE,
    eventClose,
    ZT_INVALID_SLOT(ZTReadFN),
    ZT_INVALID_SLOT(ZTWriteFN),
    ZT_INVALID_SLOT(ZTAvailableFN),
    ZT_INVALID_SLOT(ZTAvailable64FN),
    ZT_INVALID_SLOT(ZTFsyncFN),
    ZT_INVALID_SLOT(ZTSeekFN),
    ZT_INVALID_SLOT(ZTSeek64FN),
    ZT_INVALID_SLOT(ZTFileInfoFN),
    ZT_INVALID_SLOT(ZTFileInfo64FN),
    ZT_INVALID_SLOT(ZTWritevFN),
    ZT_INVALID_SLOT(ZTConnectFN),
    ZT_INVALID_SLOT(ZTAcceptFN),
    ZT_INVALID_SLOT(ZTBindFN),
    ZT_INVALID_SLOT(ZTListenFN),
    ZT_INVALID_SLOT(ZTShutdownFN),
    ZT_INVALID_SLOT(ZTRecvFN),
    ZT_INVALID_SLOT(ZTSendFN),
    ZT_INVALID_SLOT(ZTRecvfromFN),
    ZT_INVALID_SLOT(ZTSendtoFN),
    eventPoll,
    ZT_INVALID_SLOT(ZTAcceptreadFN),
    ZT_INVALID_SLOT(ZTTransmitfileFN),
    ZT_INVALID_SLOT(ZTGetsocknameFN),
    ZT_INVALID_SLOT(ZTGetpeernameFN),
    ZT_INVALID_SLOT(ZTGetsockoptFN),
    ZT_INVALID_SLOT(ZTSetsockoptFN),
    ZT_INVALID_SLOT(ZTGetsocketoptionFN),
    ZT_INVALID_SLOT(ZTSetsocketoptionFN),
};

}  // namespace

ZTFileDesc *ZT_NewSignalEvent(const ZTInt32 *signals, ZTIntn count)
{
    ZT_ENSURE_INIT();
    if (!signals || count <= 0) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return nullptr;
    }
    auto *ev = static_cast<SignalEvent *>(ZT_Calloc(1, sizeof(SignalEvent)));
    if (!ev) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    // The record first: once the watch starts, nothing may fail.
    ZTFileDesc *fd = ZT_AllocFileDesc(-1, &signalEventMethods);
    if (!fd) {
        ZT_Free(ev);
        return nullptr;
    }
    if (_ZT_MD_WatchSignals(&ev->watch, signals, count) < 0) {
        ZT_FreeFileDesc(fd);
        ZT_Free(ev);
        return nullptr;
    }
    fd->secret->md.osfd = ev->watch.readFd;
    ev->copy = *fd->secret;
    ev->savedSecret = fd->secret;
    fd->secret = &ev->copy;
    return fd;
}

ZTInt32 ZT_TakeSignal(ZTFileDesc *event, ZTIntervalTime timeout)
{
    ZT_ENSURE_INIT();
    ZTFileDesc *bottom = event;
    while (bottom && bottom->lower)
        bottom = bottom->lower;
    if (!bottom || bottom->methods != &signalEventMethods) {
        ZT_SetError(ZT_BAD_DESCRIPTOR_ERROR, 0);
        return -1;
    }
    if (!_ZT_IOThreadChecks())
        return -1;
    SignalEvent *ev = eventOf(bottom);
    const ZTIntervalTime start = ZT_IntervalNow();
    for (;;) {
        const ZTInt32 sig = _ZT_MD_TakeArrivedSignal(&ev->watch);
        if (sig != 0)
            return sig;
        ZTIntervalTime left = ZT_INTERVAL_NO_TIMEOUT;
        if (timeout != ZT_INTERVAL_NO_TIMEOUT) {
            const ZTIntervalTime elapsed = ZT_IntervalNow() - start;
            if (elapsed >= timeout) {
                ZT_SetError(ZT_IO_TIMEOUT_ERROR, 0);
                return -1;
            }
            left = timeout - elapsed;
        }
        const ZTInt32 got = _ZT_WaitForIO(ev->watch.readFd, ZT_MD_WANT_READ, left);
        if (got < 0)
            return -1;
        if (got == 0) {
            ZT_SetError(ZT_IO_TIMEOUT_ERROR, 0);
            return -1;
        }
    }
}
