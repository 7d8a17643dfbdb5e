// ZT_ParseTimeString: a forgiving scanner for human-written dates.
//
// The string is read token by token; each token may fill one or more items
// (month, day of week, zone, date, year, time of day), and the first value
// found for an item wins. Words are known by their first three letters.
// Nothing is an error except the lack of a complete date.
#include "core/runtime.h"
#include "platform/timezone.h"
#include "time/calendar.h"

namespace {

constexpr int kUnknown = -1;
constexpr int kMaxTokens = 1000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

// Characters that end a token. "." and ":" stay inside one ("14:05:00").
bool endsToken(char c)
{
    switch (c) {
    case '\0': case ' ': case '\t': case ',': case ';': case '-': case '+':
    case '/': case '(': case ')': case '[': case ']':
        return true;
    default:
        return false;
    }
}

// Separators skipped between tokens; "-" and "+" may start a numeric zone.
bool isSeparator(char c)
{
    switch (c) {
    case ' ': case '\t': case ',': case ';': case '/': case '(': case ')': case '[': case ']':
        return true;
    default:
        return false;
    }
}

enum class WordKind { Month, Weekday, Zone };

struct Word {
    char name[4];
    WordKind kind;
    int value;  // month 1..12, weekday 0..6, or zone offset in minutes east
};

constexpr Word kWords[] = {
    {"jan", WordKind::Month, 1},    {"feb", WordKind::Month, 2},    {"mar", WordKind::Month, 3},
    {"apr", WordKind::Month, 4},    {"may", WordKind::Month, 5},    {"jun", WordKind::Month, 6},
    {"jul", WordKind::Month, 7},    {"aug", WordKind::Month, 8},    {"sep", WordKind::Month, 9},
    {"oct", WordKind::Month, 10},   {"nov", WordKind::Month, 11},   {"dec", WordKind::Month, 12},
    {"sun", WordKind::Weekday, 0},  {"mon", WordKind::Weekday, 1},  {"tue", WordKind::Weekday, 2},
    {"wed", WordKind::Weekday, 3},  {"thu", WordKind::Weekday, 4},  {"fri", WordKind::Weekday, 5},
    {"sat", WordKind::Weekday, 6},
    {"pst", WordKind::Zone, -480},  {"pdt", WordKind::Zone, -420},  {"mst", WordKind::Zone, -420},
    {"mdt", WordKind::Zone, -360},  {"cst", WordKind::Zone, -360},  {"cdt", WordKind::Zone, -300},
    {"est", WordKind::Zone, -300},  {"edt", WordKind::Zone, -240},  {"ast", WordKind::Zone, -240},
    {"nst", WordKind::Zone, -210},  {"gmt", WordKind::Zone, 0},     {"utc", WordKind::Zone, 0},
    {"bst", WordKind::Zone, 60},    {"met", WordKind::Zone, 60},    {"eet", WordKind::Zone, 120},
    {"jst", WordKind::Zone, 540},
};

enum class Zone { Unknown, Gmt, Other };

struct ParseState {
    int month = kUnknown;  // 1..12 (a numeric date may give 0)
    int weekday = kUnknown;
    Zone zone = Zone::Unknown;
    int zoneWordOffset = 0;  // minutes east, of the zone word seen
    bool offsetKnown = false;
    int offset = 0;  // minutes east of GMT
    int date = kUnknown;
    int year = kUnknown;
    int hour = kUnknown, minute = kUnknown, second = kUnknown;
};

// A run of digits: its length and value (the value only for runs of at
// most four digits, which are all the rules read).
struct Digits {
    int count;
    int value;
};

Digits readDigits(const char *p)
{
    Digits d = {0, 0};
    while (isDigit(p[d.count])) {
        if (d.count < 4)
            d.value = d.value * 10 + (p[d.count] - '0');
        d.count++;
    }
    return d;
}

// 0..69 are 2000..2069 and 70..99 are 1970..1999.
int twoDigitYear(int y)
{
    if (y >= 0 && y <= 69)
        return y + 2000;
    if (y >= 70 && y <= 99)
        return y + 1900;
    return y;
}

void setOnce(int *item, int value)
{
    if (*item == kUnknown)
        *item = value;
}

// "+hhmm", "-hh" or "+h": minutes east of GMT; only while no offset is
// known and the zone is unknown or GMT ("GMT+0100").
void readNumericZone(const char *p, ParseState *st)
{
    if (st->offsetKnown || st->zone == Zone::Other)
        return;
    const Digits d = readDigits(p + 1);
    int minutes;
    if (d.count == 4)
        minutes = d.value / 100 * 60 + d.value % 100;
    else if (d.count == 2 || d.count == 1)
        minutes = d.value * 60;
    else
        return;
    st->offset = *p == '-' ? -minutes : minutes;
    st->offsetKnown = true;
    st->zone = Zone::Gmt;
}

void readWord(const char *p, ParseState *st)
{
    const char a = lower(p[0]), b = lower(p[1]);
    const char c = b ? lower(p[2]) : '\0';
    if (a == 'u' && b == 't' && !isLetter(c)) {  // "UT"
        if (st->zone == Zone::Unknown) {
            st->zone = Zone::Gmt;
            st->zoneWordOffset = 0;
        }
        return;
    }
    for (const Word &w : kWords) {
        if (w.name[0] != a || w.name[1] != b || w.name[2] != c)
            continue;
        switch (w.kind) {
        case WordKind::Month:
            setOnce(&st->month, w.value);
            break;
        case WordKind::Weekday:
            setOnce(&st->weekday, w.value);
            break;
        case WordKind::Zone:
            if (st->zone == Zone::Unknown) {
                st->zone = w.value == 0 ? Zone::Gmt : Zone::Other;
                st->zoneWordOffset = w.value;
            }
            break;
        }
        return;
    }
}

// "h:mm", "hh:mm:ss", "2:05pm", "12:05 am". p is at the hour's digits.
void readTimeOfDay(const char *p, Digits hour, ParseState *st)
{
    if (st->hour != kUnknown && st->minute != kUnknown)
        return;
    if (hour.count > 2)
        return;
    p += hour.count + 1;  // past the colon
    const Digits minute = readDigits(p);
    if (minute.count < 1 || minute.count > 2)
        return;
    p += minute.count;
    int second = kUnknown;
    if (*p == ':') {
        p++;
        const Digits s = readDigits(p);
        if (s.count > 2)
            return;
        if (s.count > 0)
            second = s.value;
        p += s.count;
    }
    int h = hour.value;
    if (h <= 12) {
        while (*p == ' ' || *p == '\t')
            p++;
        if (lower(p[0]) == 'p' && lower(p[1]) == 'm') {
            if (h != 12)
                h += 12;
        } else if (lower(p[0]) == 'a' && lower(p[1]) == 'm') {
            if (h == 12)
                h = 0;
        }
    }
    st->hour = h;
    st->minute = minute.value;
    st->second = second;
}

// "8/18/98", "18-8-98", "98/08/18". p is at the first number; returns how
// far the date was consumed: to its end when it was read (or deliberately
// ignored), else only up to the first separator.
const char *readNumericDate(const char *p, Digits first, ParseState *st)
{
    const char *firstSeparator = p + first.count;
    if (st->month != kUnknown || first.count > 2)
        return firstSeparator;
    const char *q = firstSeparator + 1;
    const Digits second = readDigits(q);
    q += second.count;
    if (second.count > 2 || (*q != '/' && *q != '-') || !isDigit(q[1]))
        return firstSeparator;
    q++;
    const Digits third = readDigits(q);
    q += third.count;
    if (third.count == 3 || third.count > 4 || isLetter(*q))
        return firstSeparator;

    const int a = first.value, b = second.value;
    const int c = third.count <= 2 ? twoDigitYear(third.value) : third.value;
    if (a == 0 || a >= 32) {  // year/month/day
        if (b > 12 || third.value > 31)
            return firstSeparator;
        setOnce(&st->year, twoDigitYear(a));
        st->month = b;
        setOnce(&st->date, third.value);
    } else if (a >= 13 && b >= 13) {
        // Neither can be the month: not a date, but nothing else either.
    } else if (a > 12) {  // day/month/year
        st->month = b;
        setOnce(&st->date, a);
        setOnce(&st->year, c);
    } else {  // month/day/year
        st->month = a;
        setOnce(&st->date, b);
        setOnce(&st->year, c);
    }
    return q;
}

// A token starting with a digit. Returns where the token's end is to be
// searched from.
const char *readNumber(const char *p, ParseState *st)
{
    const Digits d = readDigits(p);
    const char next = p[d.count];
    if (next == ':') {
        readTimeOfDay(p, d, st);
        return p;
    }
    if ((next == '/' || next == '-') && isDigit(p[d.count + 1]))
        return readNumericDate(p, d, st);
    if (isLetter(next))  // "10am", "3rd"
        return p;
    if (d.count == 4) {
        setOnce(&st->year, d.value);
    } else if (d.count == 2) {
        if (st->date == kUnknown && d.value <= 31)
            st->date = d.value;
        else
            setOnce(&st->year, twoDigitYear(d.value));
    } else if (d.count == 1) {
        setOnce(&st->date, d.value);
    }
    return p;
}

// Skips separators between tokens, and a "-" that only joins words
// ("30-AUG-1966") rather than starting a numeric zone ("-0700").
const char *skipSeparators(const char *start, const char *p, const ParseState &st)
{
    for (;;) {
        while (isSeparator(*p))
            p++;
        if (*p != '-')
            return p;
        const bool afterWord = p > start && isLetter(p[-1]) && st.year == kUnknown;
        if (!afterWord && isDigit(p[1]))
            return p;
        p++;
    }
}

}  // namespace

ZTStatus ZT_ParseTimeString(const char *string, ZTBool default_to_gmt, ZTTime *result)
{
    ZT_ENSURE_INIT();
    if (!string || !result) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return ZT_FAILURE;
    }

    ParseState st;
    int tokens = 0;
    const char *p = skipSeparators(string, string, st);
    while (*p) {
        if (tokens > kMaxTokens) {
            ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
            return ZT_FAILURE;
        }
        tokens++;

        const char *rest = p + 1;  // every token is at least its first character
        if (*p == '+' || *p == '-') {
            readNumericZone(p, &st);
        } else if (isLetter(*p)) {
            readWord(p, &st);
        } else if (isDigit(*p)) {
            const char *consumed = readNumber(p, &st);
            if (consumed > rest)
                rest = consumed;
        }
        while (!endsToken(*rest))
            rest++;
        p = skipSeparators(string, rest, st);
    }

    if (st.zone != Zone::Unknown && !st.offsetKnown) {
        st.offset = st.zoneWordOffset;
        st.offsetKnown = true;
    }
    if (st.month == kUnknown || st.date == kUnknown || st.year == kUnknown) {
        ZT_SetError(ZT_INVALID_ARGUMENT_ERROR, 0);
        return ZT_FAILURE;
    }

    ZTExplodedTime t = {};
    t.tm_sec = st.second == kUnknown ? 0 : st.second;
    t.tm_min = st.minute == kUnknown ? 0 : st.minute;
    t.tm_hour = st.hour == kUnknown ? 0 : st.hour;
    t.tm_mday = st.date;
    t.tm_month = st.month - 1;
    t.tm_year = static_cast<ZTInt16>(st.year);
    if (st.weekday != kUnknown)
        t.tm_wday = static_cast<ZTInt8>(st.weekday);

    if (st.zone == Zone::Unknown && default_to_gmt) {
        st.offset = 0;
        st.offsetKnown = true;
    }
    if (!st.offsetKnown) {
        // Local time: the platform resolves the zone's rules, daylight
        // saving included, for the date itself.
        ZTMDCalendar local = {t.tm_sec, t.tm_min, t.tm_hour, t.tm_mday, t.tm_month,
                              st.year - 1900, 0, 0, -1, 0};
        ZTInt64 seconds;
        if (_ZT_MD_MakeLocalTime(&local, &seconds)) {
            *result = seconds * 1000000;
            return ZT_SUCCESS;
        }
        st.offset = _ZT_LocalStandardOffset() / 60;
    }
    t.tm_hour -= st.offset / 60;
    t.tm_min -= st.offset % 60;
    *result = ZT_ImplodeTime(&t);
    return ZT_SUCCESS;
}
