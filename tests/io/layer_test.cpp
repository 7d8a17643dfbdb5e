// I/O layers: identities, pushing and popping on a file, pass-through and
// closing a stack.
#include <stdio.h>

#include <set>
#include <string>

#include "io/io_internal.h"
#include "io/test_support.h"

namespace {

// Checks how layer identities are issued and named, and how layers stacked on an open file receive
// its calls. The fixture LayerOnFile opens a file and copies the default method table with the
// write slot replaced, and makeLayer turns that table into layers whose destructor is counted. A
// push at the top keeps the caller's pointer as the top of the stack and moves the previous top to
// another record, so the tests look records up by identity instead of keeping old pointers. The
// counters g_writes and g_dtors show which layers a call or a close went through.
TEST(Layer, IdentitiesAndNames)
{
    ZTDescIdentity first = ZT_GetUniqueIdentity("first");
    ZTDescIdentity second = ZT_GetUniqueIdentity(nullptr);
    ASSERT_GE(first, 1);
    EXPECT_EQ(second, first + 1);
    // Enough identities to grow the registry more than once.
    ZTDescIdentity last = second;
    // The names go to the identities second + 1 to second + 40, so layer-i has the identity second
    // + 1 + i. That is why second + 17 must give "layer-16" below.
    for (int i = 0; i < 40; i++) {
        std::string name = "layer-" + std::to_string(i);
        last = ZT_GetUniqueIdentity(name.c_str());
        ASSERT_NE(last, ZT_INVALID_IO_LAYER);
    }
    EXPECT_EQ(last, second + 40);
    EXPECT_STREQ(ZT_GetNameForIdentity(first), "first");
    EXPECT_STREQ(ZT_GetNameForIdentity(last), "layer-39");
    EXPECT_STREQ(ZT_GetNameForIdentity(second + 17), "layer-16");
    EXPECT_EQ(ZT_GetNameForIdentity(second), nullptr);  // issued without a name
    EXPECT_EQ(ZT_GetNameForIdentity(ZT_TOP_IO_LAYER), nullptr);
    EXPECT_EQ(ZT_GetNameForIdentity(ZT_ZOTA_IO_LAYER), nullptr);
    // The next identity in line has not been issued yet, so it has no name.
    EXPECT_EQ(ZT_GetNameForIdentity(last + 1), nullptr);
}

// Identities issued from many threads at once are all distinct and keep
// their names.
std::string threadLayerName(int thread, int i)
{
    // Two ints take at most 11 characters each, so with the letter, the dash and the terminator 25
    // bytes are enough.
    char name[32];
    snprintf(name, sizeof name, "t%d-%d", thread, i);
    return name;
}

// The array passed in works both ways: slot 0 brings the thread's number, slots 1 to 50 take the
// identities issued.
void issue(void *arg)
{
    auto *ids = static_cast<ZTDescIdentity *>(arg);
    for (int i = 0; i < 50; i++) {
        // The name is a temporary that ends with this statement, so the test's later name check
        // depends on the registry having its own copy.
        ids[1 + i] = ZT_GetUniqueIdentity(threadLayerName(ids[0], i).c_str());
        // The result is dropped on purpose: the lookup runs here while other threads are adding
        // identities.
        ZT_GetNameForIdentity(ids[1 + i]);
    }
}

TEST(Layer, IdentitiesFromManyThreads)
{
    // One row per thread, so the threads share no slots and need no lock of their own. Slot 0 has
    // to be set before the thread starts.
    ZTDescIdentity ids[8][51];
    ZTThread *threads[8];
    for (int t = 0; t < 8; t++) {
        ids[t][0] = t;
        threads[t] = ZT_CreateThread(ZT_USER_THREAD, issue, ids[t], ZT_PRIORITY_NORMAL,
                                     ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
        ASSERT_NE(threads[t], nullptr);
    }
    for (ZTThread *t : threads)
        ASSERT_EQ(ZT_JoinThread(t), ZT_SUCCESS);
    std::set<ZTDescIdentity> seen;
    for (int t = 0; t < 8; t++) {
        for (int i = 0; i < 50; i++) {
            ASSERT_GT(ids[t][1 + i], 0);
            // insert reports false for a value already in the set, so an identity issued twice
            // fails here; 8 times 50 makes 400 distinct ones.
            EXPECT_TRUE(seen.insert(ids[t][1 + i]).second);
            EXPECT_STREQ(ZT_GetNameForIdentity(ids[t][1 + i]), threadLayerName(t, i).c_str());
        }
    }
}

// A pass-through layer that counts the writes and closes going through it.
int g_writes;
// Plain ints are enough, since the tests that use the counters make their layer calls on one
// thread.
int g_dtors;

// Passes the call on through the lower record's own method table, so with two such layers one
// write counts twice. It needs a record below it and must not sit at the bottom of a stack.
ZTInt32 countingWrite(ZTFileDesc *fd, const void *buf, ZTInt32 amount)
{
    g_writes++;
    return fd->lower->methods->write(fd->lower, buf, amount);
}

// Counts first and then hands the record to the library's destructor, after which the layer must
// not be used.
void countingDtor(ZTFileDesc *fd)
{
    g_dtors++;
    zl_FDDestructor(fd);
}

// The destructor is replaced before the layer is pushed, so that closing the stack goes through
// the counter too. Until a push succeeds the layer belongs to the caller.
ZTFileDesc *makeLayer(ZTDescIdentity id, const ZTIOMethods *methods)
{
    ZTFileDesc *layer = ZT_CreateIOLayerStub(id, methods);
    EXPECT_NE(layer, nullptr);
    layer->dtor = countingDtor;
    return layer;
}

class LayerOnFile : public testing::Test {
protected:
    void SetUp() override
    {
        path_ = dir_.file("f");
        fd_ = ZT_Open(path_.c_str(), ZT_RDWR | ZT_CREATE_FILE, 0600);
        ASSERT_NE(fd_, nullptr);
        bottom_ = fd_;
        native_ = ZT_FileDesc2NativeHandle(fd_);
        // A copy of the table, so replacing the write slot leaves the shared default methods alone
        // and the other slots keep forwarding.
        methods_ = *ZT_GetDefaultIOMethods();
        methods_.write = countingWrite;
        // The counters are globals and would otherwise carry over from the previous test.
        g_writes = 0;
        g_dtors = 0;
    }

    // Reads through a descriptor of its own, from the start of the file, and returns at most 64
    // bytes. A failed read gives an empty string.
    std::string contents()
    {
        ZTFileDesc *r = ZT_Open(path_.c_str(), ZT_RDONLY, 0);
        char buf[64];
        ZTInt32 n = ZT_Read(r, buf, sizeof buf);
        ZT_Close(r);
        return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
    }

    TempDir dir_;
    std::string path_;
    ZTFileDesc *fd_ = nullptr;
    ZTFileDesc *bottom_ = nullptr;  // the handle's record, before any push
    ZTInt32 native_ = -1;
    ZTIOMethods methods_;
};

TEST_F(LayerOnFile, PushedLayerSeesTheCallsAndPoppingRestoresTheFile)
{
    ZTDescIdentity id = ZT_GetUniqueIdentity("counter");
    ZTFileDesc *layer = makeLayer(id, &methods_);
    ASSERT_EQ(ZT_PushIOLayer(fd_, ZT_TOP_IO_LAYER, layer), ZT_SUCCESS);

    // The caller's handle is now the layer; the file moved to another record.
    EXPECT_EQ(ZT_GetLayersIdentity(fd_), id);
    EXPECT_EQ(ZT_GetDescType(fd_), ZT_DESC_LAYERED);
    ZTFileDesc *file = ZT_GetIdentitiesLayer(fd_, ZT_ZOTA_IO_LAYER);
    ASSERT_NE(file, nullptr);
    EXPECT_NE(file, fd_);
    EXPECT_EQ(fd_->lower, file);
    EXPECT_EQ(file->higher, fd_);
    EXPECT_EQ(ZT_GetDescType(file), ZT_DESC_FILE);
    EXPECT_EQ(ZT_GetIdentitiesLayer(file, id), fd_);  // found going up
    // The native handle is found through the layer, although the top record is no longer the
    // file's.
    EXPECT_EQ(ZT_FileDesc2NativeHandle(fd_), native_);

    EXPECT_EQ(ZT_Write(fd_, "hello", 5), 5);
    EXPECT_EQ(g_writes, 1);
    // Slots the layer leaves alone forward to the file.
    EXPECT_EQ(ZT_Seek(fd_, 1, ZT_SEEK_SET), 1);
    EXPECT_EQ(ZT_Available(fd_), 4);
    ZTFileInfo info;
    EXPECT_EQ(ZT_GetOpenFileInfo(fd_, &info), ZT_SUCCESS);
    EXPECT_EQ(info.size, 5);
    // File locks reach the file under the layer.
    EXPECT_EQ(ZT_LockFile(fd_), ZT_SUCCESS);
    EXPECT_EQ(ZT_UnlockFile(fd_), ZT_SUCCESS);

    // Gives the layer back unlinked and owned by the caller, who has to destroy it: the later
    // close of the file no longer reaches it.
    ZTFileDesc *popped = ZT_PopIOLayer(fd_, id);
    ASSERT_NE(popped, nullptr);
    EXPECT_EQ(popped->identity, id);
    EXPECT_EQ(popped->lower, nullptr);
    EXPECT_EQ(popped->higher, nullptr);
    EXPECT_EQ(ZT_GetLayersIdentity(fd_), ZT_ZOTA_IO_LAYER);
    EXPECT_EQ(fd_->lower, nullptr);
    EXPECT_EQ(fd_->higher, nullptr);
    // The position is still 1 from the seek made through the layer, so the mark replaces the "e"
    // of "hello" and the file ends as "h!llo".
    EXPECT_EQ(ZT_Write(fd_, "!", 1), 1);
    EXPECT_EQ(g_writes, 1);  // no longer through the layer
    popped->dtor(popped);
    EXPECT_EQ(g_dtors, 1);

    EXPECT_EQ(ZT_Close(fd_), ZT_SUCCESS);
    EXPECT_EQ(contents(), "h!llo");
}

TEST_F(LayerOnFile, PopTheLowerOfTwoLayers)
{
    ZTDescIdentity lowId = ZT_GetUniqueIdentity("low");
    ZTDescIdentity highId = ZT_GetUniqueIdentity("high");
    ASSERT_EQ(ZT_PushIOLayer(fd_, ZT_TOP_IO_LAYER, makeLayer(lowId, &methods_)), ZT_SUCCESS);
    ASSERT_EQ(ZT_PushIOLayer(fd_, ZT_TOP_IO_LAYER, makeLayer(highId, &methods_)), ZT_SUCCESS);
    EXPECT_EQ(ZT_GetLayersIdentity(fd_), highId);
    EXPECT_EQ(ZT_Write(fd_, "ab", 2), 2);
    EXPECT_EQ(g_writes, 2);  // through both

    // The layer to remove sits in the middle, so its two neighbours have to be linked to each
    // other.
    ZTFileDesc *low = ZT_PopIOLayer(fd_, lowId);
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(low->identity, lowId);
    low->dtor(low);
    ZTFileDesc *file = ZT_GetIdentitiesLayer(fd_, ZT_ZOTA_IO_LAYER);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(fd_->lower, file);  // the upper layer sits on the file
    EXPECT_EQ(file->higher, fd_);
    EXPECT_EQ(ZT_Write(fd_, "c", 1), 1);
    EXPECT_EQ(g_writes, 3);

    // Push below the top, by identity: directly above the file.
    ASSERT_EQ(ZT_PushIOLayer(fd_, ZT_ZOTA_IO_LAYER, makeLayer(lowId, &methods_)), ZT_SUCCESS);
    EXPECT_EQ(fd_->lower->identity, lowId);
    EXPECT_EQ(fd_->lower->lower, file);
    EXPECT_EQ(file->higher, fd_->lower);

    // Closing the handle closes the file and disposes of every layer.
    EXPECT_EQ(ZT_Close(fd_), ZT_SUCCESS);
    // One destructor call for the layer popped above and two for the layers still on the stack at
    // the close.
    EXPECT_EQ(g_dtors, 3);
    EXPECT_EQ(contents(), "abc");
}

TEST_F(LayerOnFile, BadArguments)
{
    ZTDescIdentity id = ZT_GetUniqueIdentity("bad");
    EXPECT_CHECKED_FAILURE(ZT_PopIOLayer(fd_, ZT_ZOTA_IO_LAYER), "0 != id", {
        EXPECT_EQ(ZT_PopIOLayer(fd_, ZT_ZOTA_IO_LAYER), nullptr);
        EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);
    });
    // The identity is valid but was never pushed on this file, so the search for it comes up
    // empty.
    EXPECT_CHECKED_FAILURE(ZT_PopIOLayer(fd_, id), "NULL != extract",
                           EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR));
    ZTFileDesc *layer = ZT_CreateIOLayerStub(id, &methods_);
    ASSERT_NE(layer, nullptr);
    EXPECT_CHECKED_FAILURE(ZT_PushIOLayer(fd_, id + 1000, layer), "insert != NULL",
                           EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR));
    // The two built-in identities cannot be given to a new layer. The parentheses are escaped
    // because the expected text is a regular expression.
    EXPECT_CHECKED_FAILURE(ZT_CreateIOLayerStub(ZT_TOP_IO_LAYER, &methods_),
                           "\\(ZT_ZOTA_IO_LAYER != ident\\) && \\(ZT_TOP_IO_LAYER != ident\\)",
                           EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR));
    // The stack is unchanged.
    EXPECT_EQ(fd_, bottom_);
    EXPECT_EQ(fd_->lower, nullptr);
    EXPECT_EQ(ZT_GetDescType(fd_), ZT_DESC_FILE);
    // The refused push did not take the layer over, so the test still has to dispose of it.
    zl_FDDestructor(layer);
    EXPECT_EQ(ZT_Close(fd_), ZT_SUCCESS);
}

}  // namespace
