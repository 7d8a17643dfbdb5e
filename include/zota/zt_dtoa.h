/* Floating-point conversion: string to double and double to string. */
#ifndef ZOTA_ZT_DTOA_H
#define ZOTA_ZT_DTOA_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_DTOA_H */
