// The local zone through the C library: localtime_r, mktime and strftime.
#include "platform/timezone.h"

#include <time.h>

namespace {

void toTm(const ZTMDCalendar *in, struct tm *tm)
{
    *tm = {};
    tm->tm_sec = in->sec;
    tm->tm_min = in->min;
    tm->tm_hour = in->hour;
    tm->tm_mday = in->mday;
    tm->tm_mon = in->mon;
    tm->tm_year = in->year;
    tm->tm_wday = in->wday;
    tm->tm_yday = in->yday;
    tm->tm_isdst = in->isdst;
    tm->tm_gmtoff = in->gmtoff;
    // tm_zone stays null: strftime's %Z then names the local zone's standard
    // or daylight name by tm_isdst.
}

}  // namespace

bool _ZT_MD_LocalTime(ZTInt64 seconds, ZTMDCalendar *out)
{
    time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    // localtime_r reads TZ only once per process; tzset makes a later change
    // of TZ take effect, as localtime would.
    tzset();
    if (!localtime_r(&t, &tm))
        return false;
    *out = {tm.tm_sec, tm.tm_min,  tm.tm_hour, tm.tm_mday,  tm.tm_mon,
            tm.tm_year, tm.tm_wday, tm.tm_yday, tm.tm_isdst, tm.tm_gmtoff};
    return true;
}

bool _ZT_MD_MakeLocalTime(const ZTMDCalendar *in, ZTInt64 *seconds)
{
    struct tm tm;
    toTm(in, &tm);
    // mktime answers -1 both for failure and for 1969-12-31 23:59:59 UTC; a
    // success always stores a weekday, so an untouched one means failure.
    tm.tm_wday = -1;
    time_t t = mktime(&tm);
    if (t == static_cast<time_t>(-1) && tm.tm_wday == -1)
        return false;
    *seconds = static_cast<ZTInt64>(t);
    return true;
}

ZTUint32 _ZT_MD_FormatTime(char *buf, size_t size, const char *fmt, const ZTMDCalendar *in)
{
    struct tm tm;
    toTm(in, &tm);
    return static_cast<ZTUint32>(strftime(buf, size, fmt, &tm));
}
