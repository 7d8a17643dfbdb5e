/* Calendar time: exploded times, time zones, parsing and formatting.
 *
 * A ZTTime (microseconds since 1970-01-01 00:00:00 UTC) is exploded into a
 * broken-down calendar record in some zone, and a record, whose fields may
 * be out of range, is imploded back. Zones are not built in: every
 * conversion takes a parameter function that, given a moment as a GMT
 * record, returns the zone's offsets at that moment.
 *
 * The calendar is the proleptic Gregorian one and is exact for every year a
 * signed 16-bit tm_year holds (-32768 to 32767). Times outside that range
 * are clamped to its ends when exploded. */
#ifndef ZOTA_ZT_TIME_H
#define ZOTA_ZT_TIME_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

/* A zone's offsets from GMT at one moment, in seconds east of GMT. Local
 * time = GMT + gmt_offset + dst_offset. */
typedef struct ZTTimeParameters {
    ZTInt32 gmt_offset; /* the zone's standard offset */
    ZTInt32 dst_offset; /* the daylight-saving offset in force (0 or 3600) */
} ZTTimeParameters;

/* A broken-down time. The ranges are those of a normalized record. */
typedef struct ZTExplodedTime {
    ZTInt32 tm_microsec;         /* 0..999999 */
    ZTInt32 tm_sec;              /* 0..59, no leap second */
    ZTInt32 tm_min;              /* 0..59 */
    ZTInt32 tm_hour;             /* 0..23 */
    ZTInt32 tm_mday;             /* 1..31 */
    ZTInt32 tm_month;            /* 0..11, 0 is January */
    ZTInt16 tm_year;             /* the full year: 1998, not 98 */
    ZTInt8 tm_wday;              /* 0..6, 0 is Sunday */
    ZTInt16 tm_yday;             /* 0..365, 0 is January 1 */
    ZTTimeParameters tm_offsets; /* the zone offsets in force */
} ZTExplodedTime;

/* Given a moment as a GMT record (its tm_offsets are zero), returns a
 * zone's offsets at that moment. */
typedef ZTTimeParameters (*ZTTimeParamFunc)(const ZTExplodedTime *gmt);

/* Fills *exploded with time as seen in the zone of params. */
ZT_EXTERN(void) ZT_ExplodeTime(ZTTime time, ZTTimeParamFunc params, ZTExplodedTime *exploded);

/* The moment *exploded names, honouring its tm_offsets; fields may be out of
 * range (hour 25, day 0, month -3) and are carried. tm_wday and tm_yday are
 * ignored. Saturates at the ends of the ZTTime range. */
ZT_EXTERN(ZTTime) ZT_ImplodeTime(const ZTExplodedTime *exploded);

/* Carries out-of-range fields of *time (honouring its tm_offsets) and
 * re-expresses it in the zone of params, with tm_wday and tm_yday set. */
ZT_EXTERN(void) ZT_NormalizeTime(ZTExplodedTime *time, ZTTimeParamFunc params);

/* Parameter functions. GMT: always {0, 0}. US Pacific: -28800 with the
 * daylight saving of 1987 to 2006 (first Sunday of April to last Sunday of
 * October, 02:00 local) applied to every year. Local: the platform's local
 * zone (TZ); moments it cannot convert get its standard offset. */
ZT_EXTERN(ZTTimeParameters) ZT_GMTParameters(const ZTExplodedTime *gmt);
ZT_EXTERN(ZTTimeParameters) ZT_USPacificTimeParameters(const ZTExplodedTime *gmt);
ZT_EXTERN(ZTTimeParameters) ZT_LocalTimeParameters(const ZTExplodedTime *gmt);

/* Reads a human-written date ("Tue, 18 Aug 1998 14:05:00 GMT",
 * "18-Aug-98 2:05pm PST", "8/18/98 14:05") into *result. Unknown words are
 * ignored; the call fails only when string or result is null, no month,
 * day and year were found, or the string has more than 1001 tokens. A
 * string without a zone means GMT when default_to_gmt is set, else the
 * platform's local time. On failure *result is unchanged. */
ZT_EXTERN(ZTStatus) ZT_ParseTimeString(const char *string, ZTBool default_to_gmt, ZTTime *result);

/* Formats *time with the platform's strftime (and its locale). Returns the
 * characters stored without the NUL, or 0 when they did not fit; buf then
 * holds an empty string. */
ZT_EXTERN(ZTUint32) ZT_FormatTime(char *buf, ZTIntn buflen, const char *fmt, const ZTExplodedTime *time);

/* Formats *time with fixed US English names, whatever the locale. Knows
 * %% %a %A %b %B %c %d %H %I %j %m %M %p %S %U %w %W %x %X %y %Y %Z; any
 * other %c is copied. Returns the characters stored without the NUL, or 0
 * when the output (with its NUL) did not fit; buf then holds the items that
 * fitted whole, NUL-terminated. A buffer of size 0 is left untouched. */
ZT_EXTERN(ZTUint32) ZT_FormatTimeUSEnglish(char *buf, ZTUint32 bufSize, const char *format,
                                           const ZTExplodedTime *time);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_TIME_H */
