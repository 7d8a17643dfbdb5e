/* Files, directories, file locks, file maps and pipes. */
#ifndef ZOTA_ZT_FILE_H
#define ZOTA_ZT_FILE_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_FILE_H */
