// Bit logarithms, bit maps, the 64-bit constants and ll_udivmod.
#include <gtest/gtest.h>
#include <zota.h>

#include <string.h>

#include <random>

namespace {

TEST(BitLog, Tables)
{
    const struct {
        ZTUint32 n;
        int ceiling;
        int floor;
    } cases[] = {
        {0, 0, 0},           {1, 0, 0},           {2, 1, 1},          {3, 2, 1},
        {4, 2, 2},           {5, 3, 2},           {32, 5, 5},         {1000, 10, 9},
        {0x10000, 16, 16},   {0x10001, 17, 16},   {0x7FFFFFFF, 31, 30}, {0x80000000u, 31, 31},
        {0x80000001u, 32, 31}, {0xFFFFFFFFu, 32, 31},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ZT_CeilingLog2(c.n), c.ceiling) << c.n;
        EXPECT_EQ(ZT_FloorLog2(c.n), c.floor) << c.n;
        int viaMacro = -1;
        ZT_CEILING_LOG2(viaMacro, c.n);
        EXPECT_EQ(viaMacro, c.ceiling) << c.n;
        ZT_FLOOR_LOG2(viaMacro, c.n);
        EXPECT_EQ(viaMacro, c.floor) << c.n;
    }
}

// Around every power of two: 2^k - 1, 2^k and 2^k + 1.
TEST(BitLog, EveryPowerOfTwoBoundary)
{
    for (int k = 1; k < 32; k++) {
        ZTUint32 p = 1u << k;
        EXPECT_EQ(ZT_FloorLog2(p - 1), k - 1);
        EXPECT_EQ(ZT_FloorLog2(p), k);
        EXPECT_EQ(ZT_FloorLog2(p + 1), k);
        EXPECT_EQ(ZT_CeilingLog2(p - 1), k == 1 ? 0 : k);
        EXPECT_EQ(ZT_CeilingLog2(p), k);
        EXPECT_EQ(ZT_CeilingLog2(p + 1), k + 1);
    }
}

TEST(BitMap, SetClearAndTestTouchOneBit)
{
    ZTBitmap map[ZT_BITMAP_WORDS(70)] = {};
    static_assert(ZT_BITMAP_WORDS(70) == 3, "70 bits take three words");
    for (int bit : {0, 1, 31, 32, 33, 63, 64, 69}) {
        ZT_SET_BIT(map, bit);
        for (int other = 0; other < 70; other++)
            EXPECT_EQ(ZT_TEST_BIT(map, other), other == bit) << bit << " " << other;
        ZT_CLEAR_BIT(map, bit);
        EXPECT_EQ(map[0] | map[1] | map[2], 0u);
    }
    EXPECT_EQ(ZT_BITMASK(5), 0x1Fu);
    EXPECT_EQ(ZT_BIT(31), 0x80000000u);
}

TEST(Long, Constants)
{
    EXPECT_EQ(LL_Zero(), 0);
    EXPECT_EQ(LL_MaxInt(), INT64_MAX);
    EXPECT_EQ(LL_MinInt(), INT64_MIN);
    EXPECT_EQ(LL_MinInt(), -LL_MaxInt() - 1);
    // Little-endian layout: the low word first.
    ZTInt64 max = LL_MaxInt();
    ZTUint32 words[2];
    memcpy(words, &max, sizeof(words));
    EXPECT_EQ(words[0], 0xFFFFFFFFu);
    EXPECT_EQ(words[1], 0x7FFFFFFFu);
}

TEST(Long, DivisionTable)
{
    const struct {
        ZTUint64 dividend, divisor, quotient, remainder;
    } cases[] = {
        {~0ULL, 1, ~0ULL, 0},
        {~0ULL, ~0ULL, 1, 0},
        {0x123456789ABCDEF0ULL, 0x100000000ULL, 0x12345678, 0x9ABCDEF0},
        {1000000000000000000ULL, 1000000000ULL, 1000000000ULL, 0},
        {5, 7, 0, 5},
        {0x100000000ULL, 0x200000000ULL, 0, 0x100000000ULL},  // divisor's high word set and larger
        {0x987654321ULL, 0x987654321ULL, 1, 0},
        {~0ULL, 10, 1844674407370955161ULL, 5},
        {0xFFFFFFFFULL, 0xFFFFFFFFULL, 1, 0},
        {0x80000000ULL << 32, 0x80000000ULL, 0x100000000ULL, 0},  // divisor with its top bit set, high quotient word 1
        {0xFFFFFFFF00000000ULL, 0xFFFFFFFF, 0x100000000ULL, 0},
        {0xFFFFFFFFFFFFFFFEULL, 0x8000000000000001ULL, 1, 0x7FFFFFFFFFFFFFFDULL},
        {0x8000000000000000ULL, 0x8000000000000001ULL, 0, 0x8000000000000000ULL},
        {0x7FFFFFFFFFFFFFFFULL, 0x100000001ULL, 0x7FFFFFFF, 0x80000000ULL},
    };
    for (const auto &c : cases) {
        ZTUint64 q = 12345, r = 12345;
        ll_udivmod(&q, &r, c.dividend, c.divisor);
        EXPECT_EQ(q, c.quotient) << std::hex << c.dividend << " / " << c.divisor;
        EXPECT_EQ(r, c.remainder) << std::hex << c.dividend << " % " << c.divisor;
    }
    // Either result may be left out.
    ZTUint64 q = 0, r = 0;
    ll_udivmod(&q, nullptr, 100, 7);
    ll_udivmod(nullptr, &r, 100, 7);
    EXPECT_EQ(q, 14u);
    EXPECT_EQ(r, 2u);
}

// The long division against the machine's own, over operands of every pair
// of bit lengths, so that each normalisation shift and each branch (one-word
// divisor below or above the high word, two-word divisor) is met, with the
// quotient-estimate corrections that only particular values reach.
TEST(Long, DivisionMatchesTheMachine)
{
    std::mt19937_64 rng(6400);
    auto operand = [&](int bits) -> ZTUint64 {
        if (bits == 0)
            return 0;
        ZTUint64 v = rng();
        switch (rng() % 4) {
        case 0: v |= 0x8000000080000000ULL; break;   // top bits of both words
        case 1: v &= 0xFFFF0000FFFF0000ULL; break;   // empty low halves
        case 2: v |= 0x0000FFFF0000FFFFULL; break;   // full low halves
        default: break;
        }
        v >>= 64 - bits;
        return v | (1ULL << (bits - 1));
    };
    for (int a = 1; a <= 64; a++) {
        for (int b = 1; b <= 64; b++) {
            for (int i = 0; i < 60; i++) {
                ZTUint64 x = operand(a), y = operand(b);
                ZTUint64 q, r;
                ll_udivmod(&q, &r, x, y);
                ASSERT_EQ(q, x / y) << std::hex << x << " / " << y;
                ASSERT_EQ(r, x % y) << std::hex << x << " % " << y;
            }
        }
    }
}

#ifdef ZT_DEBUG
TEST(LongDeathTest, ZeroDivisorIsACallerError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ZTUint64 q = 0;
    EXPECT_DEATH(ll_udivmod(&q, nullptr, 1, 0), "Assertion failure: divisor != 0");
}
#endif

}  // namespace
