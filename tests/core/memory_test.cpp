/*
 * Checks page size, heap, environment and separator calls from the caller's side. The page-size
 * test needs a process where the runtime has not started, since it asserts that state before
 * starting it.
 */
#include <gtest/gtest.h>
#include <zota.h>

#include <stdlib.h>
#include <string.h>

namespace {

TEST(Memory, PageSizeIsFixedBeforeAndAfterStartUp)
{
    // The two answers must agree: 1 << 12 is 4096.
    EXPECT_EQ(ZT_GetPageShift(), 12);  // asks before the size is set
    EXPECT_EQ(ZT_GetPageSize(), 4096);
    EXPECT_FALSE(ZT_Initialized());  // neither call starts the runtime
    ZT_GetCurrentThread();
    EXPECT_TRUE(ZT_Initialized());
    EXPECT_EQ(ZT_GetPageSize(), 4096);
    EXPECT_EQ(ZT_GetPageShift(), 12);
}

TEST(Memory, HeapCalls)
{
    auto *z = static_cast<unsigned char *>(ZT_Calloc(16, 4));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(z[i], 0);
    // A non-zero pattern, so that the check after growing from 64 to 4096 bytes cannot pass on
    // memory that merely reads as zero.
    memset(z, 0xAB, 64);
    z = static_cast<unsigned char *>(ZT_Realloc(z, 4096));
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(z[i], 0xAB);
    ZT_Free(z);
    ZT_Free(nullptr);
    void *m = ZT_Malloc(10);
    EXPECT_NE(m, nullptr);
    ZT_Free(m);
}

TEST(Environment, ReturnsTheProcessValueNotACopy)
{
    unsetenv("ZOTA_TEST_UNSET_VARIABLE");
    EXPECT_EQ(ZT_GetEnv("ZOTA_TEST_UNSET_VARIABLE"), nullptr);
    setenv("ZOTA_TEST_VARIABLE", "value", 1);
    char *v = ZT_GetEnv("ZOTA_TEST_VARIABLE");
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "value");
    EXPECT_EQ(v, getenv("ZOTA_TEST_VARIABLE"));
}

TEST(Environment, DirectorySeparatorAndItsObsoleteSpelling)
{
    EXPECT_EQ(ZT_GetDirectorySeparator(), '/');
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZT_GetDirectorySepartor(), '/');
    // The second call must print nothing: the text expected below holds the message just once.
    EXPECT_EQ(ZT_GetDirectorySepartor(), '/');
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "'ZT_GetDirectorySepartor()' is obsolete. Use 'ZT_GetDirectorySeparator()' "
              "instead.\n");
}

}  // namespace
