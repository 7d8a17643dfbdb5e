// Exact digit generation for ZT_dtoa.
//
// The value and the half-gaps to its neighbours are held as fractions r/s,
// mPlus/s and mMinus/s of big integers scaled so that 1 <= r/s < 10. Each
// step takes one digit as the integer part of r/s and multiplies the
// remainder by ten. The modes that look for a short string stop as soon as
// the digits so far, or the digits with the last one raised, lie inside
// the rounding interval of the value; the others stop after the asked-for
// number of digits and round the last one, ties to even.
//
// The big integers live on the stack with a fixed capacity that covers
// every double, so the generator allocates nothing and shares nothing.
#include <math.h>
#include <stdint.h>
#include <string.h>

#include "core/runtime.h"
#include "format/dtoa_internal.h"

namespace zt_dtoa {
namespace {

// The largest value the generator holds is ten times a denominator of at
// most 2^1077 (the smallest subnormal's), so 36 words would do.
constexpr int kWords = 40;

// Non-negative integer, least significant word first; used counts the
// words up to the highest non-zero one (0 for zero).
struct Big {
    int used;
    uint32_t word[kWords];
};

void setSmall(Big &b, uint64_t v)
{
    b.used = 0;
    while (v) {
        b.word[b.used++] = static_cast<uint32_t>(v);
        v >>= 32;
    }
}

bool isZero(const Big &b) { return b.used == 0; }

void mulSmall(Big &b, uint32_t m)
{
    uint64_t carry = 0;
    for (int i = 0; i < b.used; i++) {
        uint64_t t = static_cast<uint64_t>(b.word[i]) * m + carry;
        b.word[i] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    if (carry) {
        ZT_ASSERT(b.used < kWords);
        b.word[b.used++] = static_cast<uint32_t>(carry);
    }
}

void mulPow5(Big &b, int e)
{
    static constexpr uint32_t kPow5[14] = {1,       5,        25,        125,       625,
                                           3125,    15625,    78125,     390625,    1953125,
                                           9765625, 48828125, 244140625, 1220703125};
    for (; e >= 13; e -= 13)
        mulSmall(b, kPow5[13]);
    if (e > 0)
        mulSmall(b, kPow5[e]);
}

void shiftLeft(Big &b, int bits)
{
    if (b.used == 0 || bits == 0)
        return;
    int words = bits / 32;
    int rest = bits % 32;
    int top = b.used + words + (rest ? 1 : 0);
    ZT_ASSERT(top <= kWords);
    if (rest == 0) {
        for (int i = b.used - 1; i >= 0; i--)
            b.word[i + words] = b.word[i];
    } else {
        b.word[b.used + words] = b.word[b.used - 1] >> (32 - rest);
        for (int i = b.used - 1; i > 0; i--)
            b.word[i + words] = (b.word[i] << rest) | (b.word[i - 1] >> (32 - rest));
        b.word[words] = b.word[0] << rest;
    }
    for (int i = 0; i < words; i++)
        b.word[i] = 0;
    b.used = top;
    while (b.used > 0 && b.word[b.used - 1] == 0)
        b.used--;
}

void mulPow10(Big &b, int e)
{
    mulPow5(b, e);
    shiftLeft(b, e);
}

int compare(const Big &a, const Big &b)
{
    if (a.used != b.used)
        return a.used < b.used ? -1 : 1;
    for (int i = a.used - 1; i >= 0; i--) {
        if (a.word[i] != b.word[i])
            return a.word[i] < b.word[i] ? -1 : 1;
    }
    return 0;
}

void add(Big &sum, const Big &a, const Big &b)
{
    const Big &longer = a.used >= b.used ? a : b;
    const Big &shorter = a.used >= b.used ? b : a;
    uint64_t carry = 0;
    int i = 0;
    for (; i < shorter.used; i++) {
        uint64_t t = static_cast<uint64_t>(longer.word[i]) + shorter.word[i] + carry;
        sum.word[i] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    for (; i < longer.used; i++) {
        uint64_t t = static_cast<uint64_t>(longer.word[i]) + carry;
        sum.word[i] = static_cast<uint32_t>(t);
        carry = t >> 32;
    }
    sum.used = longer.used;
    if (carry) {
        ZT_ASSERT(sum.used < kWords);
        sum.word[sum.used++] = static_cast<uint32_t>(carry);
    }
}

// a -= q * b, where q * b <= a.
void mulSub(Big &a, const Big &b, uint32_t q)
{
    uint64_t carry = 0;
    int64_t borrow = 0;
    int i = 0;
    for (; i < b.used; i++) {
        uint64_t prod = static_cast<uint64_t>(b.word[i]) * q + carry;
        carry = prod >> 32;
        int64_t t = static_cast<int64_t>(a.word[i]) - static_cast<uint32_t>(prod) + borrow;
        a.word[i] = static_cast<uint32_t>(t);
        borrow = t < 0 ? -1 : 0;
    }
    int64_t pending = static_cast<int64_t>(carry) - borrow;
    for (; pending && i < a.used; i++) {
        int64_t t = static_cast<int64_t>(a.word[i]) - pending;
        a.word[i] = static_cast<uint32_t>(t);
        pending = t < 0 ? 1 : 0;
    }
    ZT_ASSERT(pending == 0);
    while (a.used > 0 && a.word[a.used - 1] == 0)
        a.used--;
}

double leadingValue(const Big &b, int from)
{
    double v = 0;
    for (int i = b.used - 1; i >= from && i >= 0; i--)
        v = v * 4294967296.0 + b.word[i];
    return v;
}

// Replaces r by r mod s and returns r / s, which must be below 10. The
// quotient is first estimated from the leading words, kept low so that it
// never overshoots, then finished by subtraction.
int quotientDigit(Big &r, const Big &s)
{
    if (r.used < s.used)
        return 0;
    int low = s.used > 2 ? s.used - 2 : 0;
    double estimate = leadingValue(r, low) / (leadingValue(s, low) + 1.0);
    uint32_t q = estimate >= 1.0 ? static_cast<uint32_t>(estimate) - 1 : 0;
    if (q > 9)
        q = 9;
    if (q)
        mulSub(r, s, q);
    while (compare(r, s) >= 0) {
        mulSub(r, s, 1);
        q++;
    }
    ZT_ASSERT(q <= 9);
    return static_cast<int>(q);
}

}  // namespace

int ExactDigits(double d, int mode, int numDigits, char *out, int *pointPos)
{
    uint64_t bits;
    memcpy(&bits, &d, sizeof bits);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const uint64_t mant = biased ? fraction | (uint64_t{1} << 52) : fraction;
    const int exp2 = biased ? biased - 1075 : -1074;
    const bool even = (mant & 1) == 0;
    // A power of two has its lower neighbour at half the distance of the
    // upper one (except the smallest normal, whose neighbour is subnormal).
    const bool unequalGaps = fraction == 0 && biased > 1;

    // d = r / s; the half-gaps to the neighbours are mMinus / s and mPlus / s.
    Big r, s, mPlus, mMinus;
    const int extra = unequalGaps ? 2 : 1;
    if (exp2 >= 0) {
        setSmall(r, mant);
        shiftLeft(r, exp2 + extra);
        setSmall(s, uint64_t{1} << extra);
        setSmall(mMinus, 1);
        shiftLeft(mMinus, exp2);
        setSmall(mPlus, 1);
        shiftLeft(mPlus, exp2 + extra - 1);
    } else {
        setSmall(r, mant << extra);
        setSmall(s, 1);
        shiftLeft(s, extra - exp2);
        setSmall(mMinus, 1);
        setSmall(mPlus, uint64_t{1} << (extra - 1));
    }

    // k = floor(log10(d)): estimated in floating point, then made exact.
    int k = static_cast<int>(floor(log10(d)));
    if (k >= 0) {
        mulPow10(s, k);
    } else {
        mulPow10(r, -k);
        mulPow10(mPlus, -k);
        mulPow10(mMinus, -k);
    }
    Big tenS = s;
    mulSmall(tenS, 10);
    if (compare(r, tenS) >= 0) {
        k++;
        s = tenS;
    } else if (compare(r, s) < 0) {
        k--;
        mulSmall(r, 10);
        mulSmall(mPlus, 10);
        mulSmall(mMinus, 10);
    }

    const bool shortest = mode == 0 || mode == 1 || mode == 4 || mode == 5;
    // Digits to produce at most; modes 0 and 1 always stop on their own
    // long before this.
    long long limit = kMaxDigits;
    if (mode == 2 || mode == 4) {
        limit = numDigits < 1 ? 1 : numDigits;
    } else if (mode == 3 || mode == 5) {
        limit = static_cast<long long>(k) + 1 + numDigits;
        if (limit <= 0) {
            // Nothing reaches the last place asked for: the result is a
            // single unit of that place when d is above half of it, else
            // nothing.
            Big fiveS = s;
            mulSmall(fiveS, 5);
            if (limit < 0 || compare(r, fiveS) <= 0) {
                long long pos = -static_cast<long long>(numDigits);
                *pointPos = pos > INT32_MAX ? INT32_MAX : static_cast<int>(pos);
                return 0;
            }
            out[0] = '1';
            *pointPos = k + 2;
            return 1;
        }
    }
    if (limit > kMaxDigits)
        limit = kMaxDigits;

    int n = 0;
    int dig = 0;
    if (shortest) {
        // Mode 1 never accepts a string lying exactly on the boundary of
        // the rounding interval; the others do when the mantissa is even,
        // since reading such a string rounds to the even neighbour, d.
        const bool acceptBoundary = mode != 1 && even;
        for (int i = 1;; i++) {
            dig = quotientDigit(r, s);
            // j: the digits so far are inside the interval (< 0), on its
            // lower boundary (0), or below it. j1: the digits with the last
            // raised are inside (> 0), on the upper boundary (0), or above.
            const int j = compare(r, mMinus);
            Big sum;
            add(sum, r, mPlus);
            const int j1 = compare(sum, s);
            if (j1 == 0 && acceptBoundary) {
                if (dig == 9)
                    goto round9Up;
                if (j > 0)
                    dig++;
                out[n++] = static_cast<char>('0' + dig);
                goto done;
            }
            if (j < 0 || (j == 0 && acceptBoundary)) {
                if (!isZero(r) && j1 > 0) {
                    // Both candidates are inside: take the nearer, ties to
                    // the even digit.
                    shiftLeft(r, 1);
                    const int half = compare(r, s);
                    if ((half > 0 || (half == 0 && (dig & 1))) && dig++ == 9)
                        goto round9Up;
                }
                out[n++] = static_cast<char>('0' + dig);
                goto done;
            }
            if (j1 > 0) {
                if (dig == 9)
                    goto round9Up;
                out[n++] = static_cast<char>('0' + dig + 1);
                goto done;
            }
            out[n++] = static_cast<char>('0' + dig);
            if (i == limit)
                break;
            mulSmall(r, 10);
            mulSmall(mPlus, 10);
            mulSmall(mMinus, 10);
        }
    } else {
        for (int i = 1;; i++) {
            dig = quotientDigit(r, s);
            out[n++] = static_cast<char>('0' + dig);
            if (isZero(r))
                goto done;
            if (i >= limit)
                break;
            mulSmall(r, 10);
        }
    }

    // Round the last digit by the remainder, ties to even.
    {
        shiftLeft(r, 1);
        const int half = compare(r, s);
        if (half > 0 || (half == 0 && (dig & 1)))
            goto roundUp;
        while (n > 0 && out[n - 1] == '0')
            n--;
        goto done;
    }

round9Up:
    out[n++] = '9';
roundUp:
    while (out[n - 1] == '9') {
        if (--n == 0) {
            out[n++] = '1';
            k++;
            goto done;
        }
    }
    out[n - 1]++;

done:
    *pointPos = k + 1;
    return n;
}

}  // namespace zt_dtoa
