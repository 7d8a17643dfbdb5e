// A thread that ends at once while the program shuts down: ZT_Cleanup must
// wait for it.
#include <stdio.h>
#include <zutl.h>

// Starts one thread that prints a line and returns, while main goes straight on to ZT_Cleanup
// without any synchronisation of its own.
static int debugMode;

static void childThread(void *)
{
    printf("Child Thread exiting\n");
}

int main(int argc, char **argv)
{
    ZLOptState *opt = ZL_CreateOptState(argc, argv, "d");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        if (st == ZL_OPT_BAD)
            continue;
        if (opt->option == 'd')
            debugMode = 1;
    }
    ZL_DestroyOptState(opt);

    // Being unjoinable, the thread cannot be joined by main, so waiting for it is left wholly to
    // ZT_Cleanup.
    ZTThread *thread = ZT_CreateThread(ZT_USER_THREAD, childThread, NULL, ZT_PRIORITY_NORMAL,
                                       ZT_GLOBAL_THREAD, ZT_UNJOINABLE_THREAD, 0);
    if (thread == NULL) {
        fprintf(stderr, "simple_test: Error - ZT_CreateThread failed: (%ld, %ld)\n",
                (long)ZT_GetError(), (long)ZT_GetOSError());
        return 1;
    }
    ZT_Cleanup();
    return 0;
}
