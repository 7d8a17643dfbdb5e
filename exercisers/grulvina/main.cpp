// The formatter's h, l and ll length modifiers in hexadecimal: -1 of each
// width must print all of that width's digits and no more.
#include <stdio.h>
#include <string.h>
#include <zutl.h>

int main(int argc, char **argv)
{
    int debugMode = 0;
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
    ZT_snprintf(buffer, 128, "%hx %x %lx %llx", (short)-1, -1, -1L, (long long)(ZTInt64)-1);

    // A long has as many hexadecimal digits as it has nibbles.
    char expected[128];
    strcpy(expected, "ffff ");
    strcat(expected, "ffffffff ");
    for (size_t digit = 0; digit < 2 * sizeof(long); digit++)
        strcat(expected, "f");
    strcat(expected, " ffffffffffffffff");

    if (strcmp(buffer, expected) == 0) {
        if (debugMode)
            printf("ZT_snprintf test 1 passed\n");
        else
            printf("PASS\n");
    } else {
        if (debugMode) {
            printf("ZT_snprintf test 1 failed\n");
            printf("Converted string is %s\n", buffer);
            printf("Should be %s\n", expected);
        } else {
            printf("FAIL\n");
        }
    }
    return 0;
}
