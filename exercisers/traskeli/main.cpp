// The first thread local, the second global.
#define FIRST_SCOPE ZT_LOCAL_THREAD
#define SECOND_SCOPE ZT_GLOBAL_THREAD
#define TITLE "User-Kernel test\n"
#include "../traskela/main.cpp"
