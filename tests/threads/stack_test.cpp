/*
 * Exercises the atomic stack for order of removal, refusal to be destroyed while it holds
 * something, and conservation of elements under contention. Elements are embedded in caller-owned
 * Items, so a popped link is cast straight back to its Item, and a stack must be drained before
 * its destroy can succeed. With fault injection built in, creation is also repeated with each
 * allocation failing in turn.
 */
#include <gtest/gtest.h>
#include <zota.h>

#include <atomic>
#include <vector>

#include "threads/sync_helpers.h"

namespace {

struct Item {
    ZTStackElem link;  // first, as the stack requires
    std::atomic<int> held{0};
    long uses = 0;
};

TEST(AtomicStack, LastInFirstOut)
{
    ZTStack *stack = ZT_CreateStack("lifo");
    ASSERT_NE(stack, nullptr);
    Item a, b;
    ZT_StackPush(stack, &a.link);
    ZT_StackPush(stack, &b.link);
    ZTStackElem *first = ZT_StackPop(stack);
    EXPECT_EQ(first, &b.link);
    EXPECT_EQ(first->next, nullptr);  // popped elements are unlinked
    EXPECT_EQ(ZT_StackPop(stack), &a.link);
    EXPECT_EQ(ZT_StackPop(stack), nullptr);
    EXPECT_EQ(ZT_DestroyStack(stack), ZT_SUCCESS);

    ZTStack *unnamed = ZT_CreateStack(nullptr);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(ZT_DestroyStack(unnamed), ZT_SUCCESS);
}

TEST(AtomicStack, NonEmptyStackIsNotDestroyed)
{
    ZTStack *stack = ZT_CreateStack("busy");
    ASSERT_NE(stack, nullptr);
    Item a, b;
    ZT_StackPush(stack, &a.link);
    // Clears the error so that the code read below must come from the refused destroy.
    ZT_SetError(0, 0);
    EXPECT_EQ(ZT_DestroyStack(stack), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_STATE_ERROR);
    ZT_StackPush(stack, &b.link);  // still usable
    EXPECT_EQ(ZT_StackPop(stack), &b.link);
    EXPECT_EQ(ZT_StackPop(stack), &a.link);
    EXPECT_EQ(ZT_DestroyStack(stack), ZT_SUCCESS);
}

// Eight threads pop, use and push back a small pool of elements. An element
// must never be popped by two threads at once (the ABA fault of a careless
// lock-free stack), and every element and every use must be accounted for.
TEST(AtomicStack, StressConservesElementsAndUses)
{
    constexpr int kThreads = 8, kRounds = 50000, kItems = 12;
    ZTStack *stack = ZT_CreateStack("stress");
    ASSERT_NE(stack, nullptr);
    std::vector<Item> items(kItems);
    for (Item &it : items)
        ZT_StackPush(stack, &it.link);

    std::atomic<int> doubleHolds{0}, emptyPops{0};
    zt_test::RunThreads(kThreads, [&](int) {
        for (int i = 0; i < kRounds; i++) {
            Item *it = reinterpret_cast<Item *>(ZT_StackPop(stack));
            if (!it) {
                emptyPops++;
                continue;
            }
            // exchange returns the old value: 0 means this thread alone holds the element, 1 that
            // another popped it too.
            if (it->held.exchange(1) != 0)
                doubleHolds++;
            it->uses++;
            // Cleared before the push, because the next thread may pop the element at once and
            // would count a stale 1.
            it->held.store(0);
            ZT_StackPush(stack, &it->link);
        }
    });
    EXPECT_EQ(doubleHolds.load(), 0);

    long uses = 0;
    int count = 0;
    while (Item *it = reinterpret_cast<Item *>(ZT_StackPop(stack))) {
        uses += it->uses;
        count++;
    }
    EXPECT_EQ(count, kItems);
    // Each round ends in one use or one empty pop, so the sum must be 8 * 50000 = 400000.
    EXPECT_EQ(uses + emptyPops.load(), static_cast<long>(kThreads) * kRounds);
    EXPECT_EQ(ZT_DestroyStack(stack), ZT_SUCCESS);
}

#ifdef ZT_FAULT_INJECTION
TEST(AtomicStack, CreationSurvivesEveryAllocationFailure)
{
    ZT_GetCurrentThread();
    // The helper returns the number of allocations needed, so this demands at least two.
    EXPECT_GT(zt_test::FailEachAllocation([] { return ZT_CreateStack("named"); },
                                          [](ZTStack *s) { ZT_DestroyStack(s); }),
              1);
}
#endif

}  // namespace
