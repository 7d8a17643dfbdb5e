/* Intervals (tick counts for time-outs) and the wall clock.
 *
 * Intervals measure elapsed time only: they wrap at 2^32 and are compared by
 * unsigned subtraction, (ZTIntervalTime)(ZT_IntervalNow() - start). */
#ifndef ZOTA_ZT_INTERVAL_H
#define ZOTA_ZT_INTERVAL_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

#define ZT_INTERVAL_NO_WAIT 0U
#define ZT_INTERVAL_NO_TIMEOUT 0xffffffffU
/* The tick rate lies strictly between these. */
#define ZT_INTERVAL_MIN 1000U
#define ZT_INTERVAL_MAX 100000U

ZT_EXTERN(ZTIntervalTime) ZT_IntervalNow(void);
ZT_EXTERN(ZTUint32) ZT_TicksPerSecond(void);
/* seconds * ticks per second, wrapping at 2^32. */
ZT_EXTERN(ZTIntervalTime) ZT_SecondsToInterval(ZTUint32 seconds);
/* Rounded to the nearest tick. */
ZT_EXTERN(ZTIntervalTime) ZT_MillisecondsToInterval(ZTUint32 milli);
ZT_EXTERN(ZTIntervalTime) ZT_MicrosecondsToInterval(ZTUint32 micro);
/* Truncated. */
ZT_EXTERN(ZTUint32) ZT_IntervalToSeconds(ZTIntervalTime ticks);
/* Rounded to the nearest millisecond or microsecond. */
ZT_EXTERN(ZTUint32) ZT_IntervalToMilliseconds(ZTIntervalTime ticks);
ZT_EXTERN(ZTUint32) ZT_IntervalToMicroseconds(ZTIntervalTime ticks);

/* The wall-clock time, with millisecond resolution. */
ZT_EXTERN(ZTTime) ZT_Now(void);

/* The tick source: ticks per second after scaling, and how many low bits of
 * the nanosecond counter are dropped (1e9 ns halve to 61035 ticks/s). */
ZT_EXTERN_DATA(ZTUint32) _zt_md_ticksPerSec;
ZT_EXTERN_DATA(ZTInt32) _zt_md_bitShift;
ZT_EXTERN_DATA(ZTUint32) _zt_md_highMask;

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_INTERVAL_H */
