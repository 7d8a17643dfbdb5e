/* Arena pools. */
#ifndef ZOTA_ZL_ARENA_H
#define ZOTA_ZL_ARENA_H

#include "../zota/zt_types.h"

ZT_BEGIN_EXTERN_C

ZT_END_EXTERN_C

#endif /* ZOTA_ZL_ARENA_H */
