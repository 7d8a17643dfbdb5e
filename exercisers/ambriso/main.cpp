// Opening with truncation, but without create, a file in a directory that
// does not exist must fail with ZT_FILE_NOT_FOUND_ERROR.
#include <stdio.h>
#include <zota.h>

int main()
{
    ZTFileDesc *fd = ZT_Open("/usr/tmp/ttools/err03.tmp", ZT_RDWR | ZT_TRUNCATE, 0666);
    if (fd != NULL)
        return 1;
    ZTErrorCode code = ZT_GetError();
    printf("error code is %d \n", (int)code);
    if (code == ZT_FILE_NOT_FOUND_ERROR) {
        printf("PASS\n");
        return 0;
    }
    printf("FAIL\n");
    return 1;
}
