// Directory listing with the skip flags.
#include <set>
#include <string>

#include "io/test_support.h"

namespace {

// Fills a temporary directory with a plain file, a dot file and a subdirectory, then checks which
// names each skip flag leaves in a listing. The helper drains a directory into a set, so the order
// in which entries arrive does not matter. It also checks the end-of-listing error and the close
// on each run, and a second test covers failed opens and null arguments.
std::set<std::string> list(const std::string &path, ZTDirFlags flags)
{
    std::set<std::string> names;
    ZTDir *dir = ZT_OpenDir(path.c_str());
    EXPECT_NE(dir, nullptr);
    // EXPECT_NE only records the failure and carries on, so a null directory has to be stopped
    // here.
    if (!dir)
        return names;
    while (ZTDirEntry *e = ZT_ReadDir(dir, flags))
        names.insert(e->name);
    // ZT_ReadDir returns null for a failure as well as at the end, so only the error code shows
    // that the listing was complete.
    EXPECT_EQ(ZT_GetError(), ZT_NO_MORE_FILES_ERROR);
    EXPECT_EQ(ZT_ReadDir(dir, flags), nullptr);  // stays at the end
    EXPECT_EQ(ZT_CloseDir(dir), ZT_SUCCESS);
    return names;
}

TEST(Directory, SkipFlags)
{
    TempDir dir;
    for (const char *name : {"plain", ".hidden", "sub"}) {
        std::string path = dir.file(name);
        if (std::string(name) == "sub") {
            ASSERT_EQ(ZT_MkDir(path.c_str(), 0700), ZT_SUCCESS);
        } else {
            ZTFileDesc *fd = ZT_Open(path.c_str(), ZT_WRONLY | ZT_CREATE_FILE, 0600);
            ASSERT_NE(fd, nullptr);
            ZT_Close(fd);
        }
    }
    using Names = std::set<std::string>;
    struct Case {
        ZTDirFlags flags;
        Names expected;
    } cases[] = {
        {ZT_SKIP_NONE, {".", "..", ".hidden", "plain", "sub"}},
        {ZT_SKIP_DOT, {"..", ".hidden", "plain", "sub"}},
        {ZT_SKIP_DOT_DOT, {".", ".hidden", "plain", "sub"}},
        {ZT_SKIP_BOTH, {".hidden", "plain", "sub"}},
        // Hidden means a name that begins with ".", so "." and ".." too.
        {ZT_SKIP_HIDDEN, {"plain", "sub"}},
        {static_cast<ZTDirFlags>(ZT_SKIP_BOTH | ZT_SKIP_HIDDEN), {"plain", "sub"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags " << c.flags);
        EXPECT_EQ(list(dir.path(), c.flags), c.expected);
    }
}

TEST(Directory, Failures)
{
    TempDir dir;
    EXPECT_EQ(ZT_OpenDir(dir.file("missing").c_str()), nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_FILE_NOT_FOUND_ERROR);

    ZTFileDesc *fd = ZT_Open(dir.file("file").c_str(), ZT_WRONLY | ZT_CREATE_FILE, 0600);
    ASSERT_NE(fd, nullptr);
    ZT_Close(fd);
    // A path that exists but is no directory reports the same code as a missing one.
    EXPECT_EQ(ZT_OpenDir(dir.file("file").c_str()), nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_FILE_NOT_FOUND_ERROR);

    EXPECT_EQ(ZT_ReadDir(nullptr, ZT_SKIP_NONE), nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);
    EXPECT_EQ(ZT_CloseDir(nullptr), ZT_SUCCESS);
}

}  // namespace
