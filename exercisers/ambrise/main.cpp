// Opening a name longer than the system accepts must fail with
// ZT_NAME_TOO_LONG_ERROR; a system that takes the name passes as well.
#include <limits.h>
#include <stdio.h>
#include <zutl.h>

// One character more than the longest path name the system takes (PATH_MAX
// counts the terminating null), so the open is refused for its length alone
// and never reaches the file system.
enum { kNameLength = PATH_MAX };

int main()
{
    static char name[kNameLength + 1];
    // "/aaaaaaaaa/aaaaaaaaa/...": a '/' at every tenth position keeps each
    // component short, so only the whole name is too long.
    for (int i = 0; i < kNameLength; i++)
        name[i] = (i % 10 == 0) ? '/' : 'a';
    name[kNameLength] = '\0';

    ZTFileDesc *fd = ZT_Open(name, ZT_RDWR, 0666);
    if (fd == NULL) {
        ZTErrorCode code = ZT_GetError();
        ZL_PrintError("error code is");
        if (code == ZT_NAME_TOO_LONG_ERROR) {
            printf("PASS\n");
            return 0;
        }
        printf("FAIL\n");
        return 1;
    }
    // The descriptor stays open until the process ends.
    printf("Test passed\n");
    return 0;
}
