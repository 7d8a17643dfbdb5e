// ZT_FormatTimeUSEnglish and ZT_FormatTime.
#include <gtest/gtest.h>
#include <zota.h>

#include <locale.h>
#include <string.h>

#include <string>

#include "time/time_test_util.h"

using namespace zttest;

namespace {

ZTExplodedTime gmtRecord(ZTTime t)
{
    ZTExplodedTime r;
    ZT_ExplodeTime(t, ZT_GMTParameters, &r);
    return r;
}

std::string usEnglish(const char *format, const ZTExplodedTime &t)
{
    char buf[256];
    ZTUint32 n = ZT_FormatTimeUSEnglish(buf, sizeof(buf), format, &t);
    EXPECT_EQ(n, strlen(buf));
    return std::string(buf, n);
}

}  // namespace

TEST(FormatTime, USEnglishItems)
{
    const ZTExplodedTime t = gmtRecord(gmtTime(1998, 8, 18, 14, 5, 9));  // a Tuesday
    EXPECT_EQ(usEnglish("%a %d %b %Y %H:%M:%S %p", t), "Tue 18 Aug 1998 14:05:09 PM");
    EXPECT_EQ(usEnglish("%A, %B %d", t), "Tuesday, August 18");
    EXPECT_EQ(usEnglish("%c", t), "Tue Aug 18 14:05:09 1998");
    EXPECT_EQ(usEnglish("%x %X", t), "08/18/98 14:05:09");
    EXPECT_EQ(usEnglish("%I %j %m %w %y", t), "02 230 08 2 98");
    EXPECT_EQ(usEnglish("100%% %q %", t), "100% %q %");
    EXPECT_EQ(usEnglish("", t), "");

    EXPECT_EQ(usEnglish("%I %p", gmtRecord(gmtTime(1998, 8, 18, 0, 30))), "12 AM");
    EXPECT_EQ(usEnglish("%I %p", gmtRecord(gmtTime(1998, 8, 18, 12, 30))), "12 PM");
    // Weeks: the first Sunday (%U) or Monday (%W) of January begins week 1.
    EXPECT_EQ(usEnglish("%j %U %W", gmtRecord(gmtTime(1999, 1, 1))), "001 00 00");  // a Friday
    EXPECT_EQ(usEnglish("%U %W", gmtRecord(gmtTime(2006, 1, 1))), "01 00");  // a Sunday
    EXPECT_EQ(usEnglish("%U %W", gmtRecord(gmtTime(2006, 1, 8))), "02 01");
    EXPECT_EQ(usEnglish("%U %W", gmtRecord(gmtTime(2007, 1, 1))), "00 01");  // a Monday
    EXPECT_EQ(usEnglish("%Y %y", gmtRecord(gmtTime(5, 3, 1))), "0005 05");
}

// Every item that does not depend on the locale's preferences agrees with
// the C library's strftime in the "C" locale, on every day of some years
// (the weeks of the year hinge on the weekday the year begins with).
TEST(FormatTime, USEnglishMatchesStrftime)
{
    setlocale(LC_TIME, "C");
    const char *format = "%a|%A|%b|%B|%d|%H|%I|%j|%m|%M|%p|%S|%U|%w|%W|%x|%X|%y|%Y";
    for (int year : {1900, 1970, 1998, 2000, 2004, 2006, 2011, 2012, 2100})
        for (int day = 0; day < 366; day++) {
            ZTTime t = gmtTime(year, 1, 1) + (day * 86400LL + day * 3977LL % 86400) * 1000000;
            ZTExplodedTime r = gmtRecord(t);
            time_t s = t / 1000000;
            struct tm c;
            gmtime_r(&s, &c);
            char expected[256];
            strftime(expected, sizeof(expected), format, &c);
            ASSERT_EQ(usEnglish(format, r), expected) << year << " day " << day;
        }
}

// Items are stored whole or not at all, and the output always ends in a
// NUL (except in a buffer of size 0, which is left alone).
TEST(FormatTime, USEnglishBufferLimits)
{
    const ZTExplodedTime t = gmtRecord(gmtTime(1998, 8, 18, 14, 5, 9));
    struct Case {
        ZTUint32 size;
        ZTUint32 result;
        const char *contents;
    } cases[] = {
        {11, 10, "Tue 18 Aug"},
        {10, 0, "Tue 18 Au"},  // exactly the text: the NUL takes its last place
        {9, 0, "Tue 18 "},     // "Aug" does not fit: the text before it
        {7, 0, "Tue 18"},      // and no room is left: the NUL replaces the space
        {2, 0, ""},
        {1, 0, ""},
    };
    for (const Case &c : cases) {
        char buf[16];
        memset(buf, '#', sizeof(buf));
        EXPECT_EQ(ZT_FormatTimeUSEnglish(buf, c.size, "%a %d %b", &t), c.result) << c.size;
        EXPECT_STREQ(buf, c.contents) << c.size;
    }
    char buf[4] = "##";
    EXPECT_EQ(ZT_FormatTimeUSEnglish(buf, 0, "%a", &t), 0u);
    EXPECT_STREQ(buf, "##");
    EXPECT_EQ(ZT_FormatTimeUSEnglish(nullptr, 10, "%a", &t), 0u);
}

// A record the formatters do not support (weekday or month out of range)
// never reads outside the name tables.
TEST(FormatTime, OutOfRangeRecord)
{
    ZTExplodedTime t = gmtRecord(0);
    t.tm_wday = 9;
    t.tm_month = -1;
    t.tm_mday = INT32_MIN;
    EXPECT_EQ(usEnglish("%a %A %b %B", t), "? ? ? ?");
    EXPECT_EQ(usEnglish("%c", t), "? ? -2147483648 00:00:00 1970");
    char buf[64];
    EXPECT_GT(ZT_FormatTime(buf, sizeof(buf), "%a %b %d", &t), 0u);
}

// The platform's strftime gets the record's fields, its daylight flag and
// its offset; "%Z" names the local zone's standard or daylight time.
TEST(FormatTime, ThroughPlatform)
{
    setZone("PST8PDT,M4.1.0,M10.5.0");
    setlocale(LC_TIME, "C");
    ZTExplodedTime summer, winter;
    ZT_ExplodeTime(gmtTime(1998, 8, 18, 21, 5, 9), ZT_USPacificTimeParameters, &summer);
    ZT_ExplodeTime(gmtTime(1998, 1, 18, 22, 5, 9), ZT_USPacificTimeParameters, &winter);

    char buf[64];
    EXPECT_EQ(ZT_FormatTime(buf, sizeof(buf), "%Y-%m-%d %T %a %j %Z %z", &summer), 37u);
    EXPECT_STREQ(buf, "1998-08-18 14:05:09 Tue 230 PDT -0700");
    EXPECT_EQ(ZT_FormatTime(buf, sizeof(buf), "%T %Z %z", &winter), 18u);
    EXPECT_STREQ(buf, "14:05:09 PST -0800");
    EXPECT_EQ(usEnglish("%X %Z", summer), "14:05:09 PDT");
    EXPECT_EQ(usEnglish("%X %Z", winter), "14:05:09 PST");

    // Too small: 0 and an empty string; nothing at all for no room.
    memset(buf, '#', sizeof(buf));
    EXPECT_EQ(ZT_FormatTime(buf, 5, "%Y-%m-%d", &summer), 0u);
    EXPECT_STREQ(buf, "");
    buf[0] = '#';
    EXPECT_EQ(ZT_FormatTime(buf, 0, "%Y", &summer), 0u);
    EXPECT_EQ(buf[0], '#');
}
