/* 64-bit integer helpers, bit maps and bit logarithms.
 *
 * ZTInt64 and ZTUint64 are the native 64-bit integers (zt_types.h): in
 * memory a little-endian 64-bit integer, low word first, passed by value. */
#ifndef ZOTA_ZT_LONG_H
#define ZOTA_ZT_LONG_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

/* The constants 0, 0x7FFFFFFFFFFFFFFF and -0x8000000000000000. */
ZT_EXTERN(ZTInt64) LL_Zero(void);
ZT_EXTERN(ZTInt64) LL_MaxInt(void);
ZT_EXTERN(ZTInt64) LL_MinInt(void);

/* Unsigned division: stores dividend / divisor through quotient and the
 * remainder through remainder; either pointer may be null. The divisor must
 * not be zero (an assertion in checked builds; otherwise the quotient is
 * all ones and the remainder the dividend). */
ZT_EXTERN(void) ll_udivmod(ZTUint64 *quotient, ZTUint64 *remainder, ZTUint64 dividend,
                           ZTUint64 divisor);

/* The smallest k with 2^k >= n (0 for n = 0 and n = 1). */
ZT_EXTERN(ZTIntn) ZT_CeilingLog2(ZTUint32 n);
/* The largest k with 2^k <= n (0 for n = 0). */
ZT_EXTERN(ZTIntn) ZT_FloorLog2(ZTUint32 n);

/* Bit maps: arrays of 32-bit words, bit b living in word b / 32. */
typedef ZTUint32 ZTBitmap;
#define ZT_BITS_PER_BITMAP 32
#define ZT_BITS_PER_BITMAP_LOG2 5

/* The number of bit-map words needed for _nbits bits. */
#define ZT_BITMAP_WORDS(_nbits) (((_nbits) + ZT_BITS_PER_BITMAP - 1) / ZT_BITS_PER_BITMAP)
/* A word with only bit _n set, and one with the low _n bits set (0 <= _n < 32). */
#define ZT_BIT(_n) ((ZTUint32)1 << (_n))
#define ZT_BITMASK(_n) (ZT_BIT(_n) - 1)

#define ZT_TEST_BIT(_map, _bit) \
    (((_map)[(_bit) >> ZT_BITS_PER_BITMAP_LOG2] & ZT_BIT((_bit) & (ZT_BITS_PER_BITMAP - 1))) != 0)
#define ZT_SET_BIT(_map, _bit) \
    ((_map)[(_bit) >> ZT_BITS_PER_BITMAP_LOG2] |= ZT_BIT((_bit) & (ZT_BITS_PER_BITMAP - 1)))
#define ZT_CLEAR_BIT(_map, _bit) \
    ((_map)[(_bit) >> ZT_BITS_PER_BITMAP_LOG2] &= ~ZT_BIT((_bit) & (ZT_BITS_PER_BITMAP - 1)))

/* Inline forms of the logarithms for hot paths: store the result in the
 * int lvalue _log2. _n is evaluated once. */
#define ZT_FLOOR_LOG2(_log2, _n)                                   \
    do {                                                           \
        ZTUint32 zt_n_ = (ZTUint32)(_n);                           \
        (_log2) = zt_n_ ? 31 - __builtin_clz(zt_n_) : 0;           \
    } while (0)
#define ZT_CEILING_LOG2(_log2, _n)                                 \
    do {                                                           \
        ZTUint32 zt_n_ = (ZTUint32)(_n);                           \
        (_log2) = zt_n_ > 1 ? 32 - __builtin_clz(zt_n_ - 1) : 0;   \
    } while (0)

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_LONG_H */
