// The formatter with mixed signed decimal conversions of several widths in
// one format.
#include <stdio.h>
#include <string.h>
#include <zutl.h>

// Formats four signed values of different widths in a single call, so that an argument fetched
// with the wrong size would also disturb those after it, and returns 1 on a mismatch.
int main(int argc, char **argv)
{
    int debugMode = 0;
    int failed = 0;
    ZLOptState *opt = ZL_CreateOptState(argc, argv, "d:");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        if (st == ZL_OPT_BAD)
            continue;
        if (opt->option == 'd')
            debugMode = 1;
    }
    ZL_DestroyOptState(opt);

    char buffer[128];
    ZT_snprintf(buffer, 128, "%d %hd %lld %ld", 30, (short)-32, (long long)(ZTInt64)333, 64L);
    // The text has 13 characters; comparing 14 bytes includes the terminating null, so extra
    // output after 64 fails too.
    if (memcmp(buffer, "30 -32 333 64", 14) == 0) {
        if (debugMode)
            printf("ZT_snprintf test 2 passed\n");
    } else {
        failed = 1;
        if (debugMode) {
            printf("ZT_snprintf test 2 failed\n");
            printf("Converted string is %s\n", buffer);
            printf("Should be 30 -32 333 64\n");
        }
    }
    if (failed) {
        printf("FAILED\n");
        return 1;
    }
    printf("PASSED\n");
    return 0;
}
