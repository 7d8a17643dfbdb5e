/* Wait groups: waiting for receives on many descriptors at once. */
#ifndef ZOTA_ZT_WAITGROUP_H
#define ZOTA_ZT_WAITGROUP_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_WAITGROUP_H */
