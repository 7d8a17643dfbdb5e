// Address records, their text form and byte order.
#include <cstring>

#include "io/test_support.h"

namespace {

TEST(NetAddr, InitializeAndPrint)
{
    ZTNetAddr a;
    // Filled with a pattern, so the bytes compared below must have been written by the call.
    memset(&a, 0xEE, sizeof a);
    ASSERT_EQ(ZT_InitializeNetAddr(ZT_IpAddrLoopback, 80, &a), ZT_SUCCESS);
    const unsigned char expected[8] = {0x02, 0x00, 0x00, 0x50, 0x7F, 0x00, 0x00, 0x01};
    EXPECT_EQ(memcmp(&a, expected, 8), 0);
    EXPECT_EQ(ZT_NetAddrSize(&a), 16);

    char text[16];
    ASSERT_EQ(ZT_NetAddrToString(&a, text, sizeof text), ZT_SUCCESS);
    EXPECT_STREQ(text, "127.0.0.1");
    EXPECT_CHECKED_FAILURE(ZT_NetAddrToString(&a, text, 15), "size >= 16", {
        EXPECT_EQ(ZT_NetAddrToString(&a, text, 15), ZT_FAILURE);
        EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);
    });

    // Null keeps the address, Any clears it.
    ASSERT_EQ(ZT_InitializeNetAddr(ZT_IpAddrNull, 8080, &a), ZT_SUCCESS);
    EXPECT_EQ(a.inet.ip, ZT_htonl(0x7F000001));
    EXPECT_EQ(a.inet.port, ZT_htons(8080));
    ASSERT_EQ(ZT_InitializeNetAddr(ZT_IpAddrAny, 0, &a), ZT_SUCCESS);
    EXPECT_EQ(a.inet.ip, 0u);
    EXPECT_EQ(ZT_InitializeNetAddr(static_cast<ZTNetAddrValue>(7), 1, &a), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);
    EXPECT_EQ(a.inet.port, ZT_htons(1));  // set before the value was refused

    ZTNetAddr *made = ZT_CreateNetAddr(ZT_IpAddrLoopback, 443);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->inet.family, ZT_FamilyInet());
    EXPECT_EQ(made->inet.port, ZT_htons(443));
    const char zeros[8] = {};
    EXPECT_EQ(memcmp(made->inet.pad, zeros, 8), 0);
    EXPECT_EQ(ZT_DestroyNetAddr(made), ZT_SUCCESS);
    // A new record has no earlier address for Null to keep, and the call refuses it.
    EXPECT_EQ(ZT_CreateNetAddr(ZT_IpAddrNull, 1), nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);
}

TEST(NetAddr, StringToNetAddr)
{
    struct Case {
        const char *text;
        bool ok;
        const char *printed;
    } cases[] = {
        {"192.168.1.20", true, "192.168.1.20"},
        {"10.1", true, "10.0.0.1"},
        {"0x7f.1", true, "127.0.0.1"},
        {"010.0.0.1", true, "8.0.0.1"},
        {"localhost", false, nullptr},
        {"255.255.255.255", false, nullptr},
        {"1.2.3.4.5", false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ZTNetAddr a;
        memset(&a, 0, sizeof a);
        // A non-zero port shows that the call clears it, which is expected even when the text is
        // refused.
        a.inet.port = 99;
        ZTStatus rv = ZT_StringToNetAddr(c.text, &a);
        EXPECT_EQ(rv == ZT_SUCCESS, c.ok);
        EXPECT_EQ(a.inet.port, 0);
        if (c.ok) {
            char text[16];
            ASSERT_EQ(ZT_NetAddrToString(&a, text, sizeof text), ZT_SUCCESS);
            EXPECT_STREQ(text, c.printed);
        } else {
            EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);
        }
    }
}

// The swapped constants hold on a little-endian host; the round trips hold on either kind.
TEST(NetAddr, ByteOrder)
{
    EXPECT_EQ(ZT_htons(0x1234), 0x3412);
    EXPECT_EQ(ZT_ntohs(ZT_htons(0xBEEF)), 0xBEEF);
    EXPECT_EQ(ZT_htonl(0x01020304u), 0x04030201u);
    EXPECT_EQ(ZT_ntohl(ZT_htonl(0xDEADBEEFu)), 0xDEADBEEFu);

    const ZTUint64 value = 0x0102030405060708ull;
    ZTUint64 net = ZT_htonll(value);
    unsigned char bytes[8];
    memcpy(bytes, &net, 8);
    // In network order the most significant byte comes first, so memory must read 1 to 8.
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(bytes[i], i + 1);
    EXPECT_EQ(ZT_ntohll(net), value);
}

// Each call returns the index to pass next: 0 gives 1, 1 gives 2, and 2 meets the null that ends
// the list and gives 0. As 0 is also the starting index, a loop must stop on it or begin again.
TEST(NetAddr, EnumerateHostEnt)
{
    char a1[4] = {10, 0, 0, 1}, a2[4] = {10, 0, 0, 2};
    char *list[] = {a1, a2, nullptr};
    char name[] = "two";
    char *aliases[] = {nullptr};
    ZTHostEnt ent = {name, aliases, 2, 4, list};

    ZTNetAddr a;
    EXPECT_EQ(ZT_EnumerateHostEnt(0, &ent, 7, &a), 1);
    EXPECT_EQ(a.inet.family, 2);
    EXPECT_EQ(a.inet.port, ZT_htons(7));
    EXPECT_EQ(memcmp(&a.inet.ip, a1, 4), 0);
    EXPECT_EQ(ZT_EnumerateHostEnt(1, &ent, 7, &a), 2);
    EXPECT_EQ(memcmp(&a.inet.ip, a2, 4), 0);
    // Dirtied first, so the zeros found below prove that the final call clears the whole address.
    memset(&a, 0xEE, sizeof a);
    EXPECT_EQ(ZT_EnumerateHostEnt(2, &ent, 7, &a), 0);
    const char zeros[sizeof a] = {};
    EXPECT_EQ(memcmp(&a, zeros, sizeof a), 0);
}

TEST(NetAddr, Unsupported)
{
    EXPECT_EQ(ZT_SetIPv6Enable(ZT_TRUE), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_PROTOCOL_NOT_SUPPORTED_ERROR);
}

}  // namespace
