/*
 * Checks the numbering of the runtime's error codes and the error state kept for a thread: a code,
 * an OS error and an optional text. ZT_SetError and ZT_SetErrorText write that state and the
 * getters read it back. Setting a code drops the text, while setting a text leaves both codes
 * alone. Other threads, made by the runtime or foreign to it, set errors of their own to show that
 * states do not mix.
 */
#include <gtest/gtest.h>
#include <zota.h>

#include <string.h>

#include <thread>

#include "threads/sync_helpers.h"

namespace {

TEST(ErrorCodes, RunConsecutivelyWithOneUnnamedGap)
{
    // The macro keeps only the names from ZT_FOR_EACH_ERROR, so a code added to that list is
    // checked here too.
    const ZTErrorCode codes[] = {
#define ZT_ERROR_VALUE_(code, name, text) name,
        ZT_FOR_EACH_ERROR(ZT_ERROR_VALUE_)
#undef ZT_ERROR_VALUE_
    };
    ZTErrorCode expected = ZT_MIN_ERROR;
    for (ZTErrorCode code : codes) {
        // Steps over the one unnamed number. The loop never resynchronises, so a second gap would
        // make every later comparison fail.
        if (expected == ZT_UNUSED_ERROR_CODE)
            expected++;
        EXPECT_EQ(code, expected);
        expected++;
    }
    // expected is now one past the last code, so ZT_MAX_ERROR is an exclusive bound: -5927 is the
    // last code and -5926 the bound.
    EXPECT_EQ(expected, ZT_MAX_ERROR);
    EXPECT_EQ(ZT_MAX_ERROR, -5926);
    // Fixed numbers catch what the loop cannot: inserting a code and renumbering the rest would
    // still be consecutive.
    EXPECT_EQ(ZT_OUT_OF_MEMORY_ERROR, -6000);
    EXPECT_EQ(ZT_PENDING_INTERRUPT_ERROR, -5993);
    EXPECT_EQ(ZT_TPD_RANGE_ERROR, -5972);
    EXPECT_EQ(ZT_FILE_IS_BUSY_ERROR, -5936);
    EXPECT_EQ(ZT_IN_PROGRESS_ERROR, -5934);
    EXPECT_EQ(ZT_HOST_UNREACHABLE_ERROR, -5927);
}

TEST(ErrorState, CodesBelongToTheCallingThread)
{
    ZT_SetError(ZT_IO_TIMEOUT_ERROR, 0);
    // Starts at 1 so that the 0 expected below can only come from the other thread's read.
    ZTErrorCode seenByOther = 1;
    ZTThread *t = zt_test::Start([&] {
        seenByOther = ZT_GetError();
        ZT_SetError(ZT_FILE_NOT_FOUND_ERROR, 2);
    });
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(ZT_JoinThread(t), ZT_SUCCESS);
    EXPECT_EQ(seenByOther, 0);
    EXPECT_EQ(ZT_GetError(), -5990);
    EXPECT_EQ(ZT_GetOSError(), 0);

    ZT_SetError(ZT_CONNECT_REFUSED_ERROR, 111);
    EXPECT_EQ(ZT_GetError(), ZT_CONNECT_REFUSED_ERROR);
    EXPECT_EQ(ZT_GetOSError(), 111);
}

TEST(ErrorState, TextIsCopiedAndDiscardedBySetError)
{
    ZT_SetError(ZT_IO_ERROR, 5);
    ZT_SetErrorText(5, "hello");
    EXPECT_EQ(ZT_GetErrorTextLength(), 5);
    EXPECT_EQ(ZT_GetError(), ZT_IO_ERROR);  // the codes stay
    EXPECT_EQ(ZT_GetOSError(), 5);

    char buf[8];
    // The filler shows where the copy stops: "hello" and its NUL take buf[0] to buf[5].
    memset(buf, 'x', sizeof(buf));
    EXPECT_EQ(ZT_GetErrorText(buf), 5);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(buf[6], 'x');  // six bytes copied, no more
    EXPECT_STREQ(ZT_GetErrorString(), "hello");

    // The same code is set again, and the text still goes.
    ZT_SetError(ZT_IO_ERROR, 0);
    EXPECT_EQ(ZT_GetErrorTextLength(), 0);
    EXPECT_EQ(ZT_GetErrorString(), nullptr);
}

TEST(ErrorState, TextBufferIsReusedOnlyForTextsThatFit)
{
    ZT_SetErrorText(6, "longer");
    const char *first = ZT_GetErrorString();
    ZT_SetErrorText(3, "abc");
    EXPECT_EQ(ZT_GetErrorString(), first);  // shorter: same buffer
    EXPECT_STREQ(ZT_GetErrorString(), "abc");
    EXPECT_EQ(ZT_GetErrorTextLength(), 3);

    // Only the contents are compared, since the address of a larger buffer is up to the allocator.
    ZT_SetErrorText(14, "a longer text!");  // longer than the current text
    EXPECT_STREQ(ZT_GetErrorString(), "a longer text!");
    EXPECT_EQ(ZT_GetErrorTextLength(), 14);

    ZT_SetErrorText(0, "ignored");
    EXPECT_EQ(ZT_GetErrorTextLength(), 0);
    EXPECT_EQ(ZT_GetErrorString(), nullptr);
}

TEST(ErrorState, NoTextLeavesTheBufferUntouched)
{
    char buf[4] = {'q', 'q', 'q', 'q'};
    EXPECT_EQ(ZT_GetErrorText(buf), 0);
    EXPECT_EQ(buf[0], 'q');
}

// A thread the runtime does not know keeps a private state of its own; its
// text is freed when it ends (the leak checker of the asan build watches).
TEST(ErrorState, ForeignThreadsHaveTheirOwnState)
{
    ZT_SetError(ZT_IO_ERROR, 0);
    auto foreign = [](ZTErrorCode code, ZTErrorCode *before, ZTErrorCode *after,
                      ZTIntn *length) {
        *before = ZT_GetError();
        ZT_SetError(code, 7);
        ZT_SetErrorText(4, "text");
        *after = ZT_GetError();
        *length = ZT_GetErrorTextLength();
    };
    ZTErrorCode before[2], after[2];
    ZTIntn length[2];
    std::thread a(foreign, ZT_PIPE_ERROR, &before[0], &after[0], &length[0]);
    std::thread b(foreign, ZT_LOOP_ERROR, &before[1], &after[1], &length[1]);
    a.join();
    b.join();
    EXPECT_EQ(before[0], 0);
    EXPECT_EQ(before[1], 0);
    EXPECT_EQ(after[0], ZT_PIPE_ERROR);
    EXPECT_EQ(after[1], ZT_LOOP_ERROR);
    EXPECT_EQ(length[0], 4);
    EXPECT_EQ(length[1], 4);
    EXPECT_EQ(ZT_GetError(), ZT_IO_ERROR);
}

#ifdef ZT_FAULT_INJECTION
TEST(ErrorState, TextWithoutMemoryLeavesNoText)
{
    // Gets the runtime started before the fault is armed, so that the allocation that fails is the
    // one for the long text.
    ZT_GetCurrentThread();
    ZT_SetErrorText(2, "ab");
    _ZT_FaultInjectAfter(1);
    ZT_SetErrorText(9, "too long!");  // needs a new buffer, which fails
    _ZT_FaultInjectAfter(0);
    // The old "ab" must be gone as well, not left behind as a stale text.
    EXPECT_EQ(ZT_GetErrorTextLength(), 0);
    EXPECT_EQ(ZT_GetErrorString(), nullptr);
    char buf[4] = {'u', 'u', 'u', 'u'};
    EXPECT_EQ(ZT_GetErrorText(buf), 0);
    EXPECT_EQ(buf[0], 'u');
}
#endif

}  // namespace
