// Start-up and shutdown steps, and a few calls, of subsystems that other
// parts of the runtime call into. Each is a weak definition: the subsystem's
// own source file provides the real one, which the linker prefers.
#include <unistd.h>

#include "core/runtime.h"

#define ZT_WEAK __attribute__((weak))

ZT_WEAK void _ZT_InitLayerCache(void) {}
ZT_WEAK void _ZT_InitIO(void) {}
ZT_WEAK void _ZT_InitNet(void) {}
ZT_WEAK void _ZT_InitLinker(void) {}
ZT_WEAK void _ZT_InitDtoa(void) {}
ZT_WEAK void _ZT_InitMW(void) {}
ZT_WEAK void _ZT_CleanupFdCache(void) {}

// Until descriptors exist, the standard descriptors are the native handles
// 0 to 2 offset by one, so that none of them is null.
ZT_WEAK ZTFileDesc *ZT_GetSpecialFD(ZTSpecialFD id)
{
    ZT_ENSURE_INIT();
    return reinterpret_cast<ZTFileDesc *>(static_cast<ZTUword>(id) + 1);
}

ZT_WEAK ZTInt32 ZT_Write(ZTFileDesc *fd, const void *buf, ZTInt32 amount)
{
    int native = static_cast<int>(reinterpret_cast<ZTUword>(fd)) - 1;
    return static_cast<ZTInt32>(write(native, buf, static_cast<size_t>(amount)));
}
