// Named counters: totals conserved under many threads, groups shared and
// removed with their last counter, lookup and walking, wrap-around, the
// limits, and the debug log.
#include <gtest/gtest.h>
#include <zota.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kThreads = 8;
constexpr ZTUint32 kRounds = 2000;

// Every thread creates a counter of its own in a shared group while the
// others look the shared counters up by name and bump them.
struct Shared {
    std::atomic<int> created{0};
};

// Each thread gets one Worker, kept in the test's array until the joins. The thread writes own and
// the main thread reads it after joining, so own needs no atomic.
struct Worker {
    Shared *shared;
    int index;
    ZTCounterHandle own = nullptr;
};

void work(void *arg)
{
    auto *w = static_cast<Worker *>(arg);
    char name[32];
    snprintf(name, sizeof(name), "worker %d", w->index);
    // The index makes the name unique. A name repeated within a group would be refused with a null
    // handle.
    w->own = ZT_CreateCounter("Workers", name, "counts one worker's rounds");
    w->shared->created++;

    // These lookups rely on the test having created the three counters before it starts any
    // thread. The handles are fetched once and reused for every round.
    ZTCounterHandle up = ZT_GetCounterHandleFromName("Totals", "up");
    ZTCounterHandle level = ZT_GetCounterHandleFromName("Totals", "level");
    ZTCounterHandle sum = ZT_GetCounterHandleFromName("Totals", "sum");
    for (ZTUint32 i = 0; i < kRounds; i++) {
        ZT_IncrementCounter(up);
        // Balanced on every thread: the level returns to where it started.
        if (w->index % 2 == 0) {
            // Both branches add up to zero, +1-1 here and +3-1-1-1 below, through different calls,
            // so a lost update in any of them would shift the final level.
            ZT_IncrementCounter(level);
            ZT_SubtractFromCounter(level, 1);
        } else {
            ZT_AddToCounter(level, 3);
            ZT_DecrementCounter(level);
            ZT_DecrementCounter(level);
            ZT_DecrementCounter(level);
        }
        // Adds 0 to 1999 over the rounds, so each thread contributes 2000 * 1999 / 2 = 1999000.
        ZT_AddToCounter(sum, i);
        ZT_IncrementCounter(w->own);
    }
}

}  // namespace

TEST(Counter, TotalsAreConservedAcrossThreadsAndEveryCounterIsFoundByWalking)
{
    ZTCounterHandle up = ZT_CreateCounter("Totals", "up", "increments");
    ZTCounterHandle level = ZT_CreateCounter("Totals", "level", "goes up and down");
    ZTCounterHandle sum = ZT_CreateCounter("Totals", "sum", "added values");
    ASSERT_TRUE(up && level && sum);
    // A non-zero start proves that the level came back to its set value, and leaves room for an
    // error in either direction to show.
    ZT_SetCounter(level, 1000);

    Shared shared;
    Worker workers[kThreads];
    ZTThread *threads[kThreads];
    for (int i = 0; i < kThreads; i++) {
        // The two-value initializer leaves own null until the thread stores its handle there.
        workers[i] = {&shared, i};
        threads[i] = ZT_CreateThread(ZT_USER_THREAD, work, &workers[i], ZT_PRIORITY_NORMAL,
                                     ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
        ASSERT_NE(threads[i], nullptr);
    }
    // The totals are final only once every thread has been joined, and the handles in own may be
    // read from then on.
    for (ZTThread *t : threads)
        ASSERT_EQ(ZT_JoinThread(t), ZT_SUCCESS);

    EXPECT_EQ(ZT_GetCounter(up), kThreads * kRounds);
    EXPECT_EQ(ZT_GetCounter(level), 1000u);
    // 8 * 1999000 = 15992000, which fits in 32 bits, so no wrap-around hides a wrong sum.
    EXPECT_EQ(ZT_GetCounter(sum), kThreads * (kRounds * (kRounds - 1) / 2));

    // Walk everything: each counter once, in its group, with its names.
    std::set<std::string> seen;
    std::vector<std::string> groups;
    // The outer walk yields one handle per group. Passing it to the inner walk, which starts from
    // null, gives that group's counters, and a null result ends either walk.
    for (ZTCounterHandle q = ZT_FindNextCounterQname(nullptr); q; q = ZT_FindNextCounterQname(q)) {
        // Filled from the counters' own names, so a group that yielded no counter would be pushed
        // as an empty string and fail the comparison below.
        std::string group;
        for (ZTCounterHandle r = ZT_FindNextCounterRname(nullptr, q); r;
             r = ZT_FindNextCounterRname(r, q)) {
            const char *qn, *rn, *desc;
            ZT_GetCounterNameFromHandle(r, &qn, &rn, &desc);
            group = qn;
            // insert reports false for a name pair already present, which catches a counter
            // visited twice.
            EXPECT_TRUE(seen.insert(std::string(qn) + "/" + rn).second);
            EXPECT_EQ(ZT_GetCounterHandleFromName(qn, rn), r);
            if (group == "Workers") {
                EXPECT_STREQ(desc, "counts one worker's rounds");
                EXPECT_EQ(ZT_GetCounter(r), kRounds);
            }
        }
        groups.push_back(group);
    }
    // Totals comes first because its counters were created before the threads started. The order
    // of the worker counters depends on scheduling, so they go into a set and only their number is
    // checked.
    EXPECT_EQ(groups, (std::vector<std::string>{"Totals", "Workers"}));
    EXPECT_EQ(seen.size(), 3u + kThreads);

    // Every counter has to go, the workers' own included, or the last walk would still find a
    // group.
    for (auto &w : workers)
        ZT_DestroyCounter(w.own);
    ZT_DestroyCounter(up);
    ZT_DestroyCounter(level);
    ZT_DestroyCounter(sum);
    EXPECT_EQ(ZT_FindNextCounterQname(nullptr), nullptr);
}

TEST(Counter, GroupIsSharedByItsCountersAndGoesWithTheLast)
{
    // Nothing created yet: there is nothing to walk or find.
    EXPECT_EQ(ZT_FindNextCounterQname(nullptr), nullptr);
    EXPECT_EQ(ZT_GetCounterHandleFromName("A", "a"), nullptr);

    ZTCounterHandle a1 = ZT_CreateCounter("A", "one", "");
    ZTCounterHandle a2 = ZT_CreateCounter("A", "two", "");
    ZTCounterHandle b1 = ZT_CreateCounter("B", "one", "same name, other group");
    ASSERT_TRUE(a1 && a2 && b1);

    ZTCounterHandle groupA = ZT_FindNextCounterQname(nullptr);
    ZTCounterHandle groupB = ZT_FindNextCounterQname(groupA);
    EXPECT_EQ(ZT_FindNextCounterQname(groupB), nullptr);
    EXPECT_EQ(ZT_FindNextCounterRname(nullptr, groupA), a1);
    EXPECT_EQ(ZT_FindNextCounterRname(a1, groupA), a2);
    EXPECT_EQ(ZT_FindNextCounterRname(a2, groupA), nullptr);

    // Lookup reaches groups after the first and tells same-named counters
    // apart.
    EXPECT_EQ(ZT_GetCounterHandleFromName("B", "one"), b1);
    EXPECT_EQ(ZT_GetCounterHandleFromName("A", "one"), a1);
    EXPECT_EQ(ZT_GetCounterHandleFromName("B", "two"), nullptr);
    EXPECT_EQ(ZT_GetCounterHandleFromName("C", "one"), nullptr);

    ZT_DestroyCounter(a1);
    // The group keeps its handle although the counter that first created it is gone.
    EXPECT_EQ(ZT_FindNextCounterQname(nullptr), groupA);
    EXPECT_EQ(ZT_FindNextCounterRname(nullptr, groupA), a2);
    ZT_DestroyCounter(a2);
    EXPECT_EQ(ZT_FindNextCounterQname(nullptr), groupB);
    EXPECT_EQ(ZT_GetCounterHandleFromName("A", "two"), nullptr);

    // A group of the old name starts afresh, after the surviving one.
    ZTCounterHandle again = ZT_CreateCounter("A", "two", "");
    // The walk reaches the new group from groupB, so it was added at the end and did not take the
    // old first place.
    EXPECT_EQ(ZT_FindNextCounterRname(nullptr, ZT_FindNextCounterQname(groupB)), again);
    ZT_DestroyCounter(again);
    ZT_DestroyCounter(b1);
    EXPECT_EQ(ZT_FindNextCounterQname(nullptr), nullptr);
}

TEST(Counter, CountsWrapModulo32Bits)
{
    ZTCounterHandle c = ZT_CreateCounter("Wrap", "c", "");
    ASSERT_NE(c, nullptr);
    // A new counter starts at 0, so taking away 1 gives 2^32 - 1.
    ZT_SubtractFromCounter(c, 1);
    EXPECT_EQ(ZT_GetCounter(c), 0xFFFFFFFFu);
    ZT_IncrementCounter(c);
    EXPECT_EQ(ZT_GetCounter(c), 0u);
    ZT_DecrementCounter(c);
    EXPECT_EQ(ZT_GetCounter(c), 0xFFFFFFFFu);
    // 0xFFFFFFFF + 5 is 2^32 + 4, which leaves 4.
    ZT_AddToCounter(c, 5);
    EXPECT_EQ(ZT_GetCounter(c), 4u);
    ZT_DestroyCounter(c);
}

TEST(Counter, NamesAtTheLimitsAreKeptAndLongerOnesOrRepeatsRefused)
{
    // The longest accepted lengths are 31 characters for either name and 255 for the description;
    // the second string of each pair is one over.
    const std::string name31(31, 'n'), name32(32, 'n');
    const std::string desc255(255, 'd'), desc256(256, 'd');

    ZTCounterHandle fits = ZT_CreateCounter(name31.c_str(), name31.c_str(), desc255.c_str());
    ASSERT_NE(fits, nullptr);
    const char *qn, *rn, *desc;
    ZT_GetCounterNameFromHandle(fits, &qn, &rn, &desc);
    // Comparing with a std::string checks the characters, not the pointers.
    EXPECT_EQ(qn, name31);
    EXPECT_EQ(rn, name31);
    EXPECT_EQ(desc, desc255);

    struct Case {
        const char *what;
        std::string q, r, d;
    } refused[] = {
        {"group name too long", name32, "r", ""},
        {"counter name too long", "q", name32, ""},
        {"description too long", "q", "r", desc256},
        {"counter repeated in its group", name31, name31, ""},
    };
    // The last case depends on fits still being alive, since it repeats that counter's group and
    // name.
    for (const Case &c : refused) {
        // Clearing the error first shows that this very call set it, not the previous case.
        ZT_SetError(0, 0);
        EXPECT_EQ(ZT_CreateCounter(c.q.c_str(), c.r.c_str(), c.d.c_str()), nullptr) << c.what;
        EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR) << c.what;
    }
    // The refusals left no group behind.
    EXPECT_EQ(ZT_FindNextCounterQname(ZT_FindNextCounterQname(nullptr)), nullptr);
    ZT_DestroyCounter(fits);
}

TEST(Counter, EveryCallLogsAtDebugLevel)
{
    char path[] = "/tmp/zota-counter-log-XXXXXX";
    // mkstemp replaces the X characters in place, so path must be a writable array. Only the name
    // is needed here, hence the close.
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // Read once, when the runtime starts on this process's first call.
    setenv("ZOTA_LOG_MODULES", "counters:4", 1);
    setenv("ZOTA_LOG_FILE", path, 1);

    ZTCounterHandle c = ZT_CreateCounter("Logged", "c", "a logged counter");
    ZT_AddToCounter(c, 7);
    ZT_GetCounter(c);
    // The failed lookup is logged as well, with both names that were asked for.
    EXPECT_EQ(ZT_GetCounterHandleFromName("Logged", "missing"), nullptr);
    ZT_DestroyCounter(c);
    // Without the flush, lines still buffered could be absent from the file read next.
    ZT_LogFlush();

    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    unlink(path);
    char hex[32];
    // The counter is already destroyed; only the pointer's value is formatted, to match the
    // handles in the log.
    ZT_snprintf(hex, sizeof(hex), "%p", c);  // as the log prints pointers
    std::string h = hex;
    // Each line is searched for on its own, so neither order nor other output matters. The plain
    // literals are wrapped in std::string because all elements of the braced list must have one
    // type.
    for (const std::string &line : {
             std::string("ZT_Counter: Initialization complete\n"),
             "ZT_Counter: AddToCounter: " + h + ", 7\n",
             "ZT_Counter: GetCounter: " + h + ", 7\n",
             std::string("ZT_Counter: GetCounterHandleFromName:\n\tQName: Logged, RName: missing\n"),
             std::string("ZT_Counter: Deleting: QName: Logged, RName: c\n"),
             "ZT_Counter: Deleting RName: c, " + h + "\n",
         })
        EXPECT_NE(text.str().find(line), std::string::npos) << line << "\nin:\n" << text.str();
}
