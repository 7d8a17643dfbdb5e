// Whole-file locks: nesting, exclusion between processes and between
// descriptors of one process.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "io/test_support.h"

namespace {

// True when fd becomes readable within ms milliseconds.
bool readableWithin(int fd, int ms)
{
    struct pollfd p = {fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

TEST(FileLock, ExcludesAnotherProcessUntilTheLastUnlock)
{
    TempDir dir;
    std::string path = dir.file("locked");
    ZTFileDesc *fd = ZT_Open(path.c_str(), ZT_RDWR | ZT_CREATE_FILE, 0600);
    ASSERT_NE(fd, nullptr);
    ASSERT_EQ(ZT_LockFile(fd), ZT_SUCCESS);
    ASSERT_EQ(ZT_LockFile(fd), ZT_SUCCESS);  // nested: counted only

    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child opens the file itself and waits for the lock.
        close(report[0]);
        ZTFileDesc *mine = ZT_Open(path.c_str(), ZT_RDONLY, 0);
        char status = 'E';
        if (mine && ZT_TLockFile(mine) == ZT_SUCCESS)
            status = 'L';
        (void)!write(report[1], &status, 1);
        if (mine && status == 'L')
            ZT_UnlockFile(mine);
        _exit(0);
    }
    close(report[1]);

    EXPECT_FALSE(readableWithin(report[0], 200)) << "the child got a held lock";
    ASSERT_EQ(ZT_UnlockFile(fd), ZT_SUCCESS);
    EXPECT_FALSE(readableWithin(report[0], 200)) << "one unlock of two released the lock";
    ASSERT_EQ(ZT_UnlockFile(fd), ZT_SUCCESS);
    ASSERT_TRUE(readableWithin(report[0], 20000)) << "the last unlock did not release the lock";
    char status = 0;
    EXPECT_EQ(read(report[0], &status, 1), 1);
    EXPECT_EQ(status, 'L');
    int wstatus = 0;
    EXPECT_EQ(waitpid(child, &wstatus, 0), child);
    close(report[0]);

    // An unlock without a lock is refused and does not unbalance the count.
    EXPECT_EQ(ZT_UnlockFile(fd), ZT_FAILURE);
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_STATE_ERROR);
    ASSERT_EQ(ZT_LockFile(fd), ZT_SUCCESS);
    ASSERT_EQ(ZT_UnlockFile(fd), ZT_SUCCESS);
    EXPECT_EQ(ZT_Close(fd), ZT_SUCCESS);
}

// A thread waiting for a lock that another descriptor holds must not stop
// the holder from unlocking.
struct Waiter {
    ZTFileDesc *fd;
    std::atomic<bool> locked{false};
};

void waitForLock(void *arg)
{
    auto *w = static_cast<Waiter *>(arg);
    if (ZT_LockFile(w->fd) == ZT_SUCCESS) {
        w->locked = true;
        ZT_UnlockFile(w->fd);
    }
}

TEST(FileLock, WaiterInOneProcessDoesNotBlockTheHoldersUnlock)
{
    TempDir dir;
    std::string path = dir.file("locked");
    ZTFileDesc *holder = ZT_Open(path.c_str(), ZT_RDWR | ZT_CREATE_FILE, 0600);
    ZTFileDesc *other = ZT_Open(path.c_str(), ZT_RDWR, 0);
    ASSERT_NE(holder, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(ZT_LockFile(holder), ZT_SUCCESS);

    Waiter w;
    w.fd = other;
    ZTThread *t = ZT_CreateThread(ZT_USER_THREAD, waitForLock, &w, ZT_PRIORITY_NORMAL,
                                  ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
    ASSERT_NE(t, nullptr);
    ZT_Sleep(ZT_MillisecondsToInterval(200));
    EXPECT_FALSE(w.locked.load());
    EXPECT_EQ(ZT_UnlockFile(holder), ZT_SUCCESS);
    EXPECT_EQ(ZT_JoinThread(t), ZT_SUCCESS);
    EXPECT_TRUE(w.locked.load());
    EXPECT_EQ(ZT_Close(other), ZT_SUCCESS);
    EXPECT_EQ(ZT_Close(holder), ZT_SUCCESS);
}

}  // namespace
