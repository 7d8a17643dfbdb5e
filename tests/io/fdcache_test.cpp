// The descriptor cache: its limits from the environment and from
// ZT_SetFDCacheSize, and reuse under many threads.
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <ostream>
#include <utility>
#include <set>
#include <vector>

#include "io/io_internal.h"
#include "io/test_support.h"

namespace {

// Starts the runtime afresh with the given cache variables (null: unset).
void restartWith(const char *low, const char *high)
{
    if (ZT_Initialized()) {
        ASSERT_EQ(ZT_Cleanup(), ZT_SUCCESS);
    }
    low ? setenv("ZOTA_FD_CACHE_SIZE_LOW", low, 1) : unsetenv("ZOTA_FD_CACHE_SIZE_LOW");
    high ? setenv("ZOTA_FD_CACHE_SIZE_HIGH", high, 1) : unsetenv("ZOTA_FD_CACHE_SIZE_HIGH");
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
}

std::vector<ZTFileDesc *> allocate(int n)
{
    std::vector<ZTFileDesc *> fds;
    for (int i = 0; i < n; i++) {
        ZTFileDesc *fd = ZT_AllocFileDesc(-1, &_zt_fileMethods);
        EXPECT_NE(fd, nullptr);
        fds.push_back(fd);
    }
    return fds;
}

void release(const std::vector<ZTFileDesc *> &fds)
{
    for (ZTFileDesc *fd : fds)
        ZT_FreeFileDesc(fd);
}

struct State {
    ZTInt32 low, high, cached;
    bool operator==(const State &o) const
    {
        return low == o.low && high == o.high && cached == o.cached;
    }
};

std::ostream &operator<<(std::ostream &os, const State &s)
{
    return os << "{low " << s.low << ", high " << s.high << ", cached " << s.cached << "}";
}

State state()
{
    State s;
    _ZT_FdCacheState(&s.low, &s.high, &s.cached);
    return s;
}

// Releases `released` records, then takes `taken`, and returns what the
// cache holds after each step.
std::pair<State, State> cycle(int released, int taken)
{
    release(allocate(released));
    State afterRelease = state();
    std::vector<ZTFileDesc *> now = allocate(taken);
    State afterTake = state();
    release(now);
    return {afterRelease, afterTake};
}

TEST(FdCache, OldestRecordIsReusedFirst)
{
    restartWith(nullptr, nullptr);
    std::vector<ZTFileDesc *> old = allocate(3);
    release(old);
    std::vector<ZTFileDesc *> now = allocate(3);
    EXPECT_EQ(now, old);  // first in, first out
    for (ZTFileDesc *fd : now) {
        EXPECT_EQ(fd->identity, ZT_ZOTA_IO_LAYER);
        EXPECT_EQ(fd->lower, nullptr);
        EXPECT_EQ(fd->higher, nullptr);
        EXPECT_EQ(fd->secret->state, _ZT_FILEDESC_OPEN);
        EXPECT_EQ(fd->secret->lockCount, 0);
    }
    release(now);
}

TEST(FdCache, LimitsFromTheEnvironment)
{
    struct Case {
        const char *low, *high;
        int released, taken;
        State afterRelease, afterTake;
    } cases[] = {
        // Unset: capacity 256; the list keeps one more, and every record on
        // it is reusable.
        {nullptr, nullptr, 300, 5, {0, 256, 257}, {0, 256, 252}},
        {nullptr, "0", 300, 300, {0, 256, 257}, {0, 256, 0}},
        // A record is reused only while at least LOW are cached.
        {"10", nullptr, 9, 5, {10, 256, 9}, {10, 256, 9}},
        {"10", nullptr, 12, 5, {10, 256, 12}, {10, 256, 9}},
        // LOW above the default capacity raises it.
        {"300", nullptr, 310, 10, {300, 300, 301}, {300, 300, 299}},
        {"5", "20", 30, 30, {5, 20, 21}, {5, 20, 4}},
        {"junk", "7x", 30, 30, {0, 7, 8}, {0, 7, 0}},
        {"-3", "-3", 300, 0, {0, 256, 257}, {0, 256, 257}},
    };
    // Each case starts the runtime afresh in a process of its own.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.low ? c.low : "unset") << " / "
                                        << (c.high ? c.high : "unset"));
        std::string got = inChild([&] {
            restartWith(c.low, c.high);
            auto states = cycle(c.released, c.taken);
            return testing::PrintToString(states.first) + testing::PrintToString(states.second);
        });
        EXPECT_EQ(got, testing::PrintToString(c.afterRelease) +
                           testing::PrintToString(c.afterTake));
    }
}

TEST(FdCache, SetFDCacheSize)
{
    restartWith(nullptr, nullptr);
    release(allocate(10));
    // low above high becomes high; the list keeps its records.
    EXPECT_EQ(ZT_SetFDCacheSize(5, 2), ZT_SUCCESS);
    EXPECT_EQ(state(), (State{2, 2, 10}));
    release(allocate(20));  // takes 9 cached, then keeps 3
    EXPECT_EQ(state(), (State{2, 2, 3}));

    // Off: cached records move to the stack and are still handed out.
    EXPECT_EQ(ZT_SetFDCacheSize(0, 100), ZT_SUCCESS);
    std::vector<ZTFileDesc *> old = allocate(5);
    release(old);
    EXPECT_EQ(state(), (State{0, 100, 5}));
    EXPECT_EQ(ZT_SetFDCacheSize(0, 0), ZT_SUCCESS);
    EXPECT_EQ(state(), (State{0, 0, 5}));
    EXPECT_EQ(ZT_SetFDCacheSize(0, 0), ZT_SUCCESS);  // already off
    EXPECT_EQ(state(), (State{0, 0, 5}));
    std::vector<ZTFileDesc *> now = allocate(5);
    EXPECT_EQ(std::set<ZTFileDesc *>(now.begin(), now.end()),
              std::set<ZTFileDesc *>(old.begin(), old.end()));
    EXPECT_EQ(state(), (State{0, 0, 0}));
    release(now);
    EXPECT_EQ(state(), (State{0, 0, 5}));

    // On again: the stack's records return to the list, up to one more
    // than the new capacity.
    EXPECT_EQ(ZT_SetFDCacheSize(1, 3), ZT_SUCCESS);
    EXPECT_EQ(state(), (State{1, 3, 4}));
    EXPECT_EQ(ZT_SetFDCacheSize(0, 100), ZT_SUCCESS);
    std::vector<ZTFileDesc *> back = allocate(4);
    for (ZTFileDesc *fd : back)
        EXPECT_EQ(std::count(old.begin(), old.end(), fd), 1);
    release(back);
}

// Many threads take and release records while another switches caching on
// and off; every record handed out must be clean and owned by one thread.
std::atomic<bool> g_stop;
std::atomic<int> g_bad;

void churn(void *)
{
    for (int i = 0; i < 2000; i++) {
        ZTFileDesc *fd = ZT_AllocFileDesc(i, &_zt_fileMethods);
        if (!fd) {
            g_bad++;
            continue;
        }
        if (fd->identity != ZT_ZOTA_IO_LAYER || fd->lower || fd->higher ||
            fd->secret->state != _ZT_FILEDESC_OPEN || fd->secret->md.osfd != i)
            g_bad++;
        fd->secret->md.osfd = -i;  // a second owner would see this change
        ZT_Sleep(ZT_INTERVAL_NO_WAIT);
        if (fd->secret->md.osfd != -i)
            g_bad++;
        ZT_FreeFileDesc(fd);
    }
}

void toggle(void *)
{
    for (int i = 0; !g_stop.load(); i++)
        ZT_SetFDCacheSize(i % 3 == 0 ? 0 : 4, i % 5 == 0 ? 0 : 16);
}

TEST(FdCache, ManyThreadsGetCleanRecords)
{
    restartWith(nullptr, nullptr);
    ZTThread *toggler = ZT_CreateThread(ZT_USER_THREAD, toggle, nullptr, ZT_PRIORITY_NORMAL,
                                        ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
    ASSERT_NE(toggler, nullptr);
    ZTThread *workers[8];
    for (ZTThread *&t : workers) {
        t = ZT_CreateThread(ZT_USER_THREAD, churn, nullptr, ZT_PRIORITY_NORMAL, ZT_GLOBAL_THREAD,
                            ZT_JOINABLE_THREAD, 0);
        ASSERT_NE(t, nullptr);
    }
    for (ZTThread *t : workers)
        EXPECT_EQ(ZT_JoinThread(t), ZT_SUCCESS);
    g_stop = true;
    EXPECT_EQ(ZT_JoinThread(toggler), ZT_SUCCESS);
    EXPECT_EQ(g_bad.load(), 0);
    EXPECT_EQ(ZT_Cleanup(), ZT_SUCCESS);  // frees what is cached
}

}  // namespace
