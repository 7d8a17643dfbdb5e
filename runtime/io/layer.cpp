// I/O layers: the identity registry, pushing and popping layers, lookup and
// the default table whose every slot forwards to the layer below.
#include <string.h>

#include "core/runtime.h"
#include "io/io_internal.h"

namespace {

// The identity registry. Identities are issued once and never reused.
struct IdentityCache {
    // Guards name, length and ident; a leaf lock.
    ZTLock *ml;
    // The array and the strings in it belong to the registry. Growth replaces the array, but a
    // string stays allocated once its identity is issued.
    char **name;           // indexed by identity; null where none was given
    ZTDescIdentity length;  // slots in name
    ZTDescIdentity ident;   // the last identity issued
};

// Static storage starts zeroed, so the first identity issued is 1 and slot 0 is never filled. Once
// an identity has been issued, ident stays below length, which keeps indexing by an issued
// identity within the array.
IdentityCache identity_cache;

constexpr ZTDescIdentity kGrowBy = 16;

// Returns a copy the caller owns, or null when memory runs out; setting the error is left to the
// caller. Copying lets the string passed to ZT_GetUniqueIdentity be temporary.
char *copyName(const char *name)
{
    size_t len = strlen(name) + 1;
    auto *copy = static_cast<char *>(ZT_Malloc(static_cast<ZTUint32>(len)));
    if (copy)
        memcpy(copy, name, len);
    return copy;
}

// --- the default layer table: every slot passes the call to the layer below,
// with the lower record in place of this one.

ZTStatus layerClose(ZTFileDesc *fd)
{
    // The lower layers close first and this record goes last. A failed close below is reported
    // through rv, yet this layer is destroyed all the same.
    ZTFileDesc *lower = fd->lower;
    ZT_ASSERT(fd->secret == NULL);
    ZTStatus rv = lower->methods->close(lower);
    // Both links are cleared before dtor runs, because the lower record has just been closed and
    // may already be freed or reused. zl_FDDestructor would otherwise write through the stale
    // pointer.
    fd->lower = nullptr;
    fd->higher = nullptr;
    fd->dtor(fd);
    return rv;
}

ZTInt32 layerRead(ZTFileDesc *fd, void *buf, ZTInt32 amount)
{
    return fd->lower->methods->read(fd->lower, buf, amount);
}

ZTInt32 layerWrite(ZTFileDesc *fd, const void *buf, ZTInt32 amount)
{
    return fd->lower->methods->write(fd->lower, buf, amount);
}

ZTInt32 layerAvailable(ZTFileDesc *fd) { return fd->lower->methods->available(fd->lower); }
ZTInt64 layerAvailable64(ZTFileDesc *fd) { return fd->lower->methods->available64(fd->lower); }
ZTStatus layerFsync(ZTFileDesc *fd) { return fd->lower->methods->fsync(fd->lower); }

ZTInt32 layerSeek(ZTFileDesc *fd, ZTInt32 offset, ZTSeekWhence how)
{
    return fd->lower->methods->seek(fd->lower, offset, how);
}

ZTInt64 layerSeek64(ZTFileDesc *fd, ZTInt64 offset, ZTSeekWhence how)
{
    return fd->lower->methods->seek64(fd->lower, offset, how);
}

ZTStatus layerFileInfo(ZTFileDesc *fd, ZTFileInfo *info)
{
    return fd->lower->methods->fileInfo(fd->lower, info);
}

ZTStatus layerFileInfo64(ZTFileDesc *fd, ZTFileInfo64 *info)
{
    return fd->lower->methods->fileInfo64(fd->lower, info);
}

ZTInt32 layerWritev(ZTFileDesc *fd, const ZTIOVec *iov, ZTInt32 size, ZTIntervalTime timeout)
{
    return fd->lower->methods->writev(fd->lower, iov, size, timeout);
}

// The forwarder does no waiting of its own, so the whole time-out goes down unchanged. The same
// holds for the other timed slots.
ZTStatus layerConnect(ZTFileDesc *fd, const ZTNetAddr *addr, ZTIntervalTime timeout)
{
    return fd->lower->methods->connect(fd->lower, addr, timeout);
}

// The accepted connection carries a copy of this layer on top.
ZTFileDesc *layerAccept(ZTFileDesc *fd, ZTNetAddr *addr, ZTIntervalTime timeout)
{
    // The connection is accepted first, so every later failure must close newfd, or the accepted
    // connection would leak.
    ZTFileDesc *newfd = fd->lower->methods->accept(fd->lower, addr, timeout);
    if (!newfd)
        return nullptr;
    auto *layer = static_cast<ZTFileDesc *>(ZT_Malloc(sizeof(ZTFileDesc)));
    if (layer) {
        *layer = *fd;
        // The structure copy brought along the links of the listening stack. They are dropped
        // here, and ZT_PushIOLayer sets those of the new stack.
        layer->lower = nullptr;
        layer->higher = nullptr;
        // A push on top swaps record contents, so newfd keeps its address and is now the copied
        // layer. That is why newfd is returned and not layer.
        if (ZT_PushIOLayer(newfd, ZT_TOP_IO_LAYER, layer) == ZT_SUCCESS)
            return newfd;
        ZT_Free(layer);
    } else {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
    }
    ZT_Close(newfd);
    return nullptr;
}

ZTStatus layerBind(ZTFileDesc *fd, const ZTNetAddr *addr)
{
    return fd->lower->methods->bind(fd->lower, addr);
}

ZTStatus layerListen(ZTFileDesc *fd, ZTInt32 backlog)
{
    return fd->lower->methods->listen(fd->lower, backlog);
}

ZTStatus layerShutdown(ZTFileDesc *fd, ZTInt32 how)
{
    return fd->lower->methods->shutdown(fd->lower, how);
}

ZTInt32 layerRecv(ZTFileDesc *fd, void *buf, ZTInt32 amount, ZTInt32 flags,
                  ZTIntervalTime timeout)
{
    return fd->lower->methods->recv(fd->lower, buf, amount, flags, timeout);
}

ZTInt32 layerSend(ZTFileDesc *fd, const void *buf, ZTInt32 amount, ZTInt32 flags,
                  ZTIntervalTime timeout)
{
    return fd->lower->methods->send(fd->lower, buf, amount, flags, timeout);
}

ZTInt32 layerRecvfrom(ZTFileDesc *fd, void *buf, ZTInt32 amount, ZTInt32 flags, ZTNetAddr *addr,
                      ZTIntervalTime timeout)
{
    return fd->lower->methods->recvfrom(fd->lower, buf, amount, flags, addr, timeout);
}

ZTInt32 layerSendto(ZTFileDesc *fd, const void *buf, ZTInt32 amount, ZTInt32 flags,
                    const ZTNetAddr *addr, ZTIntervalTime timeout)
{
    return fd->lower->methods->sendto(fd->lower, buf, amount, flags, addr, timeout);
}

// The result says which conditions to wait for and out_flags says what is ready already. A layer
// that holds buffered data, or must write before it can read, has to replace this slot, since
// ZT_Poll asks only the top layer.
ZTInt16 layerPoll(ZTFileDesc *fd, ZTInt16 in_flags, ZTInt16 *out_flags)
{
    return fd->lower->methods->poll(fd->lower, in_flags, out_flags);
}

ZTInt32 layerAcceptread(ZTFileDesc *sd, ZTFileDesc **nd, ZTNetAddr **raddr, void *buf,
                        ZTInt32 amount, ZTIntervalTime timeout)
{
    return sd->lower->methods->acceptread(sd->lower, nd, raddr, buf, amount, timeout);
}

// Only the socket is replaced by its lower record. The file descriptor fd is a separate stack and
// goes down as given.
ZTInt32 layerTransmitfile(ZTFileDesc *sd, ZTFileDesc *fd, const void *headers, ZTInt32 hlen,
                          ZTTransmitFileFlags flags, ZTIntervalTime timeout)
{
    return sd->lower->methods->transmitfile(sd->lower, fd, headers, hlen, flags, timeout);
}

ZTStatus layerGetsockname(ZTFileDesc *fd, ZTNetAddr *addr)
{
    return fd->lower->methods->getsockname(fd->lower, addr);
}

ZTStatus layerGetpeername(ZTFileDesc *fd, ZTNetAddr *addr)
{
    return fd->lower->methods->getpeername(fd->lower, addr);
}

ZTStatus layerGetsockopt(ZTFileDesc *fd, ZTInt32 optname, void *optval, ZTInt32 *optlen)
{
    return fd->lower->methods->getsockopt(fd->lower, optname, optval, optlen);
}

ZTStatus layerSetsockopt(ZTFileDesc *fd, ZTInt32 optname, const void *optval, ZTInt32 optlen)
{
    return fd->lower->methods->setsockopt(fd->lower, optname, optval, optlen);
}

ZTStatus layerGetsocketoption(ZTFileDesc *fd, ZTSocketOptionData *data)
{
    return fd->lower->methods->getsocketoption(fd->lower, data);
}

ZTStatus layerSetsocketoption(ZTFileDesc *fd, const ZTSocketOptionData *data)
{
    return fd->lower->methods->setsocketoption(fd->lower, data);
}

}  // namespace

// The entries are positional and must follow the member order of ZTIOMethods; a slot added there
// needs its forwarder at the same place here.
const ZTIOMethods _zt_layerStubMethods = {
    ZT_DESC_LAYERED,   layerClose,        layerRead,         layerWrite,
    layerAvailable,    layerAvailable64,  layerFsync,        layerSeek,
    layerSeek64,       layerFileInfo,     layerFileInfo64,   layerWritev,
    layerConnect,      layerAccept,       layerBind,         layerListen,
    layerShutdown,     layerRecv,         layerSend,         layerRecvfrom,
    layerSendto,       layerPoll,         layerAcceptread,   layerTransmitfile,
    layerGetsockname,  layerGetpeername,  layerGetsockopt,   layerSetsockopt,
    layerGetsocketoption, layerSetsocketoption,
};

// Must run before the first identity is requested or looked up, as both take this lock. The lock
// pointer doubles as the mark that the registry is set up.
void _ZT_InitLayerCache(void)
{
    // The registry lives for the process: a restarted runtime keeps the
    // identities already issued.
    if (identity_cache.ml)
        return;
    identity_cache.ml = ZT_NewLock();
    ZT_ASSERT(NULL != identity_cache.ml);
}

// Issues the next identity and files a copy of the name, if any, under it. Two calls with the same
// name get two different identities. On failure the copy is freed and ZT_INVALID_IO_LAYER
// returned.
ZTDescIdentity ZT_GetUniqueIdentity(const char *layer_name)
{
    ZT_ENSURE_INIT();
    char *name = nullptr;
    if (layer_name) {
        name = copyName(layer_name);
        if (!name) {
            ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
            return ZT_INVALID_IO_LAYER;
        }
    }

    for (;;) {
        // Grow outside the lock; the locked step checks that the new array
        // is still large enough, else starts again.
        char **grown = nullptr;
        ZTDescIdentity grownLength = 0;
        {
            ZTLockGuard hold(identity_cache.ml);
            // With ident 14 and length 16, 15 >= 16 is false and slot 15 is still free. With ident
            // 15, 16 >= 16 holds and an array of 32 is prepared.
            if (identity_cache.ident + 1 >= identity_cache.length)
                grownLength = identity_cache.length + kGrowBy;
        }
        if (grownLength) {
            grown = static_cast<char **>(
                ZT_Calloc(static_cast<ZTUint32>(grownLength), sizeof(char *)));
            if (!grown) {
                ZT_Free(name);
                ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
                return ZT_INVALID_IO_LAYER;
            }
        }

        char **replaced = nullptr;
        ZTDescIdentity issued = ZT_INVALID_IO_LAYER;
        bool exhausted = false;
        {
            ZTLockGuard hold(identity_cache.ml);
            ZT_ASSERT((ZTDescIdentity)0x7fff > identity_cache.ident);
            ZTDescIdentity next = identity_cache.ident + 1;
            // With ident at 0x7ffe the test is false and 0x7fff is issued as the last identity;
            // the call after that ends here.
            if (identity_cache.ident >= 0x7fff) {
                exhausted = true;
            } else if (next < identity_cache.length) {
                // Another thread may have grown the array in between. The existing slot is then
                // used, and the spare array is freed below.
                issued = next;
            } else if (grown && next < grownLength) {
                // Slots past the copied part stay null from ZT_Calloc, so the larger array needs
                // no further setup.
                if (identity_cache.name)
                    memcpy(grown, identity_cache.name,
                           sizeof(char *) * static_cast<size_t>(identity_cache.length));
                replaced = identity_cache.name;
                identity_cache.name = grown;
                identity_cache.length = grownLength;
                grown = nullptr;
                issued = next;
            }
            if (issued != ZT_INVALID_IO_LAYER) {
                identity_cache.name[issued] = name;
                identity_cache.ident = issued;
            }
        }
        // Freeing the old array after the lock is released is sound because readers index it only
        // while holding the lock.
        ZT_Free(replaced);
        ZT_Free(grown);
        if (exhausted) {
            ZT_Free(name);
            ZT_SetError(ZT_INSUFFICIENT_RESOURCES_ERROR, 0);
            return ZT_INVALID_IO_LAYER;
        }
        // Nothing was issued because other threads used up the room between the two locked steps,
        // so the next round measures again.
        if (issued != ZT_INVALID_IO_LAYER)
            return issued;
    }
}

const char *ZT_GetNameForIdentity(ZTDescIdentity ident)
{
    ZT_ENSURE_INIT();
    if (ident <= ZT_ZOTA_IO_LAYER)
        return nullptr;
    // Under the lock: a concurrent ZT_GetUniqueIdentity may replace (and
    // free) the array.
    ZTLockGuard hold(identity_cache.ml);
    if (ident > identity_cache.ident)
        return nullptr;
    // The pointer stays valid after the lock is released, since growth moves only the array of
    // pointers and not the strings.
    return identity_cache.name[ident];
}

ZTDescIdentity ZT_GetLayersIdentity(ZTFileDesc *fd)
{
    ZT_ASSERT(NULL != fd);
    return fd->identity;
}

// Searches from the given record down to the bottom, then upwards, so a match below wins over one
// above. Started from the middle of a stack, it still finds the layers on top. Null when no layer
// has the identity.
ZTFileDesc *ZT_GetIdentitiesLayer(ZTFileDesc *fd_stack, ZTDescIdentity id)
{
    // Returns the record passed in without climbing, so the caller must hold the real top for this
    // to mean the top.
    if (id == ZT_TOP_IO_LAYER)
        return fd_stack;
    for (ZTFileDesc *layer = fd_stack; layer; layer = layer->lower)
        if (layer->identity == id)
            return layer;
    for (ZTFileDesc *layer = fd_stack; layer; layer = layer->higher)
        if (layer->identity == id)
            return layer;
    return nullptr;
}

const ZTIOMethods *ZT_GetDefaultIOMethods(void) { return &_zt_layerStubMethods; }

// The record starts zeroed, with no links and no secret. The methods pointer is stored, not the
// table, so the table must outlive the layer.
ZTFileDesc *ZT_CreateIOLayerStub(ZTDescIdentity ident, const ZTIOMethods *methods)
{
    ZT_ASSERT((ZT_ZOTA_IO_LAYER != ident) && (ZT_TOP_IO_LAYER != ident));
    if (ident == ZT_ZOTA_IO_LAYER || ident == ZT_TOP_IO_LAYER) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return nullptr;
    }
    auto *fd = static_cast<ZTFileDesc *>(ZT_Calloc(1, sizeof(ZTFileDesc)));
    if (!fd) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    fd->methods = methods;
    fd->dtor = zl_FDDestructor;
    fd->identity = ident;
    return fd;
}

// Places fd directly above the layer named by id. When that layer is stack itself, the contents of
// the two records are swapped: afterwards stack is the new layer and fd holds the old top, so the
// caller must not go on using fd as its layer. Stack must be the top record, as its higher link is
// then cleared.
ZTStatus ZT_PushIOLayer(ZTFileDesc *stack, ZTDescIdentity id, ZTFileDesc *fd)
{
    ZT_ASSERT(fd != NULL);
    ZT_ASSERT(stack != NULL);
    if (!fd || !stack) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return ZT_FAILURE;
    }
    ZTFileDesc *insert = ZT_GetIdentitiesLayer(stack, id);
    ZT_ASSERT(insert != NULL);
    // Fails when id is not in the stack, or when it names a top other than the caller's handle,
    // where the swap could not keep that handle on top.
    if (!insert || (insert != stack && !insert->higher)) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return ZT_FAILURE;
    }

    if (insert == stack) {
        // The caller's handle must stay the top: it takes the new layer's
        // contents and the new layer's record takes the old top.
        ZTFileDesc copy = *stack;
        *stack = *fd;
        *fd = copy;
        stack->lower = fd;
        stack->higher = nullptr;
        fd->higher = stack;
        // The old top's record moved, so the layer beneath it must point up to the new address. A
        // bottom layer has nothing beneath.
        if (fd->lower)
            fd->lower->higher = fd;
    } else {
        fd->lower = insert;
        fd->higher = insert->higher;
        // The upper neighbour is reached through insert->higher, so its link must be set before
        // the next line overwrites that pointer.
        insert->higher->lower = fd;
        insert->higher = fd;
    }
    return ZT_SUCCESS;
}

// Detaches one layer and hands its record to the caller, who must dispose of it. Popping the top
// undoes the swap made by ZT_PushIOLayer, so stack stays a valid handle to what remains.
ZTFileDesc *ZT_PopIOLayer(ZTFileDesc *stack, ZTDescIdentity id)
{
    ZT_ASSERT(0 != id);
    ZT_ASSERT(NULL != stack);
    if (!stack || id == ZT_ZOTA_IO_LAYER) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return nullptr;
    }
    ZTFileDesc *extract = ZT_GetIdentitiesLayer(stack, id);
    ZT_ASSERT(NULL != extract);
    // A record with nothing below is the bottom of the stack and cannot be taken out; this also
    // catches ZT_TOP_IO_LAYER on a stack of one.
    if (!extract || !extract->lower) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return nullptr;
    }

    if (extract == stack) {
        // The handle takes the contents of the layer below and becomes the
        // new top; that layer's record carries the popped layer out.
        ZTFileDesc *below = stack->lower;
        ZTFileDesc copy = *stack;
        *stack = *below;
        *below = copy;
        stack->higher = nullptr;
        if (stack->lower)
            stack->lower->higher = stack;
        extract = below;
    } else {
        extract->lower->higher = extract->higher;
        extract->higher->lower = extract->lower;
    }
    // With the links cleared, a later zl_FDDestructor on this record leaves its former neighbours
    // alone.
    extract->lower = nullptr;
    extract->higher = nullptr;
    return extract;
}

// Joins the neighbours to each other, then frees the record, which must therefore come from the
// ZT_Malloc family. The secret is not released here; its owner must do that first.
void zl_FDDestructor(ZTFileDesc *fd)
{
    if (fd->lower)
        fd->lower->higher = fd->higher;
    if (fd->higher)
        fd->higher->lower = fd->lower;
    ZT_Free(fd);
}
