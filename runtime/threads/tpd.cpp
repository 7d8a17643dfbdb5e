// Thread-private data: process-wide indexes, a value per thread under each,
// and destructors run when a thread ends.
#include "core/runtime.h"
#include "threads/thread_internal.h"

// The destructor of each index; written once, right after the index is
// taken and before it is handed out.
ZTThreadPrivateDTOR *_zt_tpd_destructors;
ZTInt32 _zt_privateLimit;
// The last index handed out; indexes are never returned or reused.
static ZTInt32 _zt_privateLastIndex;

static constexpr ZTInt32 kPrivateLimit = 128;

void _ZT_InitTPD(void)
{
    if (!_zt_tpd_destructors) {
        _zt_tpd_destructors = static_cast<ZTThreadPrivateDTOR *>(
            ZT_Calloc(kPrivateLimit, sizeof(ZTThreadPrivateDTOR)));
    }
    ZT_ASSERT(NULL != _zt_tpd_destructors);
    _zt_privateLimit = kPrivateLimit;
}

void _ZT_CleanupTPD(void) {}

ZTStatus ZT_NewThreadPrivateIndex(ZTUintn *newIndex, ZTThreadPrivateDTOR destructor)
{
    ZT_ENSURE_INIT();
    ZT_ASSERT(NULL != newIndex);
    ZT_ASSERT(NULL != _zt_tpd_destructors);
    ZTInt32 index = ZT_AtomicIncrement(&_zt_privateLastIndex);
    // Failed requests keep counting; after 2^31 of them the counter wraps
    // negative, which must not reach the table either.
    if (index <= 0 || index >= _zt_privateLimit) {
        ZT_SetError(ZT_TPD_RANGE_ERROR, 0);
        return ZT_FAILURE;
    }
    __atomic_store_n(&_zt_tpd_destructors[index], destructor, __ATOMIC_RELEASE);
    *newIndex = static_cast<ZTUintn>(index);
    return ZT_SUCCESS;
}

ZTStatus ZT_SetThreadPrivate(ZTUintn index, void *priv)
{
    // A thread the runtime does not know has no array to hold the value.
    ZTThread *self = ZT_GetCurrentThread();
    ZTInt32 last = __atomic_load_n(&_zt_privateLastIndex, __ATOMIC_ACQUIRE);
    if (index >= static_cast<ZTUintn>(_zt_privateLimit) ||
        (last >= 0 && index > static_cast<ZTUintn>(last)) || !self) {
        ZT_SetError(ZT_TPD_RANGE_ERROR, 0);
        return ZT_FAILURE;
    }
    ZT_ASSERT(((NULL == self->privateData) && (0 == self->tpdLength)) ||
              ((NULL != self->privateData) && (0 != self->tpdLength)));
    if (!self->privateData) {
        self->privateData =
            static_cast<void **>(ZT_Calloc(static_cast<ZTUint32>(_zt_privateLimit), sizeof(void *)));
        if (!self->privateData) {
            ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
            return ZT_FAILURE;
        }
        self->tpdLength = static_cast<ZTUint32>(_zt_privateLimit);
    }
    ZTThreadPrivateDTOR dtor = __atomic_load_n(&_zt_tpd_destructors[index], __ATOMIC_ACQUIRE);
    if (void *old = self->privateData[index]; old && dtor) {
        self->privateData[index] = nullptr;
        dtor(old);
    }
    self->privateData[index] = priv;
    return ZT_SUCCESS;
}

void *ZT_GetThreadPrivate(ZTUintn index)
{
    ZTThread *self = ZT_GetCurrentThread();
    if (!self || !self->privateData || index >= self->tpdLength)
        return nullptr;
    return self->privateData[index];
}

void _ZT_DestroyThreadPrivate(ZTThread *self)
{
    if (!self->privateData)
        return;
    ZT_ASSERT(0 != self->tpdLength);
    for (int pass = 0; pass < 5; pass++) {
        bool ran = false;
        for (ZTUint32 i = 0; i < self->tpdLength; i++) {
            void *value = self->privateData[i];
            ZTThreadPrivateDTOR dtor = __atomic_load_n(&_zt_tpd_destructors[i], __ATOMIC_ACQUIRE);
            if (value && dtor) {
                self->privateData[i] = nullptr;
                dtor(value);
                ran = true;
            }
        }
        if (!ran)
            break;
    }
    ZT_Free(self->privateData);
    self->privateData = nullptr;
    self->tpdLength = 0;
}
