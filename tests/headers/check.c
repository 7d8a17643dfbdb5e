/* The umbrella headers compile as strict C (built as C99 and as C11). */
#include <zota.h>
#include <zutl.h>
#include <zdat.h>

int zota_headers_compile_as_c(void)
{
    ZTOnceControl once = {0, 0, ZT_SUCCESS};
    return once.done + (int)sizeof(ZTIntervalTime);
}
