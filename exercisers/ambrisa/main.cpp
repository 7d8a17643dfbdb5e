// Opening a file that does not exist must fail with
// ZT_FILE_NOT_FOUND_ERROR.
#include <stdio.h>
#include <zota.h>

int main()
{
    static const char path[] = "/no/such/file.tmp";
    // ZT_RDONLY brings no create flag, so the open cannot make the missing file itself.
    ZTFileDesc *fd = ZT_Open(path, ZT_RDONLY, 0666);
    if (fd == NULL) {
        ZTErrorCode code = ZT_GetError();
        // Only this code passes; a failure for another reason, such as denied access, exits with
        // 1.
        if (code == ZT_FILE_NOT_FOUND_ERROR) {
            printf("error code is ZT_FILE_NOT_FOUND_ERROR, as expected\n");
            printf("PASS\n");
            return 0;
        }
        printf("error code is %d \n", (int)code);
        printf("FAIL\n");
        return 1;
    }
    printf("File %s exists on this machine!?\n", path);
    // The exit status is 1 whether or not the close works.
    if (ZT_Close(fd) != ZT_SUCCESS) {
        printf("cannot close file\n");
        printf("error code is %d \n", (int)ZT_GetError());
    }
    printf("FAIL\n");
    return 1;
}
