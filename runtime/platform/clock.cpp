// The tick source and the wall clock.
//
// Ticks come from CLOCK_MONOTONIC in nanoseconds, halved until the rate fits
// below ZT_INTERVAL_MAX: 1e9 halves 14 times to 61035 ticks per second. The
// tick count is the nanosecond count shifted right, kept to 32 bits, so it
// wraps every 2^32 ticks (about 19.5 hours).
#include <time.h>

#include "platform/md.h"

ZTUint32 _zt_md_ticksPerSec = 0xFFFFFFFFu;
ZTInt32 _zt_md_bitShift = 0;
ZTUint32 _zt_md_highMask = 0;

ZTUint64 _ZT_MD_MonotonicNanos(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ZTUint64>(ts.tv_sec) * 1000000000ull + static_cast<ZTUint64>(ts.tv_nsec);
}

void _ZT_MD_INTERVAL_INIT(void)
{
    struct timespec res;
    if (clock_getres(CLOCK_MONOTONIC, &res) != 0) {
        _zt_md_ticksPerSec = 0xFFFFFFFFu;
    } else {
        // The counter is read in nanoseconds whatever its resolution.
        ZTUint32 tps = 1000000000u;
        ZTInt32 shift = 0;
        ZTUint32 mask = 0;
        while (tps > ZT_INTERVAL_MAX) {
            tps >>= 1;
            shift++;
            mask = mask * 2 + 1;
        }
        _zt_md_bitShift = shift;
        _zt_md_highMask = mask;
        _zt_md_ticksPerSec = tps;
    }
    ZT_ASSERT(_zt_md_ticksPerSec > ZT_INTERVAL_MIN && _zt_md_ticksPerSec < ZT_INTERVAL_MAX);
}

ZTUint32 _ZT_MD_INTERVAL_PER_SEC(void)
{
    ZTUint32 tps = _zt_md_ticksPerSec;
    return tps == 0xFFFFFFFFu ? 1000u : tps;
}

ZTIntervalTime _ZT_MD_GET_INTERVAL(void)
{
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return 0;
    ZTUint64 ns = static_cast<ZTUint64>(ts.tv_sec) * 1000000000ull + static_cast<ZTUint64>(ts.tv_nsec);
    if (_zt_md_ticksPerSec == 0xFFFFFFFFu)
        return static_cast<ZTIntervalTime>(ns / 1000000ull);
    return static_cast<ZTIntervalTime>(ns >> _zt_md_bitShift);
}

void _ZT_MD_WallClock(ZTInt64 *seconds, ZTInt32 *milliseconds)
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    *seconds = ts.tv_sec;
    *milliseconds = static_cast<ZTInt32>(ts.tv_nsec / 1000000);
}
