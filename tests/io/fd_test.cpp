// Descriptor records, dispatch, the invalid-method stubs and the standard
// descriptors.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "io/io_internal.h"
#include "io/test_support.h"

namespace {

// Exercises descriptor records from allocation to release and the method tables that calls on them
// go through. Closing a descriptor swaps its table for the failing one, so later calls report an
// invalid method. Some tests put counting functions into a copy of that failing table to see which
// calls get through. Tests that close a standard descriptor or restart the runtime do so in a
// child process, which leaves the parent's state alone.
TEST(Descriptor, ClosedDescriptorFailsWhileCached)
{
    TempDir dir;
    ZTFileDesc *fd = ZT_Open(dir.file("f").c_str(), ZT_RDWR | ZT_CREATE_FILE, 0600);
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(ZT_GetDescType(fd), ZT_DESC_FILE);
    ASSERT_EQ(ZT_Close(fd), ZT_SUCCESS);

    // The record sits in the cache with the failing table.
    EXPECT_EQ(ZT_GetDescType(fd), 0);
    // Reading the record after the close works only because the cache keeps its memory; a freed
    // record could not be inspected like this.
    EXPECT_EQ(fd->methods, &_zt_faulty_methods);
    EXPECT_EQ(fd->identity, ZT_INVALID_IO_LAYER);
    EXPECT_EQ(fd->secret->state, _ZT_FILEDESC_FREED);

    char buf[4];
    EXPECT_CHECKED_FAILURE(ZT_Read(fd, buf, sizeof buf), "I/O method is invalid", {
        EXPECT_EQ(ZT_Read(fd, buf, sizeof buf), -1);
        EXPECT_EQ(ZT_GetError(), ZT_INVALID_METHOD_ERROR);
        EXPECT_EQ(ZT_GetOSError(), 0);
    });
    EXPECT_CHECKED_FAILURE(ZT_Close(fd), "I/O method is invalid",
                           EXPECT_EQ(ZT_Close(fd), ZT_FAILURE));
}

TEST(Descriptor, SlotsAFileLacksFail)
{
    ZTFileDesc *out = ZT_GetSpecialFD(ZT_StandardOutput);
    ZTNetAddr addr;
    EXPECT_CHECKED_FAILURE(ZT_Accept(out, &addr, ZT_INTERVAL_NO_WAIT), "I/O method is invalid", {
        EXPECT_EQ(ZT_Accept(out, &addr, ZT_INTERVAL_NO_WAIT), nullptr);
        EXPECT_EQ(ZT_GetError(), ZT_INVALID_METHOD_ERROR);
    });
    EXPECT_CHECKED_FAILURE(ZT_Connect(out, &addr, ZT_INTERVAL_NO_WAIT), "I/O method is invalid",
                           EXPECT_EQ(ZT_GetError(), ZT_INVALID_METHOD_ERROR));
}

TEST(Descriptor, StandardDescriptorsAreTheNativeStreams)
{
    // The very first call of the program starts the runtime.
    ZTFileDesc *err = ZT_GetSpecialFD(ZT_StandardError);
    ASSERT_NE(err, nullptr);
    EXPECT_TRUE(ZT_Initialized());
    EXPECT_EQ(ZT_FileDesc2NativeHandle(ZT_GetSpecialFD(ZT_StandardInput)), 0);
    EXPECT_EQ(ZT_FileDesc2NativeHandle(ZT_GetSpecialFD(ZT_StandardOutput)), 1);
    EXPECT_EQ(ZT_FileDesc2NativeHandle(err), 2);
    EXPECT_EQ(ZT_GetDescType(err), ZT_DESC_FILE);

    testing::internal::CaptureStderr();
    // The capture redirects native descriptor 2, so the nine bytes show up in it only if the write
    // really goes to that descriptor.
    EXPECT_EQ(ZT_Write(err, "to stderr", 9), 9);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "to stderr");

    EXPECT_CHECKED_FAILURE(ZT_GetSpecialFD(static_cast<ZTSpecialFD>(3)),
                           "osfd >= ZT_StandardInput && osfd <= ZT_StandardError", {
                               EXPECT_EQ(ZT_GetSpecialFD(static_cast<ZTSpecialFD>(3)), nullptr);
                               EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);
                           });

    // They survive a restart of the runtime.
    EXPECT_EQ(inChild([&] {
                  // The next ZT_GetSpecialFD call starts the runtime again, and the pointer must
                  // equal the one obtained before the cleanup.
                  ZT_Cleanup();
                  return std::string(ZT_GetSpecialFD(ZT_StandardError) == err ? "same" : "new");
              }),
              "same");
}

TEST(Descriptor, ClosedStandardDescriptorIsNeverHandedOut)
{
    EXPECT_EQ(inChild([] {
                  ZTFileDesc *in = ZT_GetSpecialFD(ZT_StandardInput);
                  if (ZT_Close(in) != ZT_SUCCESS || ZT_GetDescType(in) != 0)
                      return std::string("close failed");
                  // Each round takes a record and puts it back. Reuse is oldest first and the
                  // default cache holds at most 257 records, so 300 rounds would bring up the
                  // closed descriptor if it had been cached.
                  for (int i = 0; i < 300; i++) {
                      ZTFileDesc *fd = ZT_AllocFileDesc(-1, &_zt_fileMethods);
                      if (fd == in)
                          return std::string("reused");
                      ZT_FreeFileDesc(fd);
                  }
                  ZT_Cleanup();  // frees only what the cache holds
                  return std::string("ok");
              }),
              "ok");
}

// A bare descriptor whose table records what reaches it.
int g_writevCalls;
// Shared by the get and set functions below, so it holds their combined total.
int g_sockoptCalls;

ZTInt32 countWritev(ZTFileDesc *, const ZTIOVec *, ZTInt32 size, ZTIntervalTime)
{
    g_writevCalls++;
    // Returning the count lets the caller see that the size arrived unchanged.
    return size;
}

ZTStatus countGetsockopt(ZTFileDesc *, ZTInt32, void *, ZTInt32 *)
{
    g_sockoptCalls++;
    return ZT_SUCCESS;
}

ZTStatus countSetsockopt(ZTFileDesc *, ZTInt32, const void *, ZTInt32)
{
    g_sockoptCalls++;
    return ZT_SUCCESS;
}

TEST(Descriptor, WritevLimitsTheVectorCount)
{
    // Starts from the failing table so that a call to a slot other than writev is reported. The
    // descriptor refers to this local table, so it must be released before the test returns.
    ZTIOMethods table = _zt_faulty_methods;
    table.writev = countWritev;
    ZTFileDesc *fd = ZT_AllocFileDesc(-1, &table);
    ASSERT_NE(fd, nullptr);
    ZTIOVec iov[17] = {};
    EXPECT_EQ(ZT_Writev(fd, iov, 16, ZT_INTERVAL_NO_TIMEOUT), 16);
    EXPECT_EQ(g_writevCalls, 1);
    // One vector over the limit of 16 is refused before dispatch, which is why the call count
    // stays at 1.
    EXPECT_EQ(ZT_Writev(fd, iov, 17, ZT_INTERVAL_NO_TIMEOUT), -1);
    EXPECT_EQ(ZT_GetError(), ZT_BUFFER_OVERFLOW_ERROR);
    EXPECT_EQ(g_writevCalls, 1);
    ZT_FreeFileDesc(fd);
}

TEST(Descriptor, ObsoleteOptionCallsWarnOncePerName)
{
    ZTIOMethods table = _zt_faulty_methods;
    table.getsockopt = countGetsockopt;
    table.setsockopt = countSetsockopt;
    ZTFileDesc *fd = ZT_AllocFileDesc(-1, &table);
    ASSERT_NE(fd, nullptr);
    int value = 0;
    ZTInt32 len = sizeof value;

    testing::internal::CaptureStderr();
    // Three rounds of two calls must print two lines in total, one for each name.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(ZT_GetSockOpt(fd, 0, &value, &len), ZT_SUCCESS);
        EXPECT_EQ(ZT_SetSockOpt(fd, 0, &value, len), ZT_SUCCESS);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "'ZT_GetSockOpt()' is obsolete. Use 'ZT_GetSocketOption()' instead.\n"
              "'ZT_SetSockOpt()' is obsolete. Use 'ZT_SetSocketOption()' instead.\n");
    // Three rounds of two calls make six, so the calls still reach the table after their warning
    // has gone quiet.
    EXPECT_EQ(g_sockoptCalls, 6);
    ZT_FreeFileDesc(fd);
}

TEST(Descriptor, NativeHandleCalls)
{
    EXPECT_EQ(ZT_FileDesc2NativeHandle(nullptr), -1);
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);

    // 7 and 9 are mere numbers here, not handles this test opened. The record is therefore given
    // back with ZT_FreeFileDesc, since ZT_Close would also try to close the handle.
    ZTFileDesc *fd = ZT_AllocFileDesc(7, &_zt_fileMethods);
    ASSERT_NE(fd, nullptr);
    ZT_ChangeFileDescNativeHandle(fd, 9);
    EXPECT_EQ(ZT_FileDesc2NativeHandle(fd), 9);
    ZT_ChangeFileDescNativeHandle(nullptr, 9);  // ignored
    ZT_FreeFileDesc(fd);

    EXPECT_EQ(ZT_GetSysfdTableMax(), 16384);
    EXPECT_EQ(ZT_SetSysfdTableSize(100), -1);
    EXPECT_EQ(ZT_GetError(), ZT_NOT_IMPLEMENTED_ERROR);
}

TEST(Descriptor, CloseReleasesTheNativeHandle)
{
    int osfd = open("/dev/null", O_RDONLY);
    ASSERT_GE(osfd, 0);
    ZTFileDesc *fd = ZT_ImportFile(osfd);
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(ZT_Close(fd), ZT_SUCCESS);
    // F_GETFD fails on a number that is not open, which shows that the native handle went away
    // along with the record.
    EXPECT_EQ(fcntl(osfd, F_GETFD), -1);  // closed

    // A handle whose close fails is released all the same, so the
    // descriptor cannot close a reused handle number later.
    fd = ZT_ImportFile(osfd);
    ASSERT_NE(fd, nullptr);
    // osfd was closed above and importing it does not check that. Nothing may open a file in
    // between, or the number could be reused and this close would succeed.
    EXPECT_EQ(ZT_Close(fd), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_BAD_DESCRIPTOR_ERROR);
    EXPECT_EQ(ZT_GetDescType(fd), 0);
}

}  // namespace
