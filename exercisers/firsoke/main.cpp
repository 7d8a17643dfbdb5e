// Thread-private data: indexes, values, destructors (called exactly when a
// value is replaced, cleared or left at thread exit) and the index range.
#include <stdio.h>
#include <zutl.h>

static int debugMode;
static int failed;
static int shouldBeCalled;  // a destructor call is expected
static int wasCalled;       // a destructor call happened
static ZTUintn keys[128];
static ZTFileDesc *output;

static void reportFailure(const char *expectation, int line)
{
    ZT_fprintf(output, "'%s' in file: %s: %d\n", expectation, "firsoke", line);
}

#define EXPECT_TRUE(_cond)                     \
    do {                                       \
        if (!(_cond)) {                        \
            reportFailure(#_cond, __LINE__);   \
            failed = 1;                        \
        }                                      \
    } while (0)

static void destructor(void *data)
{
    if (NULL == data) {
        reportFailure("NULL != data", __LINE__);
        failed = 1;
    }
    if (!shouldBeCalled)
        failed = 1;
    wasCalled = 1;
}

// Reports the two flags after a step, fails the test when they differ, and
// resets them for the next step.
static void check(int line)
{
    if (debugMode) {
        ZT_fprintf(output, "@ line %d destructor should%s have been called and was%s\n", line,
                   shouldBeCalled ? "" : " NOT", wasCalled ? "" : " NOT");
    }
    if (shouldBeCalled != wasCalled)
        failed = 1;
    shouldBeCalled = 0;
    wasCalled = 0;
}

static void setAll(ZTUintn from, ZTUintn to, void *value, int expectDestructor)
{
    shouldBeCalled = expectDestructor;
    for (ZTUintn i = from; i < to; i++) {
        ZTStatus rv = ZT_SetThreadPrivate(keys[i], value);
        EXPECT_TRUE(ZT_SUCCESS == rv);
    }
}

// The sequence of reads and sets each thread performs on its own values.
static void sequence(int extensionsMade)
{
    static const char *const texts[4] = {"Key #0", "Key #1", "Key #2", "Key #3"};
    // The first eight index slots read null before anything is set; a value
    // there is only reported.
    for (ZTUintn i = 0; i < 8; i++) {
        void *pd = ZT_GetThreadPrivate(i);
        if (pd != NULL && debugMode)
            reportFailure("NULL == pd", __LINE__);
    }
    shouldBeCalled = 0;
    for (ZTUintn i = 0; i < 4; i++) {
        ZTStatus rv = ZT_SetThreadPrivate(keys[i], (void *)texts[i]);
        EXPECT_TRUE(ZT_SUCCESS == rv);
    }
    check(__LINE__);
    shouldBeCalled = 1;
    for (ZTUintn i = 0; i < 4; i++) {
        ZTStatus rv = ZT_SetThreadPrivate(keys[i], (void *)texts[i]);
        EXPECT_TRUE(ZT_SUCCESS == rv);
    }
    check(__LINE__);
    setAll(0, 4, NULL, 1);
    check(__LINE__);
    setAll(0, 4, NULL, 0);
    check(__LINE__);

    if (!extensionsMade) {
        for (ZTUintn i = 8; i <= 126; i++) {
            ZTStatus rv = ZT_NewThreadPrivateIndex(&keys[i], destructor);
            EXPECT_TRUE(ZT_SUCCESS == rv);
        }
    }
    setAll(8, 127, (void *)"EXTENSION", 0);
    check(__LINE__);
    setAll(8, 127, NULL, 1);
    check(__LINE__);
    setAll(8, 127, NULL, 0);
    check(__LINE__);
}

static void secondThread(void *)
{
    sequence(1);
    // Leave values set: the thread's end must run their destructors.
    setAll(0, 4, (void *)"Key #0", 0);
    check(__LINE__);
    shouldBeCalled = 1;
}

int main(int argc, char **argv)
{
    ZLOptState *opt = ZL_CreateOptState(argc, argv, "dl:r:");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        if (st == ZL_OPT_BAD)
            continue;
        if (opt->option == 'd')
            debugMode = 1;
    }
    ZL_DestroyOptState(opt);
    output = ZT_GetSpecialFD(ZT_StandardOutput);

    for (ZTUintn i = 0; i < 4; i++) {
        ZTStatus rv = ZT_NewThreadPrivateIndex(&keys[i], destructor);
        EXPECT_TRUE(ZT_SUCCESS == rv);
    }
    sequence(0);

    ZTThread *thread = ZT_CreateThread(ZT_USER_THREAD, secondThread, NULL, ZT_PRIORITY_NORMAL,
                                       ZT_LOCAL_THREAD, ZT_JOINABLE_THREAD, 0);
    EXPECT_TRUE(NULL != thread);
    if (thread) {
        ZTStatus rv = ZT_JoinThread(thread);
        EXPECT_TRUE(ZT_SUCCESS == rv);
    }
    check(__LINE__);

    ZT_fprintf(output, "%s\n", failed ? "FAILED" : "PASSED");
    return 0;
}
