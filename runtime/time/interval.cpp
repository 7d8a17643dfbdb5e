// Intervals and the clock. Every product is formed in 64 bits and every
// result is the low 32 bits of the quotient.
#include "core/runtime.h"
#include "platform/md.h"

void _ZT_InitClock(void) { _ZT_MD_INTERVAL_INIT(); }

ZTIntervalTime ZT_IntervalNow(void)
{
    ZT_ENSURE_INIT();
    return _ZT_MD_GET_INTERVAL();
}

ZTUint32 ZT_TicksPerSecond(void)
{
    ZT_ENSURE_INIT();
    return _ZT_MD_INTERVAL_PER_SEC();
}

ZTIntervalTime ZT_SecondsToInterval(ZTUint32 seconds)
{
    // The 32-bit product wraps modulo 2^32, leaving the same low bits a 64-bit product would.
    return static_cast<ZTIntervalTime>(seconds * ZT_TicksPerSecond());
}

ZTIntervalTime ZT_MillisecondsToInterval(ZTUint32 milli)
{
    ZTUint64 tps = ZT_TicksPerSecond();
    // Adding half the divisor rounds to nearest: at 60 ticks per second, 25 ms is 1.5 ticks and
    // gives 2.
    return static_cast<ZTIntervalTime>((milli * tps + 500) / 1000);
}

ZTIntervalTime ZT_MicrosecondsToInterval(ZTUint32 micro)
{
    ZTUint64 tps = ZT_TicksPerSecond();
    // At 1000 ticks per second, 499 microseconds or less becomes 0 ticks.
    return static_cast<ZTIntervalTime>((micro * tps + 500000) / 1000000);
}

// Truncates, unlike the two conversions below: 1999 ticks at 1000 per second give 1.
ZTUint32 ZT_IntervalToSeconds(ZTIntervalTime ticks) { return ticks / ZT_TicksPerSecond(); }

ZTUint32 ZT_IntervalToMilliseconds(ZTIntervalTime ticks)
{
    ZTUint64 tps = ZT_TicksPerSecond();
    return static_cast<ZTUint32>((static_cast<ZTUint64>(ticks) * 1000 + tps / 2) / tps);
}

ZTUint32 ZT_IntervalToMicroseconds(ZTIntervalTime ticks)
{
    ZTUint64 tps = ZT_TicksPerSecond();
    // Wraps past 2^32 - 1 microseconds, about 71 minutes: at 1000 ticks per second, 4294968 ticks
    // give 704.
    return static_cast<ZTUint32>((static_cast<ZTUint64>(ticks) * 1000000 + tps / 2) / tps);
}

ZTTime ZT_Now(void)
{
    ZT_ENSURE_INIT();
    ZTInt64 seconds;
    ZTInt32 milliseconds;
    _ZT_MD_WallClock(&seconds, &milliseconds);
    // Resolution is one millisecond, so the result is a multiple of 1000.
    return seconds * 1000000 + static_cast<ZTInt64>(milliseconds) * 1000;
}
