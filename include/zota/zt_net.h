/* Network addresses, byte order, host and protocol lookup. */
#ifndef ZOTA_ZT_NET_H
#define ZOTA_ZT_NET_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_NET_H */
