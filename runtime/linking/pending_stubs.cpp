// TEMPORARY: a weak stand-in for ZT_FileDesc2NativeHandle until descriptors
// land on main; removed at the merge.
#include <zota.h>

#define WEAK __attribute__((weak, visibility("default")))

// Until descriptors land, ZT_GetSpecialFD's placeholder encodes native handle
// n as the pointer value n + 1.
extern "C" WEAK ZTInt32 ZT_FileDesc2NativeHandle(ZTFileDesc *fd)
{
    return static_cast<ZTInt32>(reinterpret_cast<ZTUword>(fd)) - 1;
}
