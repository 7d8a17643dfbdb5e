/* Process creation, waiting and killing. */
#ifndef ZOTA_ZT_PROCESS_H
#define ZOTA_ZT_PROCESS_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_PROCESS_H */
