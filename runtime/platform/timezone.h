// Platform time-zone services: the local zone's conversions and strftime.
#ifndef ZOTA_PLATFORM_TIMEZONE_H
#define ZOTA_PLATFORM_TIMEZONE_H

#include <zota.h>

// The C library's calendar record, field for field, plus the zone offset.
struct ZTMDCalendar {
    int sec, min, hour, mday, mon;
    int year;   // years since 1900
    int wday, yday;
    int isdst;  // > 0 daylight saving, 0 standard, < 0 unknown
    long gmtoff;  // seconds east of GMT, daylight saving included
};

// The local time of a clock value (seconds since 1970, UTC). Reloads the
// zone when TZ has changed. False when the platform cannot convert it.
bool _ZT_MD_LocalTime(ZTInt64 seconds, ZTMDCalendar *out);

// The clock value of a local calendar time (mktime: fields may be out of
// range; isdst < 0 lets the platform decide). False when it cannot convert.
bool _ZT_MD_MakeLocalTime(const ZTMDCalendar *in, ZTInt64 *seconds);

// strftime of the record: characters stored without the NUL, or 0.
ZTUint32 _ZT_MD_FormatTime(char *buf, size_t size, const char *fmt, const ZTMDCalendar *in);

#endif  // ZOTA_PLATFORM_TIMEZONE_H
