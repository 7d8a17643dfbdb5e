// Both threads local.
#define FIRST_SCOPE ZT_LOCAL_THREAD
#define SECOND_SCOPE ZT_LOCAL_THREAD
#define TITLE "User-User test\n"
#include "../traskela/main.cpp"
