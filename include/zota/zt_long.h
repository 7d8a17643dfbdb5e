/* 64-bit integer helpers and bit logarithms. */
#ifndef ZOTA_ZT_LONG_H
#define ZOTA_ZT_LONG_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_LONG_H */
