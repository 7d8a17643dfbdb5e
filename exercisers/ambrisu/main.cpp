// A scenario that does not apply to this platform: it only says so.
#include <stdio.h>

int main()
{
    printf("ambrisu: Test not valid on MS-Windows.\n\tNo concept of 'mode' on Open() call\n");
    return 0;
}
