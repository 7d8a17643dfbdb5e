// Formatting exploded times: through the platform's strftime, and in fixed
// US English whatever the locale.
#include <string.h>

#include "core/runtime.h"
#include "platform/timezone.h"

namespace {

constexpr const char *kDayAbbr[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char *kDayName[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                    "Thursday", "Friday", "Saturday"};
constexpr const char *kMonthAbbr[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char *kMonthName[] = {"January", "February", "March",     "April",
                                      "May",     "June",     "July",      "August",
                                      "September", "October", "November", "December"};

// Names of a record's weekday and month; a record out of range (which the
// formatters do not support) gets "?" rather than a read past the table.
const char *name(const char *const *table, int size, int index)
{
    return index >= 0 && index < size ? table[index] : "?";
}

ZTMDCalendar toCalendar(const ZTExplodedTime *t)
{
    return {t->tm_sec,  t->tm_min,  t->tm_hour,
            t->tm_mday, t->tm_month, t->tm_year - 1900,
            t->tm_wday, t->tm_yday, t->tm_offsets.dst_offset != 0 ? 1 : 0,
            static_cast<long>(t->tm_offsets.gmt_offset) + t->tm_offsets.dst_offset};
}

// Week of the year whose weeks start on firstDay (0 Sunday, 1 Monday): the
// first such day of January begins week 1, and days before it are in week
// 0, as strftime counts them.
int weekOfYear(const ZTExplodedTime *t, int firstDay)
{
    int d = t->tm_wday - firstDay;
    if (d < 0)
        d += 7;
    const int n = t->tm_yday - d;  // day of year of this week's first day, -6 or more
    return (n + 7) / 7;
}

// The output of ZT_FormatTimeUSEnglish: an item is stored only when it fits
// whole.
class Output {
public:
    Output(char *buf, ZTUint32 size) : buf_(buf), size_(size) {}

    bool put(const char *s, size_t len)
    {
        if (len > size_ - pos_) {
            overflowed_ = true;
            return false;
        }
        memcpy(buf_ + pos_, s, len);
        pos_ += static_cast<ZTUint32>(len);
        return true;
    }
    bool put(const char *s) { return put(s, strlen(s)); }
    bool putNumber(const char *fmt, long value)
    {
        char scratch[40];
        return put(scratch, ZT_snprintf(scratch, sizeof(scratch), fmt, value));
    }

    // NUL-terminates; the length, or 0 when something did not fit or the
    // text left no room for the NUL (then the NUL replaces its last byte).
    ZTUint32 finish()
    {
        if (pos_ < size_) {
            buf_[pos_] = '\0';
            return overflowed_ ? 0 : pos_;
        }
        buf_[size_ - 1] = '\0';
        return 0;
    }

private:
    char *buf_;
    ZTUint32 size_;
    ZTUint32 pos_ = 0;
    bool overflowed_ = false;
};

// Scratch room for a nested format: "%c" of any record, even one with
// every field at its extreme, fits.
constexpr ZTUint32 kNestedSize = 128;

bool putNested(Output *out, const char *format, const ZTExplodedTime *t)
{
    char scratch[kNestedSize];
    const ZTUint32 n = ZT_FormatTimeUSEnglish(scratch, sizeof(scratch), format, t);
    return out->put(scratch, n);
}

bool putItem(Output *out, char conversion, const ZTExplodedTime *t)
{
    switch (conversion) {
    case '%':
        return out->put("%", 1);
    case 'a':
        return out->put(name(kDayAbbr, 7, t->tm_wday));
    case 'A':
        return out->put(name(kDayName, 7, t->tm_wday));
    case 'b':
        return out->put(name(kMonthAbbr, 12, t->tm_month));
    case 'B':
        return out->put(name(kMonthName, 12, t->tm_month));
    case 'c':
        return putNested(out, "%a %b %d %H:%M:%S %Y", t);
    case 'd':
        return out->putNumber("%.2ld", t->tm_mday);
    case 'H':
        return out->putNumber("%.2ld", t->tm_hour);
    case 'I':
        return out->putNumber("%.2ld", t->tm_hour % 12 == 0 ? 12 : t->tm_hour % 12);
    case 'j':
        return out->putNumber("%.3ld", t->tm_yday + 1);
    case 'm':
        return out->putNumber("%.2ld", static_cast<long>(t->tm_month) + 1);
    case 'M':
        return out->putNumber("%.2ld", t->tm_min);
    case 'p':
        return out->put(t->tm_hour <= 11 ? "AM" : "PM", 2);
    case 'S':
        return out->putNumber("%.2ld", t->tm_sec);
    case 'U':
        return out->putNumber("%.2ld", weekOfYear(t, 0));
    case 'w':
        return out->putNumber("%ld", t->tm_wday);
    case 'W':
        return out->putNumber("%.2ld", weekOfYear(t, 1));
    case 'x':
        return putNested(out, "%m/%d/%y", t);
    case 'X':
        return putNested(out, "%H:%M:%S", t);
    case 'y':
        return out->putNumber("%.2ld", (t->tm_year % 100 + 100) % 100);
    case 'Y':
        return out->putNumber("%.4ld", t->tm_year);
    case 'Z': {
        char zone[40];
        const ZTMDCalendar cal = toCalendar(t);
        const ZTUint32 n = _ZT_MD_FormatTime(zone, sizeof(zone), "%Z", &cal);
        return out->put(zone, n);
    }
    default: {
        const char copy[2] = {'%', conversion};
        return out->put(copy, 2);
    }
    }
}

}  // namespace

ZTUint32 ZT_FormatTime(char *buf, ZTIntn buflen, const char *fmt, const ZTExplodedTime *time)
{
    if (!buf || buflen <= 0)
        return 0;
    if (!fmt || !time) {
        buf[0] = '\0';
        return 0;
    }
    const ZTMDCalendar cal = toCalendar(time);
    const ZTUint32 n = _ZT_MD_FormatTime(buf, static_cast<size_t>(buflen), fmt, &cal);
    if (n == 0)
        buf[0] = '\0';  // strftime leaves the buffer undefined when it overflows
    return n;
}

ZTUint32 ZT_FormatTimeUSEnglish(char *buf, ZTUint32 bufSize, const char *format,
                                const ZTExplodedTime *time)
{
    if (!buf || bufSize == 0)
        return 0;
    Output out(buf, bufSize);
    if (format && time) {
        for (const char *f = format; *f; f++) {
            bool stored;
            if (*f != '%') {
                stored = out.put(f, 1);
            } else if (f[1] == '\0') {
                stored = out.put(f, 1);  // a "%" ending the format stands for itself
            } else {
                f++;
                stored = putItem(&out, *f, time);
            }
            if (!stored)
                break;
        }
    }
    return out.finish();
}
