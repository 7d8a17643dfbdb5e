/* Loading shared libraries and looking up their symbols. */
#ifndef ZOTA_ZT_LINK_H
#define ZOTA_ZT_LINK_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_LINK_H */
