// Explode, implode and normalize, checked against the C library's calendar
// (gmtime_r, timegm, localtime_r) over many random instants.
#include <gtest/gtest.h>
#include <zota.h>

#include <limits.h>
#include <string.h>

#include <atomic>
#include <random>
#include <vector>

#include "time/time_test_util.h"

using namespace zttest;

namespace {

// The instants a 16-bit year can hold: -32768-01-01 to 32767-12-31.
const ZTInt64 kFirstSecond = gmtSeconds(-32768, 1, 1);
const ZTInt64 kLastSecond = gmtSeconds(32767, 12, 31, 23, 59, 59);

ZTInt64 floorSeconds(ZTTime t) { return t / 1000000 - (t % 1000000 < 0); }

// Compares a record with the C library's view of the same wall-clock time.
::testing::AssertionResult sameCalendar(const ZTExplodedTime &z, const struct tm &c)
{
    if (z.tm_sec == c.tm_sec && z.tm_min == c.tm_min && z.tm_hour == c.tm_hour &&
        z.tm_mday == c.tm_mday && z.tm_month == c.tm_mon && z.tm_year == c.tm_year + 1900 &&
        z.tm_wday == c.tm_wday && z.tm_yday == c.tm_yday)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "record " << z.tm_year << "-" << z.tm_month + 1 << "-" << z.tm_mday << " "
           << z.tm_hour << ":" << z.tm_min << ":" << z.tm_sec << " wday " << int(z.tm_wday)
           << " yday " << z.tm_yday << ", C library " << c.tm_year + 1900 << "-"
           << c.tm_mon + 1 << "-" << c.tm_mday << " " << c.tm_hour << ":" << c.tm_min << ":"
           << c.tm_sec << " wday " << c.tm_wday << " yday " << c.tm_yday;
}

bool sameRecord(const ZTExplodedTime &a, const ZTExplodedTime &b)
{
    return a.tm_microsec == b.tm_microsec && a.tm_sec == b.tm_sec && a.tm_min == b.tm_min &&
           a.tm_hour == b.tm_hour && a.tm_mday == b.tm_mday && a.tm_month == b.tm_month &&
           a.tm_year == b.tm_year && a.tm_wday == b.tm_wday && a.tm_yday == b.tm_yday &&
           a.tm_offsets.gmt_offset == b.tm_offsets.gmt_offset &&
           a.tm_offsets.dst_offset == b.tm_offsets.dst_offset;
}

bool isNormalized(const ZTExplodedTime &t)
{
    return t.tm_microsec >= 0 && t.tm_microsec <= 999999 && t.tm_sec >= 0 && t.tm_sec <= 59 &&
           t.tm_min >= 0 && t.tm_min <= 59 && t.tm_hour >= 0 && t.tm_hour <= 23 &&
           t.tm_mday >= 1 && t.tm_mday <= 31 && t.tm_month >= 0 && t.tm_month <= 11 &&
           t.tm_wday >= 0 && t.tm_wday <= 6 && t.tm_yday >= 0 && t.tm_yday <= 365;
}

// Explodes in a zone and checks the record against localtime_r of the
// process's zone: the same wall-clock fields, offsets adding up to the
// zone's, a daylight part exactly when the zone keeps daylight time, and
// the record imploding back to the instant.
::testing::AssertionResult matchesLocalZone(ZTTime t, ZTTimeParamFunc params)
{
    ZTExplodedTime z;
    ZT_ExplodeTime(t, params, &z);
    time_t s = floorSeconds(t);
    struct tm c;
    if (!localtime_r(&s, &c))
        return ::testing::AssertionFailure() << "localtime_r refused " << s;
    auto r = sameCalendar(z, c);
    if (!r)
        return r << " at " << s;
    if (z.tm_offsets.gmt_offset + z.tm_offsets.dst_offset != c.tm_gmtoff ||
        (z.tm_offsets.dst_offset != 0) != (c.tm_isdst > 0))
        return ::testing::AssertionFailure()
               << "offsets " << z.tm_offsets.gmt_offset << "+" << z.tm_offsets.dst_offset
               << ", zone " << c.tm_gmtoff << " isdst " << c.tm_isdst << " at " << s;
    if (ZT_ImplodeTime(&z) != t)
        return ::testing::AssertionFailure() << "implodes to " << ZT_ImplodeTime(&z) << " not " << t;
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(Calendar, ExplodeEpochNeighbours)
{
    ZTExplodedTime t;
    ZT_ExplodeTime(0, ZT_GMTParameters, &t);
    EXPECT_EQ(t.tm_year, 1970);
    EXPECT_EQ(t.tm_month, 0);
    EXPECT_EQ(t.tm_mday, 1);
    EXPECT_EQ(t.tm_hour + t.tm_min + t.tm_sec + t.tm_microsec, 0);
    EXPECT_EQ(t.tm_wday, 4);
    EXPECT_EQ(t.tm_yday, 0);

    ZT_ExplodeTime(-1, ZT_GMTParameters, &t);
    EXPECT_EQ(t.tm_year, 1969);
    EXPECT_EQ(t.tm_month, 11);
    EXPECT_EQ(t.tm_mday, 31);
    EXPECT_EQ(t.tm_hour, 23);
    EXPECT_EQ(t.tm_min, 59);
    EXPECT_EQ(t.tm_sec, 59);
    EXPECT_EQ(t.tm_microsec, 999999);
    EXPECT_EQ(t.tm_wday, 3);
    EXPECT_EQ(t.tm_yday, 364);
    EXPECT_EQ(ZT_ImplodeTime(&t), -1);
}

// Random instants over every year a record holds, and the days around
// century years (where a four-year cycle count goes wrong).
TEST(Calendar, GmtMatchesCLibrary)
{
    std::mt19937_64 rng(20240611);
    std::uniform_int_distribution<ZTInt64> anySecond(kFirstSecond, kLastSecond);
    std::uniform_int_distribution<ZTInt64> nearEpoch(-5000000000LL, 5000000000LL);
    std::uniform_int_distribution<ZTInt32> usec(0, 999999);
    std::vector<ZTInt64> seconds;
    for (int i = 0; i < 100000; i++)
        seconds.push_back(i % 2 ? anySecond(rng) : nearEpoch(rng));
    for (int year : {-32768, -401, -400, -100, -1, 0, 1, 100, 1600, 1700, 1900, 2000, 2100,
                     2400, 32767})
        for (int day : {-1, 0, 58, 59, 60, 364, 365, 366}) {
            ZTInt64 s = gmtSeconds(year, 1, 1) + day * 86400LL + 43200;
            if (s >= kFirstSecond && s <= kLastSecond)
                seconds.push_back(s);
        }
    seconds.push_back(kFirstSecond);
    seconds.push_back(kLastSecond);

    int failures = 0;
    for (ZTInt64 s : seconds) {
        const ZTTime t = s * 1000000 + usec(rng);
        ZTExplodedTime z;
        ZT_ExplodeTime(t, ZT_GMTParameters, &z);
        time_t ts = floorSeconds(t);
        struct tm c;
        ASSERT_NE(gmtime_r(&ts, &c), nullptr);
        auto same = sameCalendar(z, c);
        EXPECT_TRUE(same) << "at " << t;
        EXPECT_EQ(z.tm_microsec, ((t % 1000000) + 1000000) % 1000000);
        EXPECT_EQ(z.tm_offsets.gmt_offset | z.tm_offsets.dst_offset, 0);
        EXPECT_EQ(ZT_ImplodeTime(&z), t);
        if (!same && ++failures > 10)
            FAIL() << "too many mismatches";
    }
}

// Records with fields far out of range (and offsets) implode like timegm
// of the same fields, and normalize to what gmtime_r makes of that.
TEST(Calendar, ImplodeAndNormalizeMatchTimegm)
{
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int> year(-30000, 30000), month(-200, 200), mday(-1000, 1000),
        hour(-500, 500), minute(-20000, 20000), second(-200000, 200000), usec(-3000000, 3000000),
        offset(-86399, 86399);
    for (int i = 0; i < 100000; i++) {
        ZTExplodedTime z = record(year(rng), month(rng), mday(rng), hour(rng), minute(rng),
                                  second(rng), usec(rng));
        z.tm_offsets = {offset(rng), i % 3 ? 0 : 3600};
        z.tm_wday = 9;  // ignored
        z.tm_yday = -7;

        struct tm c = {};
        c.tm_year = z.tm_year - 1900;
        c.tm_mon = z.tm_month;
        c.tm_mday = z.tm_mday;
        c.tm_hour = z.tm_hour;
        c.tm_min = z.tm_min;
        const ZTInt32 carry = z.tm_microsec / 1000000 - (z.tm_microsec % 1000000 < 0);
        c.tm_sec = z.tm_sec - z.tm_offsets.gmt_offset - z.tm_offsets.dst_offset + carry;
        const ZTInt64 expected = timegm(&c);
        const ZTInt32 expectedUsec = z.tm_microsec - carry * 1000000;

        ASSERT_EQ(ZT_ImplodeTime(&z), expected * 1000000 + expectedUsec) << "case " << i;
        if (expected < kFirstSecond || expected > kLastSecond)
            continue;
        ZT_NormalizeTime(&z, ZT_GMTParameters);
        ASSERT_TRUE(sameCalendar(z, c)) << "case " << i;
        ASSERT_EQ(z.tm_microsec, expectedUsec);
        ASSERT_EQ(z.tm_offsets.gmt_offset | z.tm_offsets.dst_offset, 0);
    }
}

TEST(Calendar, NormalizeCarriesDaysMonthsAndSeconds)
{
    struct Case {
        ZTExplodedTime in;
        int year, month, mday, hour, min, sec;
    } cases[] = {
        {record(2000, 1, 30), 2000, 2, 1, 0, 0, 0},             // 2000 is a leap year
        {record(1999, 1, 29), 1999, 2, 1, 0, 0, 0},
        {record(1900, 1, 29), 1900, 2, 1, 0, 0, 0},             // 1900 is not
        {record(2100, 1, 29), 2100, 2, 1, 0, 0, 0},
        {record(1999, 12, 1), 2000, 0, 1, 0, 0, 0},
        {record(1999, -1, 1), 1998, 11, 1, 0, 0, 0},
        {record(2000, 2, 0), 2000, 1, 29, 0, 0, 0},              // day 0: last of February
        {record(2001, 0, 1, 0, 0, -1), 2000, 11, 31, 23, 59, 59},
        {record(1998, 7, 18, 25, 0, 0), 1998, 7, 19, 1, 0, 0},
        {record(1998, 7, 18, 0, -30, 0), 1998, 7, 17, 23, 30, 0},
        {record(1998, 0, 1, 0, 0, 0, -1), 1997, 11, 31, 23, 59, 59},
        {record(1970, 0, 1, 0, 0, 0, 2500000), 1970, 0, 1, 0, 0, 2},
        {record(1970, 0, 36525), 2069, 11, 31, 0, 0, 0},          // a century of days
    };
    for (const Case &c : cases) {
        ZTExplodedTime t = c.in;
        ZT_NormalizeTime(&t, ZT_GMTParameters);
        EXPECT_EQ(t.tm_year, c.year);
        EXPECT_EQ(t.tm_month, c.month);
        EXPECT_EQ(t.tm_mday, c.mday);
        EXPECT_EQ(t.tm_hour, c.hour);
        EXPECT_EQ(t.tm_min, c.min);
        EXPECT_EQ(t.tm_sec, c.sec);
        EXPECT_TRUE(isNormalized(t));
        EXPECT_EQ(ZT_ImplodeTime(&t), ZT_ImplodeTime(&c.in));
    }
}

// A record in one zone normalized into another keeps its instant.
TEST(Calendar, NormalizeMovesBetweenZones)
{
    ZTExplodedTime t = record(1998, 7, 18, 14, 5, 0);
    t.tm_offsets = {-28800, 3600};  // 14:05 PDT
    ZT_NormalizeTime(&t, ZT_GMTParameters);
    EXPECT_EQ(t.tm_hour, 21);
    EXPECT_EQ(t.tm_min, 5);
    EXPECT_EQ(t.tm_offsets.gmt_offset | t.tm_offsets.dst_offset, 0);

    ZT_NormalizeTime(&t, ZT_USPacificTimeParameters);
    EXPECT_EQ(t.tm_hour, 14);
    EXPECT_EQ(t.tm_offsets.gmt_offset, -28800);
    EXPECT_EQ(t.tm_offsets.dst_offset, 3600);
    EXPECT_EQ(ZT_ImplodeTime(&t), gmtTime(1998, 8, 18, 21, 5));
}

TEST(Calendar, USPacificTransitions)
{
    struct Case {
        ZTTime gmt;
        ZTInt32 dst;
    } cases[] = {
        {gmtTime(1998, 4, 5, 9, 59, 59), 0},  // 01:59:59 PST, first Sunday of April
        {gmtTime(1998, 4, 5, 10, 0, 0), 3600},
        {gmtTime(1998, 10, 25, 8, 59, 59), 3600},  // 01:59:59 PDT, last Sunday of October
        {gmtTime(1998, 10, 25, 9, 0, 0), 0},
        {gmtTime(1998, 4, 4, 12, 0, 0), 0},
        {gmtTime(1998, 10, 24, 12, 0, 0), 3600},
        {gmtTime(1998, 1, 1, 0, 0, 0), 0},
        {gmtTime(1998, 7, 1, 0, 0, 0), 3600},
    };
    for (const Case &c : cases) {
        ZTExplodedTime gmt;
        ZT_ExplodeTime(c.gmt, ZT_GMTParameters, &gmt);
        ZTTimeParameters p = ZT_USPacificTimeParameters(&gmt);
        EXPECT_EQ(p.gmt_offset, -28800);
        EXPECT_EQ(p.dst_offset, c.dst) << "at " << c.gmt;
    }
}

// The fixed US Pacific rules against the C library running the same rules:
// the zone database for the years they were in force, and a rule string for
// every year a record holds. The C library reads rule strings only from 1970
// on, so an earlier instant is compared, fields and weekday alike, with the
// same instant a whole number of 400-year cycles later (the Gregorian
// calendar repeats itself every 146097 days). Besides random instants, every
// hour boundary (and the seconds around it) of the April and October Sundays
// is checked.
TEST(Calendar, USPacificMatchesZoneRules)
{
    constexpr ZTInt64 kCycle = 146097LL * 86400;
    const ZTInt64 since1971 = gmtSeconds(1971, 1, 1);
    auto matches = [&](ZTInt64 s) -> ::testing::AssertionResult {
        ZTInt64 cycles = s < since1971 ? (since1971 - s) / kCycle + 1 : 0;
        ZTExplodedTime z, later;
        ZT_ExplodeTime(s * 1000000, ZT_USPacificTimeParameters, &z);
        ZT_ExplodeTime((s + cycles * kCycle) * 1000000, ZT_USPacificTimeParameters, &later);
        if (z.tm_year + 400 * cycles != later.tm_year)
            return ::testing::AssertionFailure() << "not a whole cycle at " << s;
        later.tm_year = z.tm_year;
        if (!sameRecord(z, later))
            return ::testing::AssertionFailure() << "cycles differ at " << s;
        return matchesLocalZone((s + cycles * kCycle) * 1000000, ZT_USPacificTimeParameters);
    };
    auto check = [&](int firstYear, int lastYear, int randomCount) {
        std::mt19937_64 rng(firstYear);
        std::uniform_int_distribution<ZTInt64> any(gmtSeconds(firstYear, 1, 1),
                                                   gmtSeconds(lastYear, 12, 31, 23, 59, 59));
        for (int i = 0; i < randomCount; i++)
            ASSERT_TRUE(matches(any(rng)));
        for (int y = firstYear; y <= lastYear; y += (lastYear - firstYear) / 40 + 1)
            for (int month : {4, 10})
                for (int day = 1; day <= 31; day++) {
                    time_t noon = gmtSeconds(y, month, day, 12);
                    struct tm c;
                    gmtime_r(&noon, &c);
                    if (c.tm_wday != 0 || c.tm_mon != month - 1)
                        continue;
                    for (int h = 0; h < 24; h++)
                        for (int ds : {-1, 0, 1})
                            ASSERT_TRUE(matches(gmtSeconds(y, month, day, h) + ds));
                }
    };
    if (access("/usr/share/zoneinfo/America/Los_Angeles", R_OK) == 0) {
        setZone("America/Los_Angeles");
        check(1987, 2006, 20000);
    }
    setZone(kFixedPacificRules);
    check(1901, 2099, 20000);
    check(-32767, 32366, 20000);
}

// Local time follows the platform's zone, before 1970 and after 2038 too.
TEST(Calendar, LocalMatchesLocaltime)
{
    setZone(pacificZone());
    std::mt19937_64 rng(99);
    std::uniform_int_distribution<ZTInt64> modern(gmtSeconds(1850, 1, 1), gmtSeconds(2150, 1, 1));
    std::uniform_int_distribution<ZTInt64> anySecond(kFirstSecond + 86400, kLastSecond - 86400);
    std::uniform_int_distribution<ZTInt32> usec(0, 999999);
    for (int i = 0; i < 100000; i++) {
        ZTInt64 s = i % 10 ? modern(rng) : anySecond(rng);
        ASSERT_TRUE(matchesLocalZone(s * 1000000 + usec(rng), ZT_LocalTimeParameters));
    }

    // A zone east of Greenwich with daylight saving, and a change of TZ
    // taking effect at once.
    setZone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_TRUE(matchesLocalZone(gmtTime(2020, 7, 1), ZT_LocalTimeParameters));
    ZTExplodedTime t;
    ZT_ExplodeTime(gmtTime(2020, 7, 1), ZT_LocalTimeParameters, &t);
    EXPECT_EQ(t.tm_offsets.gmt_offset, 3600);
    EXPECT_EQ(t.tm_offsets.dst_offset, 3600);
    EXPECT_EQ(t.tm_hour, 2);
}

// Local time is safe from many threads at once, with and without the
// runtime's threads, and every answer stays right.
TEST(Calendar, LocalTimeFromManyThreads)
{
    setZone(pacificZone());
    constexpr int kThreads = 8, kInstants = 512, kRounds = 4;
    static ZTTime instants[kInstants];
    static ZTExplodedTime expected[kInstants];
    static std::atomic<int> mismatches{0};
    std::mt19937_64 rng(3);
    std::uniform_int_distribution<ZTInt64> any(gmtSeconds(1900, 1, 1), gmtSeconds(2100, 1, 1));
    for (int i = 0; i < kInstants; i++) {
        instants[i] = any(rng) * 1000000;
        ZT_ExplodeTime(instants[i], ZT_LocalTimeParameters, &expected[i]);
    }
    auto body = [](void *arg) {
        int start = static_cast<int>(reinterpret_cast<ZTWord>(arg));
        for (int r = 0; r < kRounds; r++)
            for (int i = 0; i < kInstants; i++) {
                int k = (i + start * 61) % kInstants;
                ZTExplodedTime t;
                ZT_ExplodeTime(instants[k], ZT_LocalTimeParameters, &t);
                if (!sameRecord(t, expected[k]))
                    mismatches++;
            }
    };
    ZTThread *threads[kThreads];
    for (int i = 0; i < kThreads; i++) {
        threads[i] = ZT_CreateThread(ZT_USER_THREAD, body, reinterpret_cast<void *>(ZTWord{i}),
                                     ZT_PRIORITY_NORMAL, ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
        ASSERT_NE(threads[i], nullptr);
    }
    for (ZTThread *t : threads)
        EXPECT_EQ(ZT_JoinThread(t), ZT_SUCCESS);
    EXPECT_EQ(mismatches.load(), 0);
}

namespace {
ZTTimeParameters hugeOffsets(const ZTExplodedTime *) { return {INT32_MAX, INT32_MAX}; }
ZTTimeParameters hugeNegativeOffsets(const ZTExplodedTime *) { return {INT32_MIN, INT32_MIN}; }
}  // namespace

// No input makes a conversion crash or overflow: the extreme instants, and
// records whose every field sits at its limit, through every zone function.
// Instants beyond the years a record holds clamp to the ends of that range.
TEST(Calendar, ExtremeInputsStayDefined)
{
    setZone(pacificZone());
    const ZTTimeParamFunc zones[] = {ZT_GMTParameters, ZT_USPacificTimeParameters,
                                     ZT_LocalTimeParameters, hugeOffsets, hugeNegativeOffsets,
                                     nullptr};
    const ZTTime instants[] = {INT64_MIN, INT64_MIN + 1, -1, 0, INT64_MAX,
                               kFirstSecond * 1000000, kLastSecond * 1000000 + 999999};
    for (ZTTimeParamFunc zone : zones)
        for (ZTTime t : instants) {
            ZTExplodedTime z;
            ZT_ExplodeTime(t, zone, &z);
            EXPECT_TRUE(isNormalized(z));
            ZT_ImplodeTime(&z);
        }

    ZTExplodedTime low;
    ZT_ExplodeTime(INT64_MIN, ZT_GMTParameters, &low);
    EXPECT_EQ(low.tm_year, -32768);
    EXPECT_EQ(ZT_ImplodeTime(&low), kFirstSecond * 1000000);
    ZTExplodedTime high;
    ZT_ExplodeTime(INT64_MAX, ZT_GMTParameters, &high);
    EXPECT_EQ(high.tm_year, 32767);
    EXPECT_EQ(ZT_ImplodeTime(&high), kLastSecond * 1000000 + 999999);

    const ZTInt32 limits[] = {INT32_MIN, -1, 0, INT32_MAX};
    const ZTInt16 years[] = {INT16_MIN, 0, INT16_MAX};
    for (ZTInt32 a : limits)
        for (ZTInt32 b : limits)
            for (ZTInt16 y : years) {
                ZTExplodedTime r = {a, b, a, b, a, b, y, 0, 0, {a, b}};
                const ZTTime t = ZT_ImplodeTime(&r);
                if (a == INT32_MAX && b == INT32_MAX) {
                    EXPECT_EQ(t, INT64_MAX);
                }
                for (ZTTimeParamFunc zone : zones) {
                    ZTExplodedTime n = r;
                    ZT_NormalizeTime(&n, zone);
                    EXPECT_TRUE(isNormalized(n));
                    if (zone)
                        zone(&r);
                }
            }
    // Far out of range but within ZTTime, implode is still exact; beyond, it
    // saturates.
    ZTExplodedTime far = record(1970, 0, 1);
    far.tm_mday = 100000001;
    EXPECT_EQ(ZT_ImplodeTime(&far), ZTInt64{100000000} * 86400 * 1000000);
    far.tm_mday = INT32_MAX;
    EXPECT_EQ(ZT_ImplodeTime(&far), INT64_MAX);
    far.tm_month = INT32_MAX;
    EXPECT_EQ(ZT_ImplodeTime(&far), INT64_MAX);
    far.tm_month = INT32_MIN;
    EXPECT_EQ(ZT_ImplodeTime(&far), INT64_MIN);
}

// Before initialisation local time works without the lock; the runtime is
// not started by it.
TEST(Calendar, LocalTimeBeforeInitialisation)
{
    if (ZT_Initialized())
        GTEST_SKIP() << "needs a process of its own";
    setZone("EST5");
    ZTExplodedTime t = record(2000, 0, 1, 12);
    ZTTimeParameters p = ZT_LocalTimeParameters(&t);
    EXPECT_FALSE(ZT_Initialized());
    EXPECT_EQ(p.gmt_offset, -18000);
    EXPECT_EQ(p.dst_offset, 0);
}
