/* Event queues. */
#ifndef ZOTA_ZL_EVENT_H
#define ZOTA_ZL_EVENT_H

#include "../zota/zt_types.h"

ZT_BEGIN_EXTERN_C

ZT_END_EXTERN_C

#endif /* ZOTA_ZL_EVENT_H */
