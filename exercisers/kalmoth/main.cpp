// A scenario that does not apply to this platform: it only says so.
#include <stdio.h>

int main()
{
    printf("This test applies to IRIX only.\n");
    return 0;
}
