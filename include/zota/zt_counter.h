/* Named counters. */
#ifndef ZOTA_ZT_COUNTER_H
#define ZOTA_ZT_COUNTER_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_COUNTER_H */
