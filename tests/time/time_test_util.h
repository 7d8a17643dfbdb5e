// Helpers shared by the calendar-time tests.
#ifndef ZOTA_TESTS_TIME_UTIL_H
#define ZOTA_TESTS_TIME_UTIL_H

#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <zota.h>

namespace zttest {

// Selects the process's local zone.
inline void setZone(const char *tz)
{
    setenv("TZ", tz, 1);
    tzset();
}

// A US Pacific zone: the zone database's when the machine has it, else a
// rule string with today's rules.
inline const char *pacificZone()
{
    return access("/usr/share/zoneinfo/America/Los_Angeles", R_OK) == 0
               ? "America/Los_Angeles"
               : "PST8PDT,M3.2.0,M11.1.0";
}

// The Pacific rules of 1987 to 2006 for every year.
constexpr const char *kFixedPacificRules = "PST8PDT,M4.1.0,M10.5.0";

// Seconds since 1970 of a GMT calendar time (month 1..12), from the C
// library as an independent reference.
inline ZTInt64 gmtSeconds(int year, int month, int day, int hour = 0, int min = 0, int sec = 0)
{
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = min;
    tm.tm_sec = sec;
    return timegm(&tm);
}

inline ZTTime gmtTime(int year, int month, int day, int hour = 0, int min = 0, int sec = 0)
{
    return gmtSeconds(year, month, day, hour, min, sec) * 1000000;
}

inline ZTExplodedTime record(int year, int month0, int mday, int hour = 0, int min = 0,
                             int sec = 0, int usec = 0)
{
    ZTExplodedTime t = {};
    t.tm_year = static_cast<ZTInt16>(year);
    t.tm_month = month0;
    t.tm_mday = mday;
    t.tm_hour = hour;
    t.tm_min = min;
    t.tm_sec = sec;
    t.tm_microsec = usec;
    return t;
}

}  // namespace zttest

#endif  // ZOTA_TESTS_TIME_UTIL_H
