// Both threads global.
#define FIRST_SCOPE ZT_GLOBAL_THREAD
#define SECOND_SCOPE ZT_GLOBAL_THREAD
#define TITLE "Kernel-Kernel test\n"
#include "../traskela/main.cpp"
