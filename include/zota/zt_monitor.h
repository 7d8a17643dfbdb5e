/* Re-entrant monitors, cached monitors keyed by address, and counting semaphores. */
#ifndef ZOTA_ZT_MONITOR_H
#define ZOTA_ZT_MONITOR_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_MONITOR_H */
