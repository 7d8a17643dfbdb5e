/*
 * Checks the 32-bit atomic operations, first on one thread against a table of expected results,
 * then with eight threads competing for the same variables. The contended tests ignore the
 * interleaving and look only at the end state, a total or a full set of values that a lost or
 * doubled update would upset. The ordered lock calls are held to one outcome: failure with
 * ZT_NOT_IMPLEMENTED_ERROR.
 */
#include <gtest/gtest.h>
#include <zota.h>

#include <limits.h>

#include <algorithm>
#include <vector>

#include "threads/sync_helpers.h"

namespace {

TEST(Atomic, ResultsAndWrapAround)
{
    struct Case {
        const char *what;
        ZTInt32 start;
        ZTInt32 (*op)(ZTInt32 *);
        // What the call returns. It differs from after only in the set row, where 7 comes back
        // while 99 is stored.
        ZTInt32 result;
        ZTInt32 after;
    };
    const Case cases[] = {
        {"increment", 41, ZT_AtomicIncrement, 42, 42},
        {"increment wraps", INT_MAX, ZT_AtomicIncrement, INT_MIN, INT_MIN},
        {"decrement", 0, ZT_AtomicDecrement, -1, -1},
        {"decrement wraps", INT_MIN, ZT_AtomicDecrement, INT_MAX, INT_MAX},
        {"add", 10, [](ZTInt32 *p) { return ZT_AtomicAdd(p, -25); }, -15, -15},
        {"add wraps", INT_MAX, [](ZTInt32 *p) { return ZT_AtomicAdd(p, 2); }, INT_MIN + 1,
         INT_MIN + 1},
        {"set returns the old value", 7, [](ZTInt32 *p) { return ZT_AtomicSet(p, 99); }, 7, 99},
    };
    for (const Case &c : cases) {
        ZTInt32 v = c.start;
        EXPECT_EQ(c.op(&v), c.result) << c.what;
        EXPECT_EQ(v, c.after) << c.what;
    }
}

TEST(Atomic, ConcurrentUpdatesAreNeverLost)
{
    constexpr int kThreads = 8, kRounds = 100000;
    ZTInt32 counter = 0, added = 0;
    zt_test::RunThreads(kThreads, [&](int t) {
        for (int i = 0; i < kRounds; i++) {
            ZT_AtomicIncrement(&counter);
            ZT_AtomicAdd(&added, t + 1);
            // Only odd rounds undo the increment, so each thread leaves 50000 on the counter and
            // eight threads leave 400000.
            if (i % 2)
                ZT_AtomicDecrement(&counter);
        }
    });
    EXPECT_EQ(counter, kThreads * kRounds / 2);
    // Thread t adds t + 1 per round: 1 + 2 + ... + 8 = 36, times 100000 rounds makes 3600000.
    EXPECT_EQ(added, kRounds * (kThreads * (kThreads + 1) / 2));
}

// Every value stored by ZT_AtomicSet comes back exactly once: from a later
// set, or as the final value.
TEST(Atomic, SetHandsBackEachStoredValueOnce)
{
    constexpr int kThreads = 8, kRounds = 20000;
    ZTInt32 slot = 0;
    std::vector<ZTInt32> returned[kThreads];
    zt_test::RunThreads(kThreads, [&](int t) {
        // No two threads store the same value: thread 0 stores 1 to 20000, thread 1 stores 20001
        // to 40000. Zero stays reserved for the initial content of slot.
        for (int i = 0; i < kRounds; i++)
            returned[t].push_back(ZT_AtomicSet(&slot, t * kRounds + i + 1));
    });
    std::vector<ZTInt32> all{slot};
    for (auto &r : returned)
        all.insert(all.end(), r.begin(), r.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), static_cast<size_t>(kThreads * kRounds + 1));
    for (size_t i = 0; i < all.size(); i++)
        ASSERT_EQ(all[i], static_cast<ZTInt32>(i));
}

TEST(OrderedLock, IsNotProvided)
{
    // Cleared before each call, so that a code left by the previous one cannot satisfy the next
    // check.
    ZT_SetError(0, 0);
    EXPECT_EQ(ZT_CreateOrderedLock(1, "order"), nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_NOT_IMPLEMENTED_ERROR);
    ZT_SetError(0, 0);
    EXPECT_EQ(ZT_UnlockOrderedLock(nullptr), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_NOT_IMPLEMENTED_ERROR);
    ZT_SetError(0, 0);
    ZT_LockOrderedLock(nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_NOT_IMPLEMENTED_ERROR);
    ZT_SetError(0, 0);
    ZT_DestroyOrderedLock(nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_NOT_IMPLEMENTED_ERROR);
}

}  // namespace
