// Many notifies and notify-alls on many condition variables of one lock,
// with nobody waiting: all are recorded and delivered harmlessly.
#include <stdio.h>
#include <stdlib.h>
#include <zutl.h>

#include "../check.h"

// Creates a number of condition variables on one lock and, in each loop, sends every one of them a
// pseudo-random mix of notifies while holding that lock. No thread ever waits, so the run succeeds
// by getting through the calls and the clean-up without a failed check.
static int conditions = 10;
static int loops = 1;

static void usage(void)
{
    ZTFileDesc *err = ZT_GetSpecialFD(ZT_StandardError);
    ZT_fprintf(err, "glosbarn usage: [-c n] [-l n] [-h]\n");
    ZT_fprintf(err, "\t-c n Number of conditions per lock       (default: 10)\n");
    ZT_fprintf(err, "\t-l n Number of times to loop the test    (default:  1)\n");
    ZT_fprintf(err, "\t-h   This message and nothing else\n");
}

static ZTIntn runTest(ZTIntn argc, char **argv)
{
    ZLOptState *opt = ZL_CreateOptState(argc, argv, "hsc:l:");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        if (st == ZL_OPT_BAD)
            continue;
        switch (opt->option) {
        case 'c':
            // Without a value the default stays, while text without a number gives 0 and is raised
            // to 1 below.
            conditions = opt->value ? atoi(opt->value) : conditions;
            break;
        case 'l':
            loops = opt->value ? atoi(opt->value) : loops;
            break;
        case 's':
            break;
        case 0:
        case 'h':
        default:
            usage();
            ZL_DestroyOptState(opt);
            return 2;
        }
    }
    ZL_DestroyOptState(opt);
    // Keeps the count positive, because it is cast to an unsigned type for the allocation.
    if (conditions < 1)
        conditions = 1;

    ZTFileDesc *err = ZT_GetSpecialFD(ZT_StandardError);
    ZT_fprintf(err, "Settings\n");
    ZT_fprintf(err, "\tConditions / lock: %d\n", conditions);
    ZT_fprintf(err, "\tLoops to run test: %d\n", loops);

    ZTLock *ml = ZT_NewLock();
    CHECK(NULL != ml);
    ZTCondVar **cv = (ZTCondVar **)ZT_Calloc((ZTUint32)conditions, sizeof(ZTCondVar *));
    CHECK(NULL != cv);
    for (int index = 0; index < conditions; index++) {
        cv[index] = ZT_NewCondVar(ml);
        CHECK(NULL != cv[index]);
    }

    for (int loop = 0; loop < loops; loop++) {
        ZT_Lock(ml);
        for (int index = 0; index < conditions; index++) {
            // The remainder by 8 picks the action: 16 leaves 0 and notifies all, 21 leaves 5 and
            // sends five single notifies. rand is never seeded, so a given C library repeats the
            // same sequence in each run.
            int r = rand() >> 16;
            if (r % 8 == 0) {
                ZT_NotifyAllCondVar(cv[index]);
            } else {
                for (int n = r % 8; n > 0; n--)
                    ZT_NotifyCondVar(cv[index]);
            }
        }
        ZT_Unlock(ml);
    }

    // The condition variables must go before the lock they were created on.
    for (int index = 0; index < conditions; index++)
        ZT_DestroyCondVar(cv[index]);
    ZT_Free(cv);
    ZT_DestroyLock(ml);
    printf("PASS\n");
    return 0;
}

int main(int argc, char **argv)
{
    return ZT_Initialize(runTest, argc, argv, 0);
}
