// Pollable events: the first socket of a TCP pair, readable while bytes sent
// through the second are unread.
//
// The event's private part is replaced by a larger copy that also holds the
// writing socket and the socket's own private part, which is put back before
// the socket is closed.
#include <string.h>

#include "core/runtime.h"
#include "io/socket_internal.h"

namespace {

// The one byte a set writes.
constexpr char kMagicChar = '8';
// The most sets one wait consumes.
constexpr ZTInt32 kDrain = 1024;

struct PollableSecret {
    ZTFilePrivate copy;  // first: the descriptor's secret points here
    ZTFileDesc *writer;
    ZTFilePrivate *savedSecret;
};

PollableSecret *secretOf(ZTFileDesc *event)
{
    static_assert(offsetof(PollableSecret, copy) == 0, "the copy comes first");
    return reinterpret_cast<PollableSecret *>(event->secret);
}

}  // namespace

ZTFileDesc *ZT_NewPollableEvent(void)
{
    ZT_ENSURE_INIT();
    auto *secret = static_cast<PollableSecret *>(ZT_Calloc(1, sizeof(PollableSecret)));
    if (!secret) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    ZTFileDesc *pair[2];
    if (ZT_NewTCPSocketPair(pair) != ZT_SUCCESS) {
        ZT_Free(secret);
        return nullptr;
    }
    ZTFileDesc *event = pair[0];
    secret->copy = *event->secret;
    secret->writer = pair[1];
    secret->savedSecret = event->secret;
    event->secret = &secret->copy;
    return event;
}

ZTStatus ZT_DestroyPollableEvent(ZTFileDesc *event)
{
    PollableSecret *secret = secretOf(event);
    *secret->savedSecret = secret->copy;  // the state the event's calls left
    event->secret = secret->savedSecret;
    ZT_Close(event);
    ZT_Close(secret->writer);
    ZT_Free(secret);
    return ZT_SUCCESS;
}

ZTStatus ZT_SetPollableEvent(ZTFileDesc *event)
{
    static const char magic = kMagicChar;
    return ZT_Write(secretOf(event)->writer, &magic, 1) == 1 ? ZT_SUCCESS : ZT_FAILURE;
}

ZTStatus ZT_WaitForPollableEvent(ZTFileDesc *event)
{
    char buf[kDrain];
    ZTInt32 n = ZT_Read(event, buf, sizeof buf);
    if (n < 0)
        return ZT_FAILURE;
    // The writer goes only with the event itself.
    if (n == 0) {
        ZT_SetError(ZT_END_OF_FILE_ERROR, 0);
        return ZT_FAILURE;
    }
    for (ZTInt32 i = 0; i < n; i++)
        ZT_ASSERT(buf[i] == kMagicChar);
    return ZT_SUCCESS;
}
