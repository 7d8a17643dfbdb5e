#include <gtest/gtest.h>
#include <zota.h>

#include <atomic>
#include <vector>

#include "threads/sync_helpers.h"

namespace {

using zt_test::Ms;

struct Recorder {
    std::atomic<int> calls{0};
    int stopAfter = 0;  // return ZT_FALSE on this call (0: never)
    std::vector<long> at;  // ms since start of each call (notifier thread only)
    std::vector<ZTUint32> late;
    zt_test::Clock::time_point start = zt_test::Clock::now();
};

ZTBool recordCall(ZTAlarmID *, void *arg, ZTUint32 late)
{
    auto *r = static_cast<Recorder *>(arg);
    r->at.push_back(zt_test::ElapsedMs(r->start));
    r->late.push_back(late);
    int n = ++r->calls;
    return r->stopAfter && n >= r->stopAfter ? ZT_FALSE : ZT_TRUE;
}

// Twenty calls a second: the first at once, then about every 50 ms;
// returning ZT_FALSE ends them.
TEST(Alarm, FiresAtItsRateAndStopsWhenTheFunctionSaysSo)
{
    ZTAlarm *alarm = ZT_CreateAlarm();
    ASSERT_NE(alarm, nullptr);
    Recorder r;
    r.stopAfter = 8;
    ASSERT_NE(ZT_SetAlarm(alarm, ZT_SecondsToInterval(1), 20, recordCall, &r), nullptr);
    ASSERT_TRUE(zt_test::Eventually([&] { return r.calls.load() >= 8; }));
    ZT_Sleep(Ms(200));  // four more steps: no call may come
    EXPECT_EQ(r.calls.load(), 8);
    ASSERT_EQ(ZT_DestroyAlarm(alarm), ZT_SUCCESS);

    ASSERT_EQ(r.at.size(), 8u);
    EXPECT_LT(r.at[0], 1000);  // at once, generously
    for (size_t k = 1; k < r.at.size(); k++)
        EXPECT_GE(r.at[k], static_cast<long>(50 * k) - 2) << k;  // never early
    EXPECT_LT(r.at[7], 3000);
    // late is the ticks late minus one: all ones when on time, else small.
    for (ZTUint32 late : r.late)
        EXPECT_TRUE(late == 0xFFFFFFFFu || late < ZT_SecondsToInterval(1)) << late;
}

// A slow ID must not hold up a fast one on the same alarm.
TEST(Alarm, IDsRunInTheOrderTheyFallDue)
{
    ZTAlarm *alarm = ZT_CreateAlarm();
    ASSERT_NE(alarm, nullptr);
    Recorder slow, fast;
    ASSERT_NE(ZT_SetAlarm(alarm, ZT_SecondsToInterval(10), 1, recordCall, &slow), nullptr);
    ASSERT_NE(ZT_SetAlarm(alarm, Ms(50), 1, recordCall, &fast), nullptr);
    EXPECT_TRUE(zt_test::Eventually([&] { return fast.calls.load() >= 6; }, 3000));
    EXPECT_EQ(slow.calls.load(), 1);
    ASSERT_EQ(ZT_DestroyAlarm(alarm), ZT_SUCCESS);  // frees both pending IDs
}

struct ResetProbe {
    ZTAlarm *alarm = nullptr;
    std::atomic<int> calls{0};
    ZTStatus resetInside = ZT_FAILURE;
    ZTStatus destroyInside = ZT_SUCCESS;
    ZTErrorCode destroyError = 0;
};

ZTBool resetOnFirstCall(ZTAlarmID *id, void *arg, ZTUint32)
{
    auto *p = static_cast<ResetProbe *>(arg);
    if (p->calls.load() == 0) {
        // From one second per call to 20 ms per call.
        p->resetInside = ZT_ResetAlarm(id, Ms(20), 1);
        p->destroyInside = ZT_DestroyAlarm(p->alarm);
        p->destroyError = ZT_GetError();
    }
    ++p->calls;
    return ZT_TRUE;
}

TEST(Alarm, ResetOnlyFromInsideItsFunction)
{
    ResetProbe probe;
    probe.alarm = ZT_CreateAlarm();
    ASSERT_NE(probe.alarm, nullptr);
    ZTAlarmID *id = ZT_SetAlarm(probe.alarm, ZT_SecondsToInterval(1), 1, resetOnFirstCall, &probe);
    ASSERT_NE(id, nullptr);
    EXPECT_TRUE(zt_test::Eventually([&] { return probe.calls.load() >= 5; }, 3000));
    EXPECT_EQ(probe.resetInside, ZT_SUCCESS);
    EXPECT_EQ(probe.destroyInside, ZT_FAILURE);
    EXPECT_EQ(probe.destroyError, ZT_INVALID_STATE_ERROR);
    EXPECT_EQ(ZT_ResetAlarm(id, Ms(20), 1), ZT_FAILURE);  // not from its function
    ASSERT_EQ(ZT_DestroyAlarm(probe.alarm), ZT_SUCCESS);
}

TEST(Alarm, ZeroRateIsRejected)
{
    ZTAlarm *alarm = ZT_CreateAlarm();
    ASSERT_NE(alarm, nullptr);
    Recorder r;
    ZT_SetError(0, 0);
    EXPECT_EQ(ZT_SetAlarm(alarm, Ms(100), 0, recordCall, &r), nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);
    ASSERT_EQ(ZT_DestroyAlarm(alarm), ZT_SUCCESS);
    EXPECT_EQ(r.calls.load(), 0);
}

// Alarms with live IDs are destroyed from many threads while they fire; the
// runtime then shuts down, which waits for every notifier to have ended.
TEST(Alarm, StressCreateFireDestroyThenShutDown)
{
    constexpr int kThreads = 6, kRounds = 20;
    std::atomic<int> calls{0};
    static std::atomic<int> *g_calls;
    g_calls = &calls;
    auto count = [](ZTAlarmID *, void *, ZTUint32) -> ZTBool {
        ++*g_calls;
        return ZT_TRUE;
    };
    std::atomic<int> failures{0};
    zt_test::RunThreads(kThreads, [&](int) {
        for (int i = 0; i < kRounds; i++) {
            ZTAlarm *alarm = ZT_CreateAlarm();
            if (!alarm) {
                failures++;
                continue;
            }
            for (int k = 1; k <= 3; k++) {
                if (!ZT_SetAlarm(alarm, Ms(5 * k), 1, count, nullptr))
                    failures++;
            }
            ZT_Sleep(Ms(2));
            if (ZT_DestroyAlarm(alarm) != ZT_SUCCESS)
                failures++;
        }
    });
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(calls.load(), 0);
    int after = calls.load();
    ZT_Sleep(Ms(30));
    EXPECT_EQ(calls.load(), after);  // nothing fires after its alarm is gone
    EXPECT_EQ(ZT_Cleanup(), ZT_SUCCESS);
}

#ifdef ZT_FAULT_INJECTION
TEST(Alarm, CreationSurvivesEveryAllocationFailure)
{
    ZT_GetCurrentThread();
    EXPECT_GT(zt_test::FailEachAllocation([] { return ZT_CreateAlarm(); },
                                          [](ZTAlarm *a) { ZT_DestroyAlarm(a); }),
              2);
    ZTAlarm *alarm = ZT_CreateAlarm();
    ASSERT_NE(alarm, nullptr);
    Recorder r;
    _ZT_FaultInjectAfter(1);
    ZT_SetError(0, 0);
    EXPECT_EQ(ZT_SetAlarm(alarm, Ms(10), 1, recordCall, &r), nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_OUT_OF_MEMORY_ERROR);
    _ZT_FaultInjectAfter(0);
    ASSERT_EQ(ZT_DestroyAlarm(alarm), ZT_SUCCESS);
    EXPECT_EQ(ZT_Cleanup(), ZT_SUCCESS);  // no notifier was left behind
}
#endif

}  // namespace
