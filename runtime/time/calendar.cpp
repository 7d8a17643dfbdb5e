// Calendar time: explode, implode, normalize and the zone parameter
// functions.
//
// Every conversion goes through a count of seconds since the epoch, formed
// in 64 bits, and the proleptic Gregorian calendar (400-year eras of 146097
// days), so results are exact for every year a 16-bit tm_year holds and no
// field value, however large or negative, can overflow the arithmetic.
// Moments outside those years are clamped to the first or last instant of
// the range when a record is made.
#include <atomic>
#include <optional>

#include "core/runtime.h"
#include "platform/timezone.h"
#include "time/calendar.h"

namespace {

constexpr ZTInt64 kSecondsPerDay = 86400;
constexpr ZTInt64 kMicrosPerSecond = 1000000;

// Division rounded toward minus infinity and its non-negative remainder
// (b > 0).
constexpr ZTInt64 floorDiv(ZTInt64 a, ZTInt64 b) { return a / b - (a % b < 0); }
constexpr ZTInt64 floorMod(ZTInt64 a, ZTInt64 b) { return a % b + (a % b < 0 ? b : 0); }

constexpr bool isLeap(ZTInt64 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Day of year (0-based) of the last day before month m; entry 12 is the
// last day of the year. Row 0 ordinary years, row 1 leap years.
constexpr ZTInt16 kLastDayBefore[2][13] = {
    {-1, 30, 58, 89, 119, 150, 180, 211, 242, 272, 303, 333, 364},
    {-1, 30, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
};

// Days from 1970-01-01 to the first of month m (1..12) of year y. The year
// is counted from March so that the leap day ends it.
constexpr ZTInt64 daysBeforeMonth(ZTInt64 y, int m)
{
    y -= m <= 2;
    const ZTInt64 era = floorDiv(y, 400);
    const ZTInt64 yearOfEra = y - era * 400;                      // 0..399
    const ZTInt64 dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5;  // from March 1
    const ZTInt64 dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;  // 719468: 0000-03-01 to 1970-01-01
}

constexpr ZTInt64 kMinSeconds = daysBeforeMonth(INT16_MIN, 1) * kSecondsPerDay;
constexpr ZTInt64 kMaxSeconds = daysBeforeMonth(INT16_MAX + 1, 1) * kSecondsPerDay - 1;

// Keeps a moment within the years a record can hold.
void clampMoment(ZTInt64 *seconds, ZTInt32 *microsec)
{
    if (*seconds < kMinSeconds) {
        *seconds = kMinSeconds;
        *microsec = 0;
    } else if (*seconds > kMaxSeconds) {
        *seconds = kMaxSeconds;
        *microsec = kMicrosPerSecond - 1;
    }
}

// Fills t with the GMT calendar of a clamped moment.
void explodeSeconds(ZTInt64 seconds, ZTInt32 microsec, ZTExplodedTime *t)
{
    clampMoment(&seconds, &microsec);
    const ZTInt64 days = floorDiv(seconds, kSecondsPerDay);
    const ZTInt64 secondOfDay = seconds - days * kSecondsPerDay;

    t->tm_microsec = microsec;
    t->tm_hour = static_cast<ZTInt32>(secondOfDay / 3600);
    t->tm_min = static_cast<ZTInt32>(secondOfDay / 60 % 60);
    t->tm_sec = static_cast<ZTInt32>(secondOfDay % 60);
    t->tm_wday = static_cast<ZTInt8>(floorMod(days + 4, 7));  // 1970-01-01 was a Thursday

    // Inverse of daysBeforeMonth, years counted from March.
    const ZTInt64 z = days + 719468;
    const ZTInt64 era = floorDiv(z, 146097);
    const ZTInt64 dayOfEra = z - era * 146097;  // 0..146096
    const ZTInt64 yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;  // 0..399
    const ZTInt64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const ZTInt64 mp = (5 * dayOfYear + 2) / 153;  // 0 is March
    const int month = static_cast<int>(mp < 10 ? mp + 2 : mp - 10);  // 0 is January
    const ZTInt64 year = yearOfEra + era * 400 + (month <= 1);

    t->tm_year = static_cast<ZTInt16>(year);
    t->tm_month = month;
    t->tm_mday = static_cast<ZTInt32>(dayOfYear - (153 * mp + 2) / 5 + 1);
    t->tm_yday = static_cast<ZTInt16>(kLastDayBefore[isLeap(year)][month] + t->tm_mday);
    t->tm_offsets = {0, 0};
}

// Explodes a moment as GMT, asks params for the zone's offsets and
// re-expresses the record in that zone.
void explodeInZone(ZTInt64 seconds, ZTInt32 microsec, ZTTimeParamFunc params, ZTExplodedTime *t)
{
    clampMoment(&seconds, &microsec);
    explodeSeconds(seconds, microsec, t);
    if (!params)
        return;
    const ZTTimeParameters offsets = params(t);
    const ZTInt64 shift = static_cast<ZTInt64>(offsets.gmt_offset) + offsets.dst_offset;
    if (shift != 0)
        explodeSeconds(seconds + shift, microsec, t);
    t->tm_offsets = offsets;
}

// Serializes the platform's local-zone conversions (tzset and localtime_r),
// so that a change of TZ is loaded once and each conversion reads one zone.
// A leaf lock: nothing else is taken while it is held. Made on the first
// local-time call after initialisation and kept until the process ends.
std::atomic<ZTLock *> localTimeLock{nullptr};

ZTLock *getLocalTimeLock()
{
    if (!__atomic_load_n(&_zt_initialized, __ATOMIC_ACQUIRE))
        return nullptr;
    ZTLock *lock = localTimeLock.load(std::memory_order_acquire);
    if (lock)
        return lock;
    ZTLock *fresh = ZT_NewLock();
    if (!fresh)
        return nullptr;  // try again next time; the C library is safe alone
    if (!localTimeLock.compare_exchange_strong(lock, fresh, std::memory_order_acq_rel)) {
        ZT_DestroyLock(fresh);
        return lock;
    }
    return fresh;
}

// 1970-01-02 00:00:00 UTC: the instant whose local time gives the zone's
// standard offset (a day in, so that zones east and west both see 1970).
constexpr ZTInt64 kStandardProbe = kSecondsPerDay;

}  // namespace

void _ZT_RecordToSeconds(const ZTExplodedTime *t, bool ignoreOffsets, ZTInt64 *seconds,
                         ZTInt32 *microsec)
{
    const ZTInt64 year = static_cast<ZTInt64>(t->tm_year) + floorDiv(t->tm_month, 12);
    const int month = static_cast<int>(floorMod(t->tm_month, 12)) + 1;
    const ZTInt64 days = daysBeforeMonth(year, month) + static_cast<ZTInt64>(t->tm_mday) - 1;
    ZTInt64 s = days * kSecondsPerDay + static_cast<ZTInt64>(t->tm_hour) * 3600 +
                static_cast<ZTInt64>(t->tm_min) * 60 + t->tm_sec;
    if (!ignoreOffsets)
        s -= static_cast<ZTInt64>(t->tm_offsets.gmt_offset) + t->tm_offsets.dst_offset;
    s += floorDiv(t->tm_microsec, kMicrosPerSecond);
    *seconds = s;
    *microsec = static_cast<ZTInt32>(floorMod(t->tm_microsec, kMicrosPerSecond));
}

void ZT_ExplodeTime(ZTTime time, ZTTimeParamFunc params, ZTExplodedTime *exploded)
{
    if (!exploded)
        return;
    explodeInZone(floorDiv(time, kMicrosPerSecond),
                  static_cast<ZTInt32>(floorMod(time, kMicrosPerSecond)), params, exploded);
}

ZTTime ZT_ImplodeTime(const ZTExplodedTime *exploded)
{
    if (!exploded)
        return 0;
    ZTInt64 seconds;
    ZTInt32 microsec;
    _ZT_RecordToSeconds(exploded, false, &seconds, &microsec);
    ZTInt64 result;
    if (__builtin_mul_overflow(seconds, kMicrosPerSecond, &result) ||
        __builtin_add_overflow(result, static_cast<ZTInt64>(microsec), &result))
        return seconds < 0 ? INT64_MIN : INT64_MAX;
    return result;
}

void ZT_NormalizeTime(ZTExplodedTime *time, ZTTimeParamFunc params)
{
    if (!time)
        return;
    ZTInt64 seconds;
    ZTInt32 microsec;
    _ZT_RecordToSeconds(time, false, &seconds, &microsec);
    explodeInZone(seconds, microsec, params, time);
}

ZTTimeParameters ZT_GMTParameters(const ZTExplodedTime *)
{
    return {0, 0};
}

ZTTimeParameters ZT_USPacificTimeParameters(const ZTExplodedTime *gmt)
{
    ZTTimeParameters params = {-28800, 0};
    if (!gmt)
        return params;
    ZTInt64 seconds;
    ZTInt32 microsec;
    _ZT_RecordToSeconds(gmt, true, &seconds, &microsec);
    ZTExplodedTime st;  // the moment in Pacific standard time
    clampMoment(&seconds, &microsec);
    explodeSeconds(seconds + params.gmt_offset, microsec, &st);

    // Daylight saving runs from 02:00 standard time on the first Sunday of
    // April to 01:00 standard time (02:00 daylight) on the last Sunday of
    // October.
    bool dst;
    switch (st.tm_month) {
    case 4: case 5: case 6: case 7: case 8:
        dst = true;
        break;
    case 3:
        if (st.tm_wday == 0)
            dst = st.tm_mday > 7 || st.tm_hour > 1;
        else
            dst = st.tm_mday >= st.tm_wday + 1;  // the Sunday before is in April
        break;
    case 9:
        if (st.tm_wday == 0)
            dst = 31 - st.tm_mday > 6 || st.tm_hour <= 0;
        else
            dst = 7 - st.tm_wday <= 31 - st.tm_mday;  // another Sunday is to come
        break;
    default:
        dst = false;
        break;
    }
    params.dst_offset = dst ? 3600 : 0;
    return params;
}

ZTInt32 _ZT_LocalStandardOffset(void)
{
    ZTMDCalendar probe;
    std::optional<ZTLockGuard> hold;
    if (ZTLock *lock = getLocalTimeLock())
        hold.emplace(lock);
    return _ZT_MD_LocalTime(kStandardProbe, &probe) ? static_cast<ZTInt32>(probe.gmtoff) : 0;
}

ZTTimeParameters ZT_LocalTimeParameters(const ZTExplodedTime *gmt)
{
    ZTInt64 seconds = 0;
    ZTInt32 microsec;
    if (gmt)
        _ZT_RecordToSeconds(gmt, false, &seconds, &microsec);

    // The standard offset comes from the probe, read only when the moment
    // is in daylight time or has no local time.
    ZTMDCalendar probe = {}, local = {};
    bool probeOk = false, localOk;
    {
        std::optional<ZTLockGuard> hold;  // none before initialisation
        if (ZTLock *lock = getLocalTimeLock())
            hold.emplace(lock);
        localOk = gmt && _ZT_MD_LocalTime(seconds, &local);
        if (!localOk || local.isdst > 0)
            probeOk = _ZT_MD_LocalTime(kStandardProbe, &probe);
    }
    const ZTInt32 standard = probeOk ? static_cast<ZTInt32>(probe.gmtoff) : 0;
    if (!localOk)
        return {standard, 0};

    // The platform gives the whole offset; split it into standard and
    // daylight parts by the daylight flags of the moment and of the probe.
    const ZTInt32 offset = static_cast<ZTInt32>(local.gmtoff);
    if (local.isdst <= 0)
        return {offset, 0};
    if (probe.isdst <= 0)
        return {standard, offset - standard};
    return {offset - 3600, 3600};
}
