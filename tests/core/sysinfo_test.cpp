/*
 * Compares the system information calls with what uname reports and with host names set here,
 * including how results are cut to short buffers. The tests read strings through one helper,
 * except where the buffer must stay untouched.
 */
#include <gtest/gtest.h>
#include <zota.h>

#include <errno.h>
#include <sched.h>
#include <string.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <string>

namespace {

std::string info(ZTSysInfoKind kind, ZTUint32 buflen = 256)
{
    // Callers must keep buflen within these 256 bytes, because it is passed on unchecked.
    char buf[256];
    memset(buf, 0, sizeof(buf));
    EXPECT_EQ(ZT_GetSystemInfo(kind, buf, buflen), ZT_SUCCESS);
    return buf;
}

TEST(SystemInfo, NameReleaseAndArchitectureComeFromUname)
{
    struct utsname u;
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(info(ZT_SYSINFO_SYSNAME), u.sysname);
    EXPECT_EQ(info(ZT_SYSINFO_RELEASE), u.release);
    EXPECT_EQ(info(ZT_SYSINFO_ARCHITECTURE), u.machine);
    // Cut to buflen - 1 characters and terminated.
    EXPECT_EQ(info(ZT_SYSINFO_SYSNAME, 3), std::string(u.sysname).substr(0, 2));
}

TEST(SystemInfo, UnknownKindWritesNothing)
{
    // Four characters without a terminator, hence memcmp below; an unknown kind still reports
    // success.
    char buf[4] = {'k', 'e', 'e', 'p'};
    EXPECT_EQ(ZT_GetSystemInfo(static_cast<ZTSysInfoKind>(9), buf, sizeof(buf)), ZT_SUCCESS);
    EXPECT_EQ(memcmp(buf, "keep", 4), 0);
}

// Runs in a host-name namespace of its own so that the name can carry a
// domain; skipped where namespaces are not allowed.
TEST(SystemInfo, HostNameDropsTheDomain)
{
    if (unshare(CLONE_NEWUTS) != 0)
        GTEST_SKIP() << "no UTS namespace: " << strerror(errno);
    const char name[] = "alphabet.example.org";
    ASSERT_EQ(sethostname(name, strlen(name)), 0);
    EXPECT_EQ(info(ZT_SYSINFO_HOSTNAME), "alphabet");
    EXPECT_EQ(info(ZT_SYSINFO_HOSTNAME, 4), "alp");
    // Nine bytes are an exact fit: eight letters and the terminator.
    EXPECT_EQ(info(ZT_SYSINFO_HOSTNAME, 9), "alphabet");

    const char plain[] = "ab";
    ASSERT_EQ(sethostname(plain, strlen(plain)), 0);
    EXPECT_EQ(info(ZT_SYSINFO_HOSTNAME, 4), "ab");
}

}  // namespace
