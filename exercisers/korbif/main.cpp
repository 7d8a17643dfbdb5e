// The current time exploded and imploded again, in UTC and in the local
// zone: both round trips must give back the time read.
#include <stdio.h>
#include <zota.h>

// Reads the clock once, breaks that single value into fields and rebuilds it, first with the UTC
// rules and then with the local ones. Each rebuilt value must equal the original exactly, and the
// first mismatch ends the program with status 1. The printed dates are not checked by the code and
// are left for a person to judge. Both passes reuse one exploded-time variable, so the UTC fields
// are gone once the local pass begins.
static const char *const kDays[8] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "???"};
static const char *const kMonths[13] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul",
                                        "Aug", "Sep", "Oct", "Nov", "Dec", "???"};

static void printDate(const ZTExplodedTime *et)
{
    int wday = et->tm_wday >= 0 && et->tm_wday < 7 ? et->tm_wday : 7;
    int month = et->tm_month >= 0 && et->tm_month < 12 ? et->tm_month : 12;
    printf("%s %s %ld %02ld:%02ld:%02ld ", kDays[wday], kMonths[month], (long)et->tm_mday,
           (long)et->tm_hour, (long)et->tm_min, (long)et->tm_sec);
    long offset = (long)et->tm_offsets.gmt_offset + et->tm_offsets.dst_offset;
    if (offset == 0) {
        printf("UTC ");
    } else {
        // Splitting the absolute value keeps the minus sign off the minutes. An offset of -28800
        // with 3600 of DST sums to -25200 and prints "-0700"; 19800 prints "0530", with no plus
        // sign.
        long magnitude = offset < 0 ? -offset : offset;
        printf("%s%02ld%02ld ", offset < 0 ? "-" : "", magnitude / 3600, (magnitude % 3600) / 60);
    }
    printf("%d", et->tm_year);
}

int main()
{
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    printf("*********************************************\n");
    printf("**                                         **\n");
    printf("** Testing ZT_Now(), ZT_ExplodeTime, and   **\n");
    printf("** ZT_ImplodeTime on the current time      **\n");
    printf("**                                         **\n");
    printf("*********************************************\n\n");

    ZTTime now = ZT_Now();
    ZTExplodedTime et;
    ZT_ExplodeTime(now, ZT_GMTParameters, &et);
    if (et.tm_offsets.gmt_offset != 0 || et.tm_offsets.dst_offset != 0) {
        printf("ERROR: UTC has nonzero gmt or dst offset.\n");
        return 1;
    }
    printf("Current UTC is ");
    printDate(&et);
    printf("\n");
    if (ZT_ImplodeTime(&et) != now) {
        printf("ERROR: Explode and implode are NOT inverse.\n");
        return 1;
    }

    ZT_ExplodeTime(now, ZT_LocalTimeParameters, &et);
    printf("Current local time is ");
    printDate(&et);
    printf("\n");
    printf("GMT offset is %ld, DST offset is %ld\n", (long)et.tm_offsets.gmt_offset,
           (long)et.tm_offsets.dst_offset);
    if (ZT_ImplodeTime(&et) != now) {
        printf("ERROR: Explode and implode are NOT inverse.\n");
        return 1;
    }
    printf("Please examine the results\n");
    return 0;
}
