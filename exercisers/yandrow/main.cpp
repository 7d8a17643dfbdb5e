// Timed condition waits made right after start-up must last as long as
// asked: a thread waits one second while the main thread waits three.
#include <stdio.h>
#include <zota.h>

#include "../check.h"

static ZTLock *lock1, *lock2;
static ZTCondVar *cv1, *cv2;

static void waitOneSecond(void *)
{
    ZT_Lock(lock1);
    ZT_WaitCondVar(cv1, ZT_MillisecondsToInterval(1000));
    ZT_Unlock(lock1);
}

int main()
{
    // The runtime starts with this first call.
    lock1 = ZT_NewLock();
    CHECK(NULL != lock1);
    cv1 = ZT_NewCondVar(lock1);
    CHECK(NULL != cv1);
    lock2 = ZT_NewLock();
    CHECK(NULL != lock2);
    cv2 = ZT_NewCondVar(lock2);
    CHECK(NULL != cv2);

    ZTIntervalTime start = ZT_IntervalNow();
    ZTThread *thread = ZT_CreateThread(ZT_USER_THREAD, waitOneSecond, NULL, ZT_PRIORITY_NORMAL,
                                       ZT_LOCAL_THREAD, ZT_JOINABLE_THREAD, 0);
    CHECK(NULL != thread);

    ZT_Lock(lock2);
    ZT_WaitCondVar(cv2, ZT_MillisecondsToInterval(3000));
    ZT_Unlock(lock2);
    ZT_JoinThread(thread);

    ZTUint32 elapsed = ZT_IntervalToMilliseconds(ZT_IntervalNow() - start);
    if (elapsed < 2900 || elapsed > 3100) {
        printf("Elapsed time should be %u ms but is %u ms\n", 3000u, elapsed);
        printf("FAIL\n");
        return 1;
    }
    printf("PASS\n");
    return 0;
}
