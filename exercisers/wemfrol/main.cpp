// Bit maps and bit logarithms: single bits set, tested and cleared at the
// ends of two map words, and the base-2 logarithms of a power of two.
#include <stdio.h>
#include <zota.h>

// The first map word holds bits 0 to 31, the second bits 32 to 63.
static ZTBitmap words[2];
static int failed;

static void fail(const char *line)
{
    printf("%s", line);
    failed = 1;
}

// Sets one bit, which must then read set and be the only bit of the map;
// then clears it again.
static void setOnly(int bit, const char *setFailed, const char *othersFailed)
{
    ZT_SET_BIT(words, bit);
    if (!ZT_TEST_BIT(words, bit))
        fail(setFailed);
    ZTBitmap first = bit < 32 ? ZT_BIT(bit) : 0;
    ZTBitmap second = bit < 32 ? 0 : ZT_BIT(bit - 32);
    if (words[0] != first || words[1] != second)
        fail(othersFailed);
    ZT_CLEAR_BIT(words, bit);
}

int main()
{
    if (ZT_TEST_BIT(words, 0))
        fail("Test 0.0: Failed\n");
    if (ZT_TEST_BIT(words, 31))
        fail("Test 0.1: Failed\n");
    if (ZT_TEST_BIT(words, 32))
        fail("Test 0.2: Failed\n");
    if (ZT_TEST_BIT(words, 33))
        fail("Test 0.3: Failed\n");

    setOnly(0, "Test 1.0: Failed\n", "Test 1.0.1: Failed\n");
    setOnly(31, "Test 1.1: Failed\n", "Test 1.1.1: Failed\n");
    setOnly(32, "Test 1.2: Failed\n", "Test 1.2.1: Failed\n");
    setOnly(33, "Test 1.3: Failed\n", "Test 1.3.1: Failed\n");

    if (ZT_CeilingLog2(32) != 5)
        fail("Test 10.0: Failed\n");
    if (ZT_FloorLog2(32) != 5)
        fail("Test 10.1: Failed\n");

    if (failed) {
        printf("FAILED\n");
        return 1;
    }
    printf("PASSED\n");
    return 0;
}
