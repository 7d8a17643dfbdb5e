// Joining threads of different scopes and priorities: a low-priority and a
// high-priority thread with empty bodies are created, then joined in turn.
// The sibling programs include this file with other scopes and titles.
#include <stdio.h>
#include <zutl.h>

#ifndef FIRST_SCOPE
// The three macros go together, as the guard looks at FIRST_SCOPE only. TITLE is handed to printf
// as the format itself, so it must hold no percent sign and has to bring its own newline.
#define FIRST_SCOPE ZT_GLOBAL_THREAD
#define SECOND_SCOPE ZT_LOCAL_THREAD
#define TITLE "Kernel-User test\n"
#endif

static int debugMode;
// Written only by the thread that runs joinTest and runTest, never by the created threads, so it
// needs no lock.
static int failed;

// With nothing to do, a thread may be over before its join is reached, so the joins have to work
// on finished and running threads alike.
static void emptyBody(void *) {}

static void joinTest(void)
{
    ZTThread *low = ZT_CreateThread(ZT_USER_THREAD, emptyBody, NULL, ZT_PRIORITY_LOW, FIRST_SCOPE,
                                    ZT_JOINABLE_THREAD, 0);
    if (!low) {
        failed = 1;
        if (debugMode)
            printf("\tcannot create low priority thread\n");
        return;
    }
    ZTThread *high = ZT_CreateThread(ZT_USER_THREAD, emptyBody, NULL, ZT_PRIORITY_HIGH,
                                     SECOND_SCOPE, ZT_JOINABLE_THREAD, 0);
    if (!high) {
        failed = 1;
        if (debugMode)
            printf("\tcannot create high priority thread\n");
        return;
    }
    if (ZT_JoinThread(low) == ZT_FAILURE) {
        failed = 1;
        if (debugMode)
            printf("\tcannot join low priority thread\n");
    } else if (debugMode) {
        printf("\tjoined low priority thread\n");
    }
    // Tried even if the first join failed, so one run reports on both threads; either failure is
    // enough to make the result FAIL.
    if (ZT_JoinThread(high) == ZT_FAILURE) {
        failed = 1;
        if (debugMode)
            printf("\tcannot join high priority thread\n");
    } else if (debugMode) {
        printf("\tjoined high priority thread\n");
    }
}

static ZTIntn runTest(ZTIntn argc, char **argv)
{
    ZLOptState *opt = ZL_CreateOptState(argc, argv, "d:");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        if (st == ZL_OPT_BAD)
            continue;
        if (opt->option == 'd')
            debugMode = 1;
    }
    ZL_DestroyOptState(opt);

    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    if (debugMode)
        printf(TITLE);
    joinTest();
    if (failed) {
        printf("FAIL\n");
        return 1;
    }
    printf("PASS\n");
    return 0;
}

int main(int argc, char **argv)
{
    return ZT_Initialize(runTest, argc, argv, 0);
}
