/* zutl21: string functions, base64, option parsing and error printing, built
 * on the runtime's public interface. Link with -lzutl21 -lzota21. */
#ifndef ZUTL_H
#define ZUTL_H

#include "zota.h"
#include "zutl/zl_string.h"
#include "zutl/zl_base64.h"
#include "zutl/zl_getopt.h"
#include "zutl/zl_error.h"

#endif /* ZUTL_H */
