// Calendar arithmetic shared by the calendar, parsing and formatting units.
#ifndef ZOTA_TIME_CALENDAR_H
#define ZOTA_TIME_CALENDAR_H

#include <zota.h>

// The seconds (floored) and microseconds (0..999999) of the moment a record
// names, honouring its tm_offsets unless ignoreOffsets. Every field may be
// out of range; the sums are formed in 64 bits and cannot overflow.
void _ZT_RecordToSeconds(const ZTExplodedTime *t, bool ignoreOffsets, ZTInt64 *seconds,
                         ZTInt32 *microsec);

// The local zone's standard offset in seconds east of GMT, measured on
// 1970-01-02 00:00:00 UTC (0 when the platform cannot tell).
ZTInt32 _ZT_LocalStandardOffset(void);

#endif  // ZOTA_TIME_CALENDAR_H
