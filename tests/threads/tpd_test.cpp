/*
 * Checks per-thread value slots: how indexes are handed out, what storing and reading a slot
 * returns, and when a slot's destructor runs. Destructors registered as `record` append the value
 * they receive to a shared list, which the tests drain with `takeCalls` to see what was destroyed.
 * The values are small integers cast to pointers and are not dereferenced here. Index counts such
 * as 1, 2 and 127 come out right only if no index was handed out earlier in the process.
 */
#include <gtest/gtest.h>
#include <zota.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "threads/sync_helpers.h"
#include "threads/thread_internal.h"

namespace {

// Destructor calls, recorded in order.
std::mutex g_callsMutex;
// Guarded by g_callsMutex, because destructors run on whichever thread ends or replaces a value.
std::vector<void *> g_calls;

void record(void *p)
{
    std::lock_guard<std::mutex> hold(g_callsMutex);
    g_calls.push_back(p);
}

// Moves the list out and leaves it empty under one lock, so a later call returns only what was
// recorded in between.
std::vector<void *> takeCalls()
{
    std::lock_guard<std::mutex> hold(g_callsMutex);
    return std::exchange(g_calls, {});
}

void *P(int n) { return reinterpret_cast<void *>(static_cast<uintptr_t>(n)); }

TEST(ThreadPrivate, IndexesStartAtOneAndRunOutAt128)
{
    ZTUintn index = 0;
    ASSERT_EQ(ZT_NewThreadPrivateIndex(&index, nullptr), ZT_SUCCESS);
    EXPECT_EQ(index, 1u);
    ASSERT_EQ(ZT_NewThreadPrivateIndex(&index, record), ZT_SUCCESS);
    EXPECT_EQ(index, 2u);
    // The loop takes 3 to 127, the last of the 127 usable indexes; 0 is not handed out.
    for (ZTUintn expected = 3; expected < 128; expected++) {
        ASSERT_EQ(ZT_NewThreadPrivateIndex(&index, nullptr), ZT_SUCCESS);
        ASSERT_EQ(index, expected);
    }
    for (int i = 0; i < 3; i++) {  // every later request fails too
        // Error and index are both reset each round, so neither a stale error code nor a stale
        // index can pass for a fresh result.
        ZT_SetError(0, 0);
        index = 999;
        EXPECT_EQ(ZT_NewThreadPrivateIndex(&index, nullptr), ZT_FAILURE);
        EXPECT_EQ(ZT_GetError(), ZT_TPD_RANGE_ERROR);
        EXPECT_EQ(index, 999u);
    }
    // The last index handed out still works.
    EXPECT_EQ(ZT_SetThreadPrivate(127, P(5)), ZT_SUCCESS);
    EXPECT_EQ(ZT_GetThreadPrivate(127), P(5));
}

TEST(ThreadPrivate, IndexesAreUniqueUnderConcurrentRequests)
{
    std::vector<ZTUintn> got[8];
    zt_test::RunThreads(8, [&](int t) {
        ZTUintn index;
        while (ZT_NewThreadPrivateIndex(&index, nullptr) == ZT_SUCCESS)
            got[t].push_back(index);
    });
    std::vector<ZTUintn> all;
    for (auto &g : got)
        all.insert(all.end(), g.begin(), g.end());
    std::sort(all.begin(), all.end());
    // Once sorted, entry i equal to i + 1 rules out duplicates and gaps: a repeated 5 would sit
    // where 6 belongs.
    ASSERT_EQ(all.size(), 127u);
    for (ZTUintn i = 0; i < all.size(); i++)
        EXPECT_EQ(all[i], i + 1);
}

TEST(ThreadPrivate, RangeErrorsAndUnsetValues)
{
    ZTUintn index;
    ASSERT_EQ(ZT_NewThreadPrivateIndex(&index, nullptr), ZT_SUCCESS);
    // Nothing set yet: every index reads null, also indexes never handed out.
    for (ZTUintn i : {0u, index, index + 1, 127u, 128u, 100000u})
        EXPECT_EQ(ZT_GetThreadPrivate(i), nullptr) << i;

    // The next free index, the first past the limit, and the largest unsigned value, which would
    // wrap to 0 in a check that adds 1.
    for (ZTUintn bad : {index + 1, 128u, 0xFFFFFFFFu}) {
        ZT_SetError(0, 0);
        EXPECT_EQ(ZT_SetThreadPrivate(bad, P(1)), ZT_FAILURE) << bad;
        EXPECT_EQ(ZT_GetError(), ZT_TPD_RANGE_ERROR);
    }

    // A thread the runtime does not know has nowhere to keep a value.
    ZTStatus foreignSet = ZT_SUCCESS;
    void *foreignGet = P(1);
    std::thread([&] {
        foreignSet = ZT_SetThreadPrivate(index, P(3));
        foreignGet = ZT_GetThreadPrivate(index);
    }).join();
    EXPECT_EQ(foreignSet, ZT_FAILURE);
    EXPECT_EQ(foreignGet, nullptr);
}

TEST(ThreadPrivate, ReplacingAValueDestroysTheOldOne)
{
    ZTUintn withDtor, withoutDtor;
    ASSERT_EQ(ZT_NewThreadPrivateIndex(&withDtor, record), ZT_SUCCESS);
    ASSERT_EQ(ZT_NewThreadPrivateIndex(&withoutDtor, nullptr), ZT_SUCCESS);

    ASSERT_EQ(ZT_SetThreadPrivate(withDtor, P(1)), ZT_SUCCESS);
    EXPECT_TRUE(takeCalls().empty());
    ASSERT_EQ(ZT_SetThreadPrivate(withDtor, P(2)), ZT_SUCCESS);
    EXPECT_EQ(takeCalls(), std::vector<void *>{P(1)});
    EXPECT_EQ(ZT_GetThreadPrivate(withDtor), P(2));
    ASSERT_EQ(ZT_SetThreadPrivate(withDtor, nullptr), ZT_SUCCESS);
    EXPECT_EQ(takeCalls(), std::vector<void *>{P(2)});
    ASSERT_EQ(ZT_SetThreadPrivate(withDtor, nullptr), ZT_SUCCESS);  // null over null
    EXPECT_TRUE(takeCalls().empty());

    ASSERT_EQ(ZT_SetThreadPrivate(withoutDtor, P(3)), ZT_SUCCESS);
    ASSERT_EQ(ZT_SetThreadPrivate(withoutDtor, P(4)), ZT_SUCCESS);
    EXPECT_TRUE(takeCalls().empty());
    EXPECT_EQ(ZT_GetThreadPrivate(withoutDtor), P(4));
}

TEST(ThreadPrivate, ValuesAreDestroyedOnceWhenTheThreadEnds)
{
    ZTUintn a, b, none;
    ASSERT_EQ(ZT_NewThreadPrivateIndex(&a, record), ZT_SUCCESS);
    ASSERT_EQ(ZT_NewThreadPrivateIndex(&b, record), ZT_SUCCESS);
    ASSERT_EQ(ZT_NewThreadPrivateIndex(&none, nullptr), ZT_SUCCESS);
    ASSERT_EQ(ZT_SetThreadPrivate(a, P(100)), ZT_SUCCESS);  // the main thread's own

    std::vector<ZTThread *> threads;
    for (int i = 1; i <= 4; i++) {
        // Captures by value, because i changes while the threads are still running.
        threads.push_back(zt_test::Start([=] {
            EXPECT_EQ(ZT_GetThreadPrivate(a), nullptr);  // not the main thread's
            ZT_SetThreadPrivate(a, P(10 * i));
            ZT_SetThreadPrivate(b, P(10 * i + 1));
            ZT_SetThreadPrivate(none, P(10 * i + 2));
        }));
    }
    for (ZTThread *t : threads)
        ASSERT_EQ(ZT_JoinThread(t), ZT_SUCCESS);

    std::vector<void *> calls = takeCalls();
    // The threads end in no fixed order, hence the sort. Thread 1 leaves 10 and 11 from a and b;
    // its 12 sits in a slot without a destructor, and the main thread's 100 is still in use.
    std::sort(calls.begin(), calls.end());
    EXPECT_EQ(calls, (std::vector<void *>{P(10), P(11), P(20), P(21), P(30), P(31), P(40),
                                          P(41)}));
    EXPECT_EQ(ZT_GetThreadPrivate(a), P(100));
}

// The repeated-pass clean-up: a destructor that stores its value again is
// called again, at most five times in all, and the array is freed.
int g_resurrections;
// Global because a destructor receives only the value, not the index it was stored under.
ZTUintn g_resurrectIndex;
void resurrect(void *p)
{
    g_resurrections++;
    ZT_SetThreadPrivate(g_resurrectIndex, p);
}

TEST(ThreadPrivate, DestroyThreadPrivateRunsAtMostFivePasses)
{
    ASSERT_EQ(ZT_NewThreadPrivateIndex(&g_resurrectIndex, resurrect), ZT_SUCCESS);
    ZTUintn plain;
    ASSERT_EQ(ZT_NewThreadPrivateIndex(&plain, record), ZT_SUCCESS);
    ASSERT_EQ(ZT_SetThreadPrivate(g_resurrectIndex, P(7)), ZT_SUCCESS);
    ASSERT_EQ(ZT_SetThreadPrivate(plain, P(8)), ZT_SUCCESS);

    ZTThread *me = ZT_GetCurrentThread();
    _ZT_DestroyThreadPrivate(me);
    // Each pass hands 7 to resurrect, which stores it again, until the fifth pass ends the cycle;
    // 8 is not stored again and is destroyed once.
    EXPECT_EQ(g_resurrections, 5);
    EXPECT_EQ(takeCalls(), std::vector<void *>{P(8)});
    EXPECT_EQ(me->privateData, nullptr);
    EXPECT_EQ(me->tpdLength, 0u);
    EXPECT_EQ(ZT_GetThreadPrivate(plain), nullptr);
}

}  // namespace

namespace {

// Threads end, running their destructors, while another thread takes new
// indexes and so writes the destructor table.
TEST(ThreadPrivate, ThreadsEndWhileIndexesAreHandedOut)
{
    ZTUintn first;
    ASSERT_EQ(ZT_NewThreadPrivateIndex(&first, record), ZT_SUCCESS);
    std::atomic<bool> done{false};
    std::atomic<int> ended{0};
    zt_test::RunThreads(3, [&](int t) {
        if (t == 0) {
            ZTUintn index;
            // At most 126 more indexes remain, which ends this loop; the pauses spread the table
            // writes over the ends of many child threads.
            while (ZT_NewThreadPrivateIndex(&index, record) == ZT_SUCCESS)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            done = true;
            return;
        }
        while (!done) {
            ZTThread *child = zt_test::Start([&] {
                ZT_SetThreadPrivate(first, P(1));
                ended++;
            });
            ZT_JoinThread(child);
        }
    });
    // Each child stores one value, adds one to ended and is joined before done is read again, so
    // the two counts must agree. The later indexes get no values and add nothing.
    EXPECT_EQ(takeCalls().size(), static_cast<size_t>(ended.load()));
}

}  // namespace
