// A scenario that does not apply to this platform: it only says so.
#include <stdio.h>

int main()
{
    printf("The fork test is applicable to Unix only.\n");
    return 0;
}
