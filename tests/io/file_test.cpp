// Files: opening, reading and writing, positions and sizes (beyond 4 GiB),
// path calls, pipes and file maps.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "io/test_support.h"

namespace {

// Exercises the file calls of the library against real files in a temporary directory, and against
// pipes and file maps. writeFile and readFile go through the same ZT calls, so a test that changes
// a file by one route checks its contents by a second descriptor. Failures are checked in two
// steps: the return value first, then ZT_GetError, which must be read on the thread that made the
// call and before another call can replace the error. Positions carry over from one check to the
// next, so the order of statements within a test matters.
void writeFile(const std::string &path, const std::string &data)
{
    // The flags do not include ZT_TRUNCATE, so a longer file already at the path keeps its tail:
    // writing "A" over "old" would leave "Ald". Callers therefore write to a fresh path or unlink
    // it first.
    ZTFileDesc *fd = ZT_Open(path.c_str(), ZT_WRONLY | ZT_CREATE_FILE, 0600);
    // A fatal assertion returns from this helper but not from the calling test, which goes on
    // without the file it expected.
    ASSERT_NE(fd, nullptr);
    ASSERT_EQ(ZT_Write(fd, data.data(), static_cast<ZTInt32>(data.size())),
              static_cast<ZTInt32>(data.size()));
    ASSERT_EQ(ZT_Close(fd), ZT_SUCCESS);
}

// Folds existence and contents into one string: a failed open gives "<missing>", an empty file
// gives "". That lets a table row state both outcomes in one field.
std::string readFile(const std::string &path)
{
    std::string out;
    ZTFileDesc *fd = ZT_Open(path.c_str(), ZT_RDONLY, 0);
    if (!fd)
        return "<missing>";
    char buf[256];
    ZTInt32 n;
    while ((n = ZT_Read(fd, buf, sizeof buf)) > 0)
        out.append(buf, static_cast<size_t>(n));
    // The loop ends on 0 at the end of the file and on -1 after an error, so this tells a complete
    // read from a broken one. It cannot be an ASSERT, which needs a function returning void.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(ZT_Close(fd), ZT_SUCCESS);
    return out;
}

TEST(File, OpenFlags)
{
    TempDir dir;
    std::string existing = dir.file("existing");
    std::string missing = dir.file("missing");
    // In a row, opens says whether ZT_Open must succeed, and contentAfter is what readFile must
    // then find at the path, "<missing>" meaning that a failed open created nothing.
    struct Case {
        const char *what;
        bool exists;
        ZTIntn flags;
        bool opens;
        const char *contentAfter;
    } cases[] = {
        {"read-only, present", true, ZT_RDONLY, true, "old"},
        {"read-only, missing", false, ZT_RDONLY, false, "<missing>"},
        {"truncate, present", true, ZT_RDWR | ZT_TRUNCATE, true, ""},
        {"truncate, missing", false, ZT_RDWR | ZT_TRUNCATE, false, "<missing>"},
        {"create, present", true, ZT_RDWR | ZT_CREATE_FILE, true, "old"},
        {"create, missing", false, ZT_RDWR | ZT_CREATE_FILE, true, ""},
        {"create wins over truncate", true, ZT_RDWR | ZT_CREATE_FILE | ZT_TRUNCATE, true, "old"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = c.exists ? existing : missing;
        // Both paths are cleared each round because "create, missing" leaves a file behind at the
        // missing path. An unlink of an absent file just fails, which is fine here.
        unlink(existing.c_str());
        unlink(missing.c_str());
        // Written even for rows that use the missing path; the last round also leaves the file in
        // place for the read-only check after the loop.
        writeFile(existing, "old");
        ZTFileDesc *fd = ZT_Open(path.c_str(), c.flags, 0600);
        EXPECT_EQ(fd != nullptr, c.opens);
        if (fd) {
            EXPECT_EQ(ZT_Close(fd), ZT_SUCCESS);
        } else {
            EXPECT_EQ(ZT_GetError(), ZT_FILE_NOT_FOUND_ERROR);
            EXPECT_EQ(ZT_GetOSError(), ENOENT);
        }
        EXPECT_EQ(readFile(path), c.contentAfter);
    }

    // The first access flag set wins: read-only beats read-write.
    ZTFileDesc *fd = ZT_Open(existing.c_str(), ZT_RDONLY | ZT_RDWR, 0);
    ASSERT_NE(fd, nullptr);
    // The open succeeds with both flags given, so it takes a write to show which access was
    // chosen.
    EXPECT_EQ(ZT_Write(fd, "x", 1), -1);
    EXPECT_EQ(ZT_GetError(), ZT_BAD_DESCRIPTOR_ERROR);
    EXPECT_EQ(ZT_Close(fd), ZT_SUCCESS);
}

TEST(File, OpenFailures)
{
    TempDir dir;
    // ZT_CREATE_FILE makes the last component, not the directories above it, so this still counts
    // as not found.
    EXPECT_EQ(ZT_Open(dir.file("no/such/dir/f").c_str(), ZT_RDWR | ZT_CREATE_FILE, 0600),
              nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_FILE_NOT_FOUND_ERROR);

    // One component of 4095 characters exceeds the usual limit of 255, and with the directory in
    // front the path is also longer than Linux accepts.
    std::string longName = dir.path() + "/" + std::string(4095, 'n');
    EXPECT_EQ(ZT_Open(longName.c_str(), ZT_RDWR, 0666), nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_NAME_TOO_LONG_ERROR);
    EXPECT_EQ(ZT_GetOSError(), ENAMETOOLONG);
}

TEST(File, ReadWriteAvailableAndSeek)
{
    TempDir dir;
    // Byte i has the value i, so a byte read back tells the offset it came from: after a seek to
    // 10, buf[0] must be 10. The data includes a zero byte, which is why lengths are passed and
    // not string ends.
    std::string data(100, '\0');
    for (int i = 0; i < 100; i++)
        data[i] = static_cast<char>(i);
    writeFile(dir.file("f"), data);

    ZTFileDesc *fd = ZT_Open(dir.file("f").c_str(), ZT_RDWR, 0);
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(ZT_Seek(fd, 10, ZT_SEEK_SET), 10);
    EXPECT_EQ(ZT_Available(fd), 90);
    EXPECT_EQ(ZT_Available64(fd), 90);
    EXPECT_EQ(ZT_Seek(fd, 0, ZT_SEEK_CUR), 10);  // left where it was
    char buf[200];
    EXPECT_EQ(ZT_Read(fd, buf, 5), 5);
    EXPECT_EQ(buf[0], 10);
    // Five back from the end of 100 bytes is 95, so the next read asks for 200 bytes and gets the
    // 5 that remain.
    EXPECT_EQ(ZT_Seek(fd, -5, ZT_SEEK_END), 95);
    EXPECT_EQ(ZT_Read(fd, buf, sizeof buf), 5);
    EXPECT_EQ(ZT_Read(fd, buf, sizeof buf), 0);  // the end is not an error
    EXPECT_EQ(ZT_Available(fd), 0);

    EXPECT_EQ(ZT_Read(fd, buf, -1), -1);
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);

    // The position is 100 after the reads, so this would lead to -100. The system refuses it with
    // EINVAL, which arrives as the unknown error with the system's code kept beside it.
    EXPECT_EQ(ZT_Seek(fd, -200, ZT_SEEK_CUR), -1);
    EXPECT_EQ(ZT_GetError(), ZT_UNKNOWN_ERROR);
    EXPECT_EQ(ZT_GetOSError(), EINVAL);

    EXPECT_EQ(ZT_Sync(fd), ZT_SUCCESS);
    EXPECT_EQ(ZT_Close(fd), ZT_SUCCESS);
}

TEST(File, InterruptFailsOneRead)
{
    TempDir dir;
    writeFile(dir.file("f"), "abc");
    ZTFileDesc *fd = ZT_Open(dir.file("f").c_str(), ZT_RDONLY, 0);
    ASSERT_NE(fd, nullptr);
    char buf[8];
    // The thread interrupts itself, which leaves the interrupt pending for its next blocking call
    // and needs no second thread or timing.
    ASSERT_EQ(ZT_Interrupt(ZT_GetCurrentThread()), ZT_SUCCESS);
    EXPECT_EQ(ZT_Read(fd, buf, sizeof buf), -1);
    EXPECT_EQ(ZT_GetError(), ZT_PENDING_INTERRUPT_ERROR);
    // Getting all 3 bytes also shows that the failed read did not move the position.
    EXPECT_EQ(ZT_Read(fd, buf, sizeof buf), 3);  // the interrupt was consumed

    ASSERT_EQ(ZT_Interrupt(ZT_GetCurrentThread()), ZT_SUCCESS);
    // The descriptor is read-only, so without the interrupt this would fail with the bad
    // descriptor error. The error expected below shows that the interrupt is looked at first.
    EXPECT_EQ(ZT_Write(fd, "x", 1), -1);
    EXPECT_EQ(ZT_GetError(), ZT_PENDING_INTERRUPT_ERROR);
    EXPECT_EQ(ZT_Close(fd), ZT_SUCCESS);
}

// A sparse file past 4 GiB through the 64-bit calls; the 32-bit calls refuse
// what they cannot express.
TEST(File, SparseFileBeyondFourGiB)
{
    TempDir dir;
    std::string path = dir.file("big");
    // The offset is 5368721465. The shift has to be done on a 64-bit value, since 5 << 30
    // overflows an int.
    const ZTInt64 kOffset = (ZTInt64{5} << 30) + 12345;
    const char block[] = "block at the far end";
    // sizeof counts the terminating zero, so 21 bytes are written and the block read back later is
    // a complete C string.
    const ZTInt32 kLen = static_cast<ZTInt32>(sizeof block);

    ZTFileDesc *fd = ZT_Open(path.c_str(), ZT_RDWR | ZT_CREATE_FILE, 0600);
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(ZT_Available64(fd), 0);
    // Seeking past the end is allowed and does not grow the file; the write that follows does,
    // leaving a hole before the block.
    ASSERT_EQ(ZT_Seek64(fd, kOffset, ZT_SEEK_SET), kOffset);
    // A file system may refuse an offset this large, which says nothing about the library. The
    // descriptor is closed first because GTEST_SKIP returns from the test.
    if (ZT_Write(fd, block, kLen) != kLen) {
        ZT_Close(fd);
        GTEST_SKIP() << "the temporary file system refuses a sparse 5 GiB file";
    }
    const ZTInt64 kSize = kOffset + kLen;
    EXPECT_EQ(ZT_Available64(fd), 0);

    ZTFileInfo64 info64;
    ASSERT_EQ(ZT_GetOpenFileInfo64(fd, &info64), ZT_SUCCESS);
    EXPECT_EQ(info64.type, ZT_FILE_FILE);
    EXPECT_EQ(info64.size, kSize);

    ZTFileInfo info;
    // The size is 5368721465 + 21 = 5368721486, more than a 32-bit field can hold, so the call
    // fails instead of reporting a cut-off number.
    EXPECT_EQ(ZT_GetOpenFileInfo(fd, &info), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_FILE_TOO_BIG_ERROR);
    EXPECT_EQ(ZT_GetFileInfo(path.c_str(), &info), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_FILE_TOO_BIG_ERROR);
    // With no record to fill in, the size has nowhere to overflow and the call serves as an
    // existence test.
    EXPECT_EQ(ZT_GetFileInfo(path.c_str(), nullptr), ZT_SUCCESS);  // exists

    // A 32-bit seek that cannot report the new position leaves it alone.
    EXPECT_EQ(ZT_Seek64(fd, 1000, ZT_SEEK_SET), 1000);
    EXPECT_EQ(ZT_Seek(fd, 0, ZT_SEEK_END), -1);
    EXPECT_EQ(ZT_GetError(), ZT_FILE_TOO_BIG_ERROR);
    // From position 1000 there are 5368720486 bytes left, again too many for the 32-bit result.
    // The seek by 0 on the next line reports the position and shows that neither failure moved it.
    EXPECT_EQ(ZT_Available(fd), -1);
    EXPECT_EQ(ZT_Seek64(fd, 0, ZT_SEEK_CUR), 1000);

    EXPECT_EQ(ZT_Available64(fd), kSize - 1000);
    EXPECT_EQ(ZT_Seek64(fd, 0, ZT_SEEK_CUR), 1000);
    EXPECT_EQ(ZT_Seek64(fd, kOffset, ZT_SEEK_SET), kOffset);
    char back[sizeof block] = {};
    EXPECT_EQ(ZT_Read(fd, back, kLen), kLen);
    EXPECT_STREQ(back, block);
    EXPECT_EQ(ZT_Seek64(fd, -kLen, ZT_SEEK_END), kOffset);
    EXPECT_EQ(ZT_Close(fd), ZT_SUCCESS);

    ZTFileInfo64 byPath;
    ASSERT_EQ(ZT_GetFileInfo64(path.c_str(), &byPath), ZT_SUCCESS);
    EXPECT_EQ(byPath.size, kSize);
    EXPECT_EQ(ZT_Delete(path.c_str()), ZT_SUCCESS);
}

TEST(File, PathCalls)
{
    TempDir dir;
    std::string a = dir.file("a"), b = dir.file("b"), sub = dir.file("sub");
    writeFile(a, "A");
    writeFile(b, "B");

    // Information by path; a directory is found with a trailing separator.
    ZTTime before = ZT_Now() - 5 * ZTTime{1000000};
    ZTFileInfo info;
    ASSERT_EQ(ZT_GetFileInfo(a.c_str(), &info), ZT_SUCCESS);
    EXPECT_EQ(info.type, ZT_FILE_FILE);
    EXPECT_EQ(info.size, 1);
    // The lower bound is taken after the files were written, so it is set back by a margin;
    // compared with the plain current time this check would fail.
    EXPECT_GE(info.modifyTime, before);
    EXPECT_LE(info.modifyTime, ZT_Now());
    EXPECT_GE(info.creationTime, before);
    ASSERT_EQ(ZT_GetFileInfo((dir.path() + "/").c_str(), &info), ZT_SUCCESS);
    EXPECT_EQ(info.type, ZT_FILE_DIRECTORY);
    // A character device is neither a regular file nor a directory.
    ASSERT_EQ(ZT_GetFileInfo("/dev/null", &info), ZT_SUCCESS);
    EXPECT_EQ(info.type, ZT_FILE_OTHER);
    EXPECT_EQ(ZT_GetFileInfo(dir.file("none").c_str(), &info), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_FILE_NOT_FOUND_ERROR);

    struct stat st;
    EXPECT_EQ(ZT_Stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1);

    // Renaming never replaces an existing file.
    EXPECT_EQ(ZT_Rename(a.c_str(), b.c_str()), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_FILE_EXISTS_ERROR);
    EXPECT_EQ(readFile(b), "B");
    // This can succeed just because the refused rename above left the source in place. From here
    // on the path a does not exist, which the delete and access checks below rely on.
    EXPECT_EQ(ZT_Rename(a.c_str(), dir.file("c").c_str()), ZT_SUCCESS);
    EXPECT_EQ(readFile(dir.file("c")), "A");

    EXPECT_EQ(ZT_Delete(a.c_str()), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_FILE_NOT_FOUND_ERROR);

    EXPECT_EQ(ZT_MkDir(sub.c_str(), 0700), ZT_SUCCESS);
    EXPECT_EQ(ZT_MkDir(sub.c_str(), 0700), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_FILE_EXISTS_ERROR);
    EXPECT_EQ(ZT_RmDir(sub.c_str()), ZT_SUCCESS);
    EXPECT_EQ(ZT_RmDir(sub.c_str()), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_FILE_NOT_FOUND_ERROR);

    // A failed existence test leaves the error as it was.
    ZT_SetError(ZT_RANGE_ERROR, 77);
    // The error pair set just before acts as a marker: if the existence test reported its own
    // failure, 77 would be gone. The write test further down does set the error for the same
    // missing path.
    EXPECT_EQ(ZT_Access(a.c_str(), ZT_ACCESS_EXISTS), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_RANGE_ERROR);
    EXPECT_EQ(ZT_GetOSError(), 77);
    EXPECT_EQ(ZT_Access(a.c_str(), ZT_ACCESS_WRITE_OK), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_FILE_NOT_FOUND_ERROR);
    EXPECT_EQ(ZT_Access(b.c_str(), ZT_ACCESS_READ_OK), ZT_SUCCESS);
    // The file b exists and is readable, so this failure comes from the access value alone.
    EXPECT_EQ(ZT_Access(b.c_str(), static_cast<ZTAccessHow>(7)), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);

    char slashes[] = "a/b/c";
    // The length 3 covers "a/b": the slash at index 1 is turned and the one at index 3 is left.
    FlipSlashes(slashes, 3);
    EXPECT_STREQ(slashes, "a\\b/c");
}

// A reader blocked on an empty pipe is woken by ZT_Interrupt.
std::atomic<int> g_readResult{0};
// Filled in by the reader thread along with g_readResult and looked at by the test after the join.
std::atomic<ZTErrorCode> g_readError{0};

// Must fetch the error itself, directly after the read, because the test's own thread cannot see
// it. The descriptor is borrowed and stays open until the test has joined this thread.
void blockedReader(void *arg)
{
    char buf[8];
    g_readResult = ZT_Read(static_cast<ZTFileDesc *>(arg), buf, sizeof buf);
    g_readError = ZT_GetError();
}

TEST(File, Pipe)
{
    ZTFileDesc *r = nullptr, *w = nullptr;
    ASSERT_EQ(ZT_CreatePipe(&r, &w), ZT_SUCCESS);
    // More than the pipe holds at once: the writer waits for the reader.
    std::string big(200000, 'p');
    // Shared with the writer thread by address, so it has to outlive that thread; written is read
    // after the join.
    struct Writer {
        ZTFileDesc *w;
        const std::string *data;
        ZTInt32 written;
    } writer{w, &big, 0};
    ZTThread *t = ZT_CreateThread(
        ZT_USER_THREAD,
        [](void *arg) {
            auto *wr = static_cast<Writer *>(arg);
            wr->written = ZT_Write(wr->w, wr->data->data(), static_cast<ZTInt32>(wr->data->size()));
        },
        &writer, ZT_PRIORITY_NORMAL, ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
    ASSERT_NE(t, nullptr);
    std::string got;
    char buf[4096];
    // Counts bytes instead of waiting for a read of 0, which cannot come while the write end is
    // open. A read returns at most 4096 bytes here, so 200000 bytes need at least 49 rounds.
    while (got.size() < big.size()) {
        ZTInt32 n = ZT_Read(r, buf, sizeof buf);
        ASSERT_GT(n, 0);
        got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(ZT_JoinThread(t), ZT_SUCCESS);
    // A single ZT_Write reports the full 200000, although it had to wait for room along the way.
    EXPECT_EQ(writer.written, static_cast<ZTInt32>(big.size()));
    EXPECT_EQ(got, big);

    t = ZT_CreateThread(ZT_USER_THREAD, blockedReader, r, ZT_PRIORITY_NORMAL, ZT_GLOBAL_THREAD,
                        ZT_JOINABLE_THREAD, 0);
    ASSERT_NE(t, nullptr);
    // Gives the reader time to block in the read. An interrupt sent earlier would stay pending and
    // fail the read too, so the pause decides which path is tested, not the result.
    ZT_Sleep(ZT_MillisecondsToInterval(100));
    EXPECT_EQ(ZT_Interrupt(t), ZT_SUCCESS);
    EXPECT_EQ(ZT_JoinThread(t), ZT_SUCCESS);
    EXPECT_EQ(g_readResult.load(), -1);
    EXPECT_EQ(g_readError.load(), ZT_PENDING_INTERRUPT_ERROR);

    // The write end must be closed before the next read, which would otherwise wait on the empty
    // pipe.
    EXPECT_EQ(ZT_Close(w), ZT_SUCCESS);
    EXPECT_EQ(ZT_Read(r, buf, sizeof buf), 0);  // the writer is gone
    EXPECT_EQ(ZT_Close(r), ZT_SUCCESS);
}

TEST(File, FileMap)
{
    TempDir dir;
    ZTFileDesc *fd = ZT_Open(dir.file("m").c_str(), ZT_RDWR | ZT_CREATE_FILE, 0600);
    ASSERT_NE(fd, nullptr);
    const ZTUint32 kPage = static_cast<ZTUint32>(ZT_GetPageSize());

    // A writable map grows the file; stores reach it.
    ZTFileMap *map = ZT_CreateFileMap(fd, 2 * kPage, ZT_PROT_READWRITE);
    ASSERT_NE(map, nullptr);
    // Maps the second page of the two, so the offset into the file is checked as well as the
    // mapping itself.
    char *mem = static_cast<char *>(ZT_MemMap(map, kPage, kPage));
    ASSERT_NE(mem, nullptr);
    memcpy(mem, "mapped", 6);
    EXPECT_EQ(ZT_MemUnmap(mem, kPage), ZT_SUCCESS);
    EXPECT_EQ(ZT_CloseFileMap(map), ZT_SUCCESS);
    // The file was empty before the map was created; with pages of 4096 bytes it now has 8192, and
    // the position is still 0.
    EXPECT_EQ(ZT_Available64(fd), 2 * kPage);
    char buf[6];
    EXPECT_EQ(ZT_Seek(fd, static_cast<ZTInt32>(kPage), ZT_SEEK_SET), static_cast<ZTInt32>(kPage));
    EXPECT_EQ(ZT_Read(fd, buf, 6), 6);
    EXPECT_EQ(memcmp(buf, "mapped", 6), 0);

    // A copy-on-write map keeps its stores to itself.
    map = ZT_CreateFileMap(fd, 2 * kPage, ZT_PROT_WRITECOPY);
    ASSERT_NE(map, nullptr);
    // The same page as before, mapped privately: it starts with what the file holds, and later
    // stores go to a private copy.
    mem = static_cast<char *>(ZT_MemMap(map, kPage, kPage));
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(memcmp(mem, "mapped", 6), 0);
    memcpy(mem, "copied", 6);
    EXPECT_EQ(ZT_MemUnmap(mem, kPage), ZT_SUCCESS);

    EXPECT_EQ(ZT_MemMap(map, 1, kPage), nullptr);  // not on a page boundary
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);
    EXPECT_EQ(ZT_CloseFileMap(map), ZT_SUCCESS);
    // The earlier read left the position 6 bytes into the page, so it is set again before the file
    // is checked for the old text.
    EXPECT_EQ(ZT_Seek(fd, static_cast<ZTInt32>(kPage), ZT_SEEK_SET), static_cast<ZTInt32>(kPage));
    EXPECT_EQ(ZT_Read(fd, buf, 6), 6);
    EXPECT_EQ(memcmp(buf, "mapped", 6), 0);

    EXPECT_CHECKED_FAILURE(ZT_CreateFileMap(fd, kPage, static_cast<ZTFileMapProtect>(9)),
                           "prot == ZT_PROT_READONLY", {
                               EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);
                           });
    EXPECT_EQ(ZT_Close(fd), ZT_SUCCESS);
}

}  // namespace
