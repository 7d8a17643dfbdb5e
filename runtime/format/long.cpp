// 64-bit constants, unsigned 64-bit division and bit logarithms.
#include "core/runtime.h"

namespace {

constexpr ZTInt64 kZero = 0;
constexpr ZTInt64 kMaxInt = 0x7FFFFFFFFFFFFFFFLL;
constexpr ZTInt64 kMinInt = -kMaxInt - 1;

inline ZTUint32 highWord(ZTUint64 x) { return static_cast<ZTUint32>(x >> 32); }
inline ZTUint32 lowWord(ZTUint64 x) { return static_cast<ZTUint32>(x); }
inline ZTUint64 joinWords(ZTUint32 hi, ZTUint32 lo) { return (static_cast<ZTUint64>(hi) << 32) | lo; }

// One half step of the two-word-by-one-word division: divides r (below w)
// joined with the next 16 bits by w, using only 32-bit division by w's high
// half. The estimate is at most two too large; each correction adds w back
// unless that addition carried out of 32 bits, which proves the remainder
// already large enough.
inline ZTUint32 divHalf(ZTUint32 hi, ZTUint32 next16, ZTUint32 w, ZTUint32 *rem)
{
    const ZTUint32 wh = w >> 16;
    const ZTUint32 wl = w & 0xFFFF;
    ZTUint32 q = hi / wh;
    ZTUint32 r = ((hi - q * wh) << 16) | next16;
    const ZTUint32 m = q * wl;
    if (r < m) {
        q--;
        r += w;
        if (r >= w && r < m) {
            q--;
            r += w;
        }
    }
    *rem = r - m;
    return q;
}

// Divides hi:lo by w, which has its top bit set; hi must be below w so the
// quotient fits one word.
inline ZTUint32 divWord(ZTUint32 hi, ZTUint32 lo, ZTUint32 w, ZTUint32 *rem)
{
    ZTUint32 r;
    const ZTUint32 q1 = divHalf(hi, lo >> 16, w, &r);
    const ZTUint32 q0 = divHalf(r, lo & 0xFFFF, w, rem);
    return (q1 << 16) | q0;
}

}  // namespace

ZTInt64 LL_Zero(void) { return kZero; }
ZTInt64 LL_MaxInt(void) { return kMaxInt; }
ZTInt64 LL_MinInt(void) { return kMinInt; }

// Normalised long division in base 2^32 (Knuth, vol. 2, 4.3.1 D) built on
// 32-bit divisions only, so that it serves machines without a 64-bit divide.
void ll_udivmod(ZTUint64 *quotient, ZTUint64 *remainder, ZTUint64 dividend, ZTUint64 divisor)
{
    ZT_ASSERT(divisor != 0);
    ZTUint64 q;
    ZTUint64 r;
    ZTUint32 u = highWord(dividend), v = lowWord(dividend);
    ZTUint32 x = highWord(divisor), y = lowWord(divisor);

    if (divisor == 0) {
        // Not a quotient anyone can take for a real one: all ones, and
        // nothing was divided off the remainder.
        q = ~static_cast<ZTUint64>(0);
        r = dividend;
    } else if (x == 0) {
        const int s = __builtin_clz(y);
        ZTUint32 qHigh = 0;
        ZTUint32 rem;
        if (y > u) {
            // The quotient fits one word.
            if (s != 0) {
                y <<= s;
                u = (u << s) | (v >> (32 - s));
                v <<= s;
            }
        } else if (s == 0) {
            // y has its top bit set and y <= u < 2y.
            qHigh = 1;
            u -= y;
        } else {
            y <<= s;
            const ZTUint32 top = u >> (32 - s);
            const ZTUint32 mid = (u << s) | (v >> (32 - s));
            v <<= s;
            qHigh = divWord(top, mid, y, &u);
        }
        const ZTUint32 qLow = divWord(u, v, y, &rem);
        q = joinWords(qHigh, qLow);
        r = rem >> s;
    } else if (x > u) {
        q = 0;
        r = dividend;
    } else {
        const int s = __builtin_clz(x);
        if (s == 0) {
            // Both have their top bit set: the quotient is 0 or 1.
            q = (u > x || v >= y) ? 1 : 0;
            r = dividend - (q ? divisor : 0);
        } else {
            const ZTUint64 d = divisor << s;
            x = highWord(d);
            y = lowWord(d);
            const ZTUint32 top = u >> (32 - s);
            ZTUint32 mid = (u << s) | (v >> (32 - s));
            const ZTUint32 low = v << s;
            ZTUint32 qd = divWord(top, mid, x, &mid);
            // The estimate from the top two words is at most one too large.
            ZTUint64 product = static_cast<ZTUint64>(qd) * y;
            const ZTUint64 rest = joinWords(mid, low);
            if (highWord(product) > mid || (highWord(product) == mid && lowWord(product) > low)) {
                qd--;
                product -= d;
            }
            q = qd;
            r = (rest - product) >> s;
        }
    }
    if (quotient)
        *quotient = q;
    if (remainder)
        *remainder = r;
}

ZTIntn ZT_FloorLog2(ZTUint32 n) { return n ? 31 - __builtin_clz(n) : 0; }

ZTIntn ZT_CeilingLog2(ZTUint32 n) { return n > 1 ? 32 - __builtin_clz(n - 1) : 0; }
