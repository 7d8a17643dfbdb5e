/* Polling and pollable events. */
#ifndef ZOTA_ZT_POLL_H
#define ZOTA_ZT_POLL_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_POLL_H */
