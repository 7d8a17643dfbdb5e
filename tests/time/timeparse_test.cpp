// ZT_ParseTimeString: the written forms it reads and what each gives.
#include <gtest/gtest.h>
#include <zota.h>

#include <string>

#include "time/time_test_util.h"

using namespace zttest;

namespace {

constexpr ZTTime kUnchanged = 0x5eed;

struct ParseCase {
    const char *text;
    ZTTime expected;  // kUnchanged: the parse fails
};

void checkTable(const ParseCase *cases, size_t count, ZTBool defaultToGmt)
{
    for (size_t i = 0; i < count; i++) {
        ZTTime t = kUnchanged;
        ZTStatus rv = ZT_ParseTimeString(cases[i].text, defaultToGmt, &t);
        if (cases[i].expected == kUnchanged)
            EXPECT_EQ(rv, ZT_FAILURE) << '"' << cases[i].text << '"';
        else
            EXPECT_EQ(rv, ZT_SUCCESS) << '"' << cases[i].text << '"';
        EXPECT_EQ(t, cases[i].expected) << '"' << cases[i].text << '"';
    }
}

}  // namespace

TEST(ParseTime, WrittenForms)
{
    const ZTTime aug18 = gmtTime(1998, 8, 18);
    const ParseCase cases[] = {
        // The epoch, three ways.
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
        {"01-Jan-70 00:00:00 GMT", 0},
        {"1/1/70 0:00 GMT", 0},
        // Words by their first three letters, either case; weekdays ignored.
        {"Tue, 18 Aug 1998 14:05:00 GMT", gmtTime(1998, 8, 18, 14, 5)},
        {"TUESDAY AUGUST 18 1998", aug18},
        {"augustus 18 1998 fortnight", aug18},
        {"Mon, 18 Aug 1998", aug18},
        {"[Tue] (18) Aug; 1998", aug18},
        {"30-AUG-1966", gmtTime(1966, 8, 30)},
        // Time of day, with seconds, am and pm.
        {"Aug 18 1998 14:05:07", gmtTime(1998, 8, 18, 14, 5, 7)},
        {"Aug 18 1998 2:05pm", gmtTime(1998, 8, 18, 14, 5)},
        {"Aug 18 1998 2:05 PM", gmtTime(1998, 8, 18, 14, 5)},
        {"Aug 18 1998 12:05am", gmtTime(1998, 8, 18, 0, 5)},
        {"Aug 18 1998 12:05pm", gmtTime(1998, 8, 18, 12, 5)},
        {"Aug 18 1998 14:05 pm", gmtTime(1998, 8, 18, 14, 5)},  // pm only for hours to 12
        {"Aug 18 1998 14:05: GMT", gmtTime(1998, 8, 18, 14, 5)},
        {"Aug 18 1998 10am", aug18},                              // not a time
        {"Aug 18 1998 123:05", aug18},
        {"Aug 18 1998 14:5", gmtTime(1998, 8, 18, 14, 5)},
        {"Aug 18 1998 14:050", aug18},
        {"Aug 18 1998 14:05:123", aug18},
        {"Aug 18 1998 14:05 16:30", gmtTime(1998, 8, 18, 14, 5)},  // first time wins
        // Out-of-range values are carried, not rejected.
        {"Aug 18 1998 25:00", gmtTime(1998, 8, 19, 1)},
        {"Aug 18 1998 14:99", gmtTime(1998, 8, 18, 15, 39)},
        {"5/45/98", gmtTime(1998, 6, 14)},
        // Zones: words, numeric offsets, and the first one wins.
        {"18-Aug-98 2:05pm PST", gmtTime(1998, 8, 18, 22, 5)},
        {"Tue, 18 Aug 1998 14:05 -0700", gmtTime(1998, 8, 18, 21, 5)},
        {"Tue, 18 Aug 1998 14:05 GMT+0100", gmtTime(1998, 8, 18, 13, 5)},
        {"Aug 18 1998 14:05 +5", gmtTime(1998, 8, 18, 9, 5)},
        {"Aug 18 1998 14:05 +05", gmtTime(1998, 8, 18, 9, 5)},
        {"Aug 18 1998 14:05 +0530", gmtTime(1998, 8, 18, 8, 35)},
        {"Aug 18 1998 14:05 -0001", gmtTime(1998, 8, 18, 14, 6)},
        {"Aug 18 1998 14:05 +530", gmtTime(1998, 8, 18, 14, 5)},   // no such offset
        {"Aug 18 1998 14:05 PST -0700", gmtTime(1998, 8, 18, 22, 5)},
        {"Aug 18 1998 14:05 -0700 PST", gmtTime(1998, 8, 18, 21, 5)},
        {"Aug 18 1998 14:05 -0700 +0100", gmtTime(1998, 8, 18, 21, 5)},
        {"Aug 18 1998 ast", gmtTime(1998, 8, 18, 4)},
        {"Aug 18 1998 AST", gmtTime(1998, 8, 18, 4)},
        {"Aug 18 1998 14:05 nst", gmtTime(1998, 8, 18, 17, 35)},
        {"Aug 18 1998 14:05 JST", gmtTime(1998, 8, 18, 5, 5)},
        {"Aug 18 1998 14:05 UT", gmtTime(1998, 8, 18, 14, 5)},
        {"Aug 18 1998 14:05 UTC", gmtTime(1998, 8, 18, 14, 5)},
        {"Aug 18 1998 14:05 UTE", gmtTime(1998, 8, 18, 14, 5)},   // unknown word
        // Numeric dates: month first, day first, year first.
        {"8/18/98", aug18},
        {"18/8/98", aug18},
        {"98/08/18", aug18},
        {"8-18-98", aug18},
        {"8/18-1998", aug18},
        {"8/18/98 14:05", gmtTime(1998, 8, 18, 14, 5)},
        {"00/08/18", gmtTime(2000, 8, 18)},
        {"98/00/15", gmtTime(1997, 12, 15)},  // month 0: December before
        {"13/13/98", kUnchanged},             // neither can be the month
        {"98/13/18", kUnchanged},
        {"8/18/198", kUnchanged},             // three-digit year
        {"8/18/98x", kUnchanged},
        {"Aug 8/18/98", kUnchanged},          // month known: 18 is the date, 98 the year
        {"Aug 8/18/98 5", gmtTime(1998, 8, 5)},
        // Years.
        {"Aug 18 05", gmtTime(2005, 8, 18)},
        {"Aug 18 69", gmtTime(2069, 8, 18)},
        {"Aug 18 70", gmtTime(1970, 8, 18)},
        {"Aug 18 1066", gmtTime(1066, 8, 18)},
        {"Aug 18 2100", gmtTime(2100, 8, 18)},
        {"18 Aug 19 1998", gmtTime(2019, 8, 18)},  // first year wins
        {"Aug 1998 18", aug18},
        // Not a complete date.
        {"14:05:00", kUnchanged},
        {"Aug 1998", kUnchanged},
        {"Aug 18", kUnchanged},
        {"18 1998", kUnchanged},
        {"", kUnchanged},
        {"-- ++ // ,,", kUnchanged},
    };
    checkTable(cases, sizeof(cases) / sizeof(cases[0]), ZT_TRUE);
}

TEST(ParseTime, NullArgumentsAndTokenLimit)
{
    ZTTime t = kUnchanged;
    EXPECT_EQ(ZT_ParseTimeString(nullptr, ZT_TRUE, &t), ZT_FAILURE);
    EXPECT_EQ(t, kUnchanged);
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);
    EXPECT_EQ(ZT_ParseTimeString("Aug 18 1998", ZT_TRUE, nullptr), ZT_FAILURE);

    // 1001 tokens are read, 1002 are too many.
    std::string text = "Aug 18 1998";
    for (int i = 3; i < 1001; i++)
        text += " x";
    EXPECT_EQ(ZT_ParseTimeString(text.c_str(), ZT_TRUE, &t), ZT_SUCCESS);
    EXPECT_EQ(t, gmtTime(1998, 8, 18));
    text += " x";
    t = kUnchanged;
    EXPECT_EQ(ZT_ParseTimeString(text.c_str(), ZT_TRUE, &t), ZT_FAILURE);
    EXPECT_EQ(t, kUnchanged);
}

// Without a zone the string is local time, with the zone's own daylight
// saving for the date, before 1970 too; a zone in the string still wins.
TEST(ParseTime, LocalTimeWithoutZone)
{
    setZone(pacificZone());
    const ParseCase cases[] = {
        {"Aug 18 1998 14:05", gmtTime(1998, 8, 18, 21, 5)},
        {"Jan 18 1998 14:05", gmtTime(1998, 1, 18, 22, 5)},
        {"Aug 18 2040 14:05", gmtTime(2040, 8, 18, 21, 5)},
        {"Jan 1 1969", gmtTime(1969, 1, 1, 8)},
        {"Aug 18 1998 14:05 GMT", gmtTime(1998, 8, 18, 14, 5)},
        {"Aug 18 1998 14:05 +0100", gmtTime(1998, 8, 18, 13, 5)},
    };
    checkTable(cases, sizeof(cases) / sizeof(cases[0]), ZT_FALSE);

    setZone("EST5");
    const ParseCase eastern[] = {{"Aug 18 1998 14:05", gmtTime(1998, 8, 18, 19, 5)},
                                 {"Dec 31 1969 19:00", 0}};
    checkTable(eastern, sizeof(eastern) / sizeof(eastern[0]), ZT_FALSE);
}
