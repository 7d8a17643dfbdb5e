/* Mapping of platform error numbers to runtime error codes, per operation. */
#ifndef ZOTA_ZT_ERRMAP_H
#define ZOTA_ZT_ERRMAP_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_ERRMAP_H */
