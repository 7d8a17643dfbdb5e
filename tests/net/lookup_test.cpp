// Host and protocol lookups, alone and from many threads at once.
#include <atomic>
#include <cstring>
#include <string>

#include "io/test_support.h"

namespace {

// A name the resolver refuses without asking any server.
const char kMissingHost[] = "no-such-host!";

bool isLoopbackEntry(const ZTHostEnt &ent)
{
    if (ent.h_addrtype != 2 || ent.h_length != 4 || !ent.h_name || !ent.h_addr_list[0])
        return false;
    ZTNetAddr a;
    // The index returned by one call is passed to the next, and 0 ends the list. Port 80 is only
    // copied into the address and plays no part in the match.
    for (ZTIntn i = 0; (i = ZT_EnumerateHostEnt(i, &ent, 80, &a)) != 0;)
        if (a.inet.ip == ZT_htonl(0x7F000001))
            return true;
    return false;
}

TEST(Lookup, HostByNameAndAddress)
{
    char buf[1024];
    ZTHostEnt ent;
    ASSERT_EQ(ZT_GetHostByName("localhost", buf, sizeof buf, &ent), ZT_SUCCESS);
    EXPECT_TRUE(isLoopbackEntry(ent));
    // Everything the entry points at lives in the caller's buffer.
    auto inBuf = [&](const void *p) {
        // True for a pointer from the first byte of buf up to, but not including, its end.
        return static_cast<const char *>(p) >= buf && static_cast<const char *>(p) < buf + sizeof buf;
    };
    EXPECT_TRUE(inBuf(ent.h_name));
    EXPECT_TRUE(inBuf(ent.h_aliases));
    EXPECT_TRUE(inBuf(ent.h_addr_list));
    EXPECT_TRUE(inBuf(ent.h_addr_list[0]));
    // The pointer array is carved out of a plain char buffer, which promises no alignment of its
    // own, so the lookup has to align it.
    EXPECT_EQ(reinterpret_cast<ZTUword>(ent.h_addr_list) % alignof(char *), 0u);

    // Ten bytes cannot hold the entry. That is reported as a lack of resources with no platform
    // number, apart from the lookup error that an unknown host gives.
    EXPECT_EQ(ZT_GetHostByName("localhost", buf, 10, &ent), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_INSUFFICIENT_RESOURCES_ERROR);
    EXPECT_EQ(ZT_GetOSError(), 0);

    EXPECT_EQ(ZT_GetHostByName(kMissingHost, buf, sizeof buf, &ent), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_DIRECTORY_LOOKUP_ERROR);

    ZTNetAddr loop;
    ASSERT_EQ(ZT_InitializeNetAddr(ZT_IpAddrLoopback, 0, &loop), ZT_SUCCESS);
    ASSERT_EQ(ZT_GetHostByAddr(&loop, buf, sizeof buf, &ent), ZT_SUCCESS);
    EXPECT_TRUE(isLoopbackEntry(ent));
}

TEST(Lookup, Protocols)
{
    char buf[ZT_NETDB_BUF_SIZE];
    ZTProtoEnt ent;
    ASSERT_EQ(ZT_GetProtoByName("tcp", buf, sizeof buf, &ent), ZT_SUCCESS);
    // 6 is the standard protocol number of TCP, and 17, used below, that of UDP.
    EXPECT_EQ(ent.p_num, 6);
    EXPECT_STREQ(ent.p_name, "tcp");
    ASSERT_EQ(ZT_GetProtoByNumber(17, buf, sizeof buf, &ent), ZT_SUCCESS);
    EXPECT_STREQ(ent.p_name, "udp");
    EXPECT_EQ(ZT_GetProtoByName("no-such-protocol", buf, sizeof buf, &ent), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_DIRECTORY_LOOKUP_ERROR);

    // One byte under the minimum is refused whatever the size of the answer.
    EXPECT_CHECKED_FAILURE(ZT_GetProtoByName("tcp", buf, ZT_NETDB_BUF_SIZE - 1, &ent),
                           "ZT_NETDB_BUF_SIZE <= buflen", {
                               EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);
                           });
}

// Eight threads look up a known and a missing name at once, many times;
// each answer must be complete and private to its thread.
std::atomic<int> g_bad;

// Counts mismatches in an atomic instead of asserting, and the main thread judges the total after
// the joins. Each round can add up to three.
void lookUp(void *)
{
    for (int i = 0; i < 200; i++) {
        char buf[512];
        // Overwrites what an earlier round may have left at the same stack address, so old bytes
        // cannot pass for a fresh answer.
        memset(buf, 0x5A, sizeof buf);
        ZTHostEnt ent;
        if (ZT_GetHostByName("localhost", buf, sizeof buf, &ent) != ZT_SUCCESS ||
            !isLoopbackEntry(ent) || strcmp(ent.h_name, "localhost") != 0)
            g_bad++;
        // Reuses buf and ent, so the first answer has to be checked before this call. The error
        // code must belong to this thread, because the others are failing and succeeding at the
        // same time.
        if (ZT_GetHostByName(kMissingHost, buf, sizeof buf, &ent) != ZT_FAILURE ||
            ZT_GetError() != ZT_DIRECTORY_LOOKUP_ERROR)
            g_bad++;
        char pbuf[ZT_NETDB_BUF_SIZE];
        ZTProtoEnt proto;
        if (ZT_GetProtoByNumber(6, pbuf, sizeof pbuf, &proto) != ZT_SUCCESS ||
            strcmp(proto.p_name, "tcp") != 0)
            g_bad++;
    }
}

TEST(Lookup, ManyThreadsAtOnce)
{
    ZTThread *threads[8];
    for (ZTThread *&t : threads) {
        t = ZT_CreateThread(ZT_USER_THREAD, lookUp, nullptr, ZT_PRIORITY_NORMAL, ZT_GLOBAL_THREAD,
                            ZT_JOINABLE_THREAD, 0);
        ASSERT_NE(t, nullptr);
    }
    for (ZTThread *t : threads)
        EXPECT_EQ(ZT_JoinThread(t), ZT_SUCCESS);
    EXPECT_EQ(g_bad.load(), 0);
}

}  // namespace
