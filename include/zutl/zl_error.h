/* Printing the calling thread's runtime error. */
#ifndef ZOTA_ZL_ERROR_H
#define ZOTA_ZL_ERROR_H

#include "../zota/zt_types.h"

ZT_BEGIN_EXTERN_C

/* Writes the calling thread's error to fd as one line: "msg: " when msg is
 * not null, then the code's name, the code in parentheses and the platform
 * error number, for example
 *     connect: ZT_CONNECT_REFUSED_ERROR(-5981), oserror = 111
 * A code outside the runtime's range is written as
 *     " (%d)OUT OF RANGE, oserror = %d". */
ZL_EXTERN(void) ZL_FPrintError(ZTFileDesc *fd, const char *msg);

/* ZL_FPrintError on the runtime's standard-error descriptor. */
ZL_EXTERN(void) ZL_PrintError(const char *msg);

ZT_END_EXTERN_C

#endif /* ZOTA_ZL_ERROR_H */
