/* Thread information: register capture and stack scanning. */
#ifndef ZOTA_ZT_THREADINFO_H
#define ZOTA_ZT_THREADINFO_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_THREADINFO_H */
