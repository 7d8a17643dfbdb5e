/* File descriptors, method tables, the descriptor cache and I/O layers. */
#ifndef ZOTA_ZT_IO_H
#define ZOTA_ZT_IO_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

typedef enum ZTSpecialFD {
    ZT_StandardInput = 0,
    ZT_StandardOutput = 1,
    ZT_StandardError = 2
} ZTSpecialFD;

/* The runtime's descriptor for standard input, output or error. */
ZT_EXTERN(ZTFileDesc *) ZT_GetSpecialFD(ZTSpecialFD id);

/* Writes amount bytes; returns the number written or -1. */
ZT_EXTERN(ZTInt32) ZT_Write(ZTFileDesc *fd, const void *buf, ZTInt32 amount);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_IO_H */
