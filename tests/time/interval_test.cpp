// Interval conversions and the clock.
#include <gtest/gtest.h>
#include <zota.h>

namespace {

// Runs the conversions at a chosen tick rate.
struct TickRate {
    explicit TickRate(ZTUint32 tps) : saved(_zt_md_ticksPerSec)
    {
        ZT_IntervalNow();  // initialise first, so the rate is not reset under us
        // The conversions read this global, so they work at tps until the destructor runs.
        _zt_md_ticksPerSec = tps;
    }
    ~TickRate() { _zt_md_ticksPerSec = saved; }
    ZTUint32 saved;
};

}  // namespace

// One tick is 2^14 = 16384 nanoseconds, and 1000000000 / 16384 = 61035.16, which gives 61035. The
// mask 0x3FFF has the 14 low bits set, matching the shift.
TEST(Interval, ThisPortRunsAt61035TicksPerSecond)
{
    EXPECT_EQ(ZT_TicksPerSecond(), 61035u);
    EXPECT_EQ(_zt_md_bitShift, 14);
    EXPECT_EQ(_zt_md_highMask, 0x3FFFu);
}

// Conversions to and from milliseconds and microseconds round to nearest, while ticks to seconds
// truncates: 74572 ticks at 74573 per second give 0. Results too large for 32 bits keep their low
// 32 bits, so 60000 seconds at 74573 is 4474380000 and comes out as 179412704.
TEST(Interval, ConversionsRoundAsSpecified)
{
    struct Case {
        ZTUint32 tps;
        ZTUint32 (*fn)(ZTUint32);
        ZTUint32 in, out;
    } cases[] = {
        {74573, ZT_MillisecondsToInterval, 1000, 74573},
        {74573, ZT_MillisecondsToInterval, 1, 75},
        {74573, ZT_IntervalToMilliseconds, 74573, 1000},
        {74573, ZT_IntervalToMicroseconds, 1, 13},
        {74573, ZT_IntervalToSeconds, 74572, 0},
        {74573, ZT_SecondsToInterval, 60000, static_cast<ZTUint32>(60000ull * 74573ull)},
        {61035, ZT_MillisecondsToInterval, 1, 61},       // 61.035
        {61035, ZT_MillisecondsToInterval, 100, 6104},   // 6103.5 rounds up
        {61035, ZT_MicrosecondsToInterval, 8, 0},        // 0.488
        {61035, ZT_MicrosecondsToInterval, 9, 1},        // 0.549
        {61035, ZT_IntervalToMilliseconds, 61, 1},       // 0.9994
        {61035, ZT_IntervalToMicroseconds, 1, 16},       // 16.38
        {61035, ZT_IntervalToMicroseconds, 0xFFFFFFFFu, static_cast<ZTUint32>((0xFFFFFFFFull * 1000000 + 30517) / 61035)},
        {61035, ZT_IntervalToSeconds, 61035 * 3 - 1, 2},
        {61035, ZT_SecondsToInterval, 100000, static_cast<ZTUint32>(100000ull * 61035ull)},
    };
    for (const Case &c : cases) {
        TickRate rate(c.tps);
        EXPECT_EQ(c.fn(c.in), c.out) << "tps " << c.tps << " in " << c.in;
    }
}

TEST(Interval, ElapsedTimeAcrossTheWrapComesOutRight)
{
    // Unsigned subtraction works modulo 2^32: 16 ticks up to the wrap and 16 after it give 0x20.
    ZTIntervalTime start = 0xFFFFFFF0u;
    ZTIntervalTime end = 0x00000010u;
    EXPECT_EQ(static_cast<ZTIntervalTime>(end - start), 0x20u);
    // The live counter is the monotonic nanosecond count shifted down, so
    // it advances at the stated rate.
    ZTIntervalTime a = ZT_IntervalNow();
    ZT_Sleep(ZT_MillisecondsToInterval(100));
    ZTUint32 ms = ZT_IntervalToMilliseconds(ZT_IntervalNow() - a);
    // 100 ms becomes 6104 ticks. The lower bound leaves 1 ms for rounding, and the upper one
    // allows for a busy machine.
    EXPECT_GE(ms, 99u);
    EXPECT_LT(ms, 3000u);
}

TEST(Interval, NowIsWallClockInWholeMilliseconds)
{
    ZTTime a = ZT_Now();
    ZT_Sleep(ZT_MillisecondsToInterval(200));
    ZTTime b = ZT_Now();
    EXPECT_EQ(a % 1000, 0);
    EXPECT_EQ(b % 1000, 0);
    // The difference is in microseconds: a 200 ms sleep may show as little as 190 ms.
    EXPECT_GE(b - a, 190000);
    EXPECT_LT(b - a, 3000000);
    EXPECT_GT(a, static_cast<ZTTime>(1700000000) * 1000000);  // after 2023
}
