// Opening a file that exists must succeed, and so must closing it. The path
// is relative, so the file is looked up below the current directory.
#include <stdio.h>
#include <zota.h>

int main()
{
    static const char path[] = "c:/config.sys";
    ZTFileDesc *fd = ZT_Open(path, ZT_RDONLY, 0666);
    if (fd == NULL) {
        printf("error code is %d \n", (int)ZT_GetError());
        printf("File %s should be found\n", path);
        return 1;
    }
    if (ZT_Close(fd) != ZT_SUCCESS) {
        printf("cannot close file\n");
        printf("error code is %d\n", (int)ZT_GetError());
        return 1;
    }
    printf("Test passed \n");
    return 0;
}
