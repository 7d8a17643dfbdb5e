// Printing the calling thread's error, captured from the native descriptor
// behind the runtime's standard-error (or standard-output) descriptor.
#include <gtest/gtest.h>
#include <stdio.h>
#include <dlfcn.h>
#include <unistd.h>
#include <zutl.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Runs fn with native descriptor fd sent to a temporary file and returns
// what was written to it.
std::string capture(int fd, const std::function<void()> &fn)
{
    FILE *tmp = tmpfile();
    EXPECT_NE(tmp, nullptr);
    // Empties the stdio buffers first, so that text written before the redirect goes to its old
    // destination and not into the capture.
    fflush(nullptr);
    // The duplicate keeps the original destination open while fd points at the temporary file;
    // without it there would be nothing to restore after fn.
    int saved = dup(fd);
    dup2(fileno(tmp), fd);
    fn();
    dup2(saved, fd);
    close(saved);
    std::string out;
    // The descriptor made by dup2 shares its file offset with tmp, so fn's output has left the
    // offset at the end; reading without the rewind would return nothing.
    rewind(tmp);
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, tmp)) > 0;)
        out.append(buf, n);
    fclose(tmp);
    return out;
}

std::string printed(ZTErrorCode code, ZTInt32 os, const char *msg)
{
    // Setting and printing stay together in one callback on one thread, because the error belongs
    // to the thread that set it.
    return capture(2, [&] {
        ZT_SetError(code, os);
        ZL_PrintError(msg);
    });
}

TEST(PrintError, NamesEveryCodeOfTheRuntime)
{
// The expected number is the code's spelling in the list, turned into text by the # operator, so
// it is compared with the number the library formats itself. A null message gives a line without
// prefix.
#define CHECK_NAME(code, name, text) \
    EXPECT_EQ(printed(code, 7, nullptr), #name "(" #code "), oserror = 7\n");
    ZT_FOR_EACH_ERROR(CHECK_NAME)
#undef CHECK_NAME
}

TEST(PrintError, Lines)
{
    struct Case {
        ZTErrorCode code;
        ZTInt32 os;
        const char *msg;
        const char *line;
    };
    // The codes run from -6000 to -5926, and -6001 and -5925 probe just outside both ends. A null
    // message drops the prefix, while an empty one still prints its colon and space.
    const Case cases[] = {
        {ZT_OUT_OF_MEMORY_ERROR, 0, nullptr, "ZT_OUT_OF_MEMORY_ERROR(-6000), oserror = 0\n"},
        {ZT_CONNECT_REFUSED_ERROR, 111, "connect", "connect: ZT_CONNECT_REFUSED_ERROR(-5981), oserror = 111\n"},
        {ZT_FILE_IS_BUSY_ERROR, 16, nullptr, "ZT_FILE_IS_BUSY_ERROR(-5936), oserror = 16\n"},
        {-5935, 0, nullptr, "<unused error code>(-5935), oserror = 0\n"},
        {ZT_IN_PROGRESS_ERROR, 115, "x", "x: ZT_IN_PROGRESS_ERROR(-5934), oserror = 115\n"},
        {ZT_HOST_UNREACHABLE_ERROR, 113, nullptr, "ZT_HOST_UNREACHABLE_ERROR(-5927), oserror = 113\n"},
        {ZT_MAX_ERROR, 5, nullptr, "ZT_MAX_ERROR(-5926), oserror = 5\n"},
        {ZT_MAX_ERROR, 5, "m", "m: ZT_MAX_ERROR(-5926), oserror = 5\n"},
        // Outside the range: note the leading space.
        {0, 0, nullptr, " (0)OUT OF RANGE, oserror = 0\n"},
        {-5925, 2, nullptr, " (-5925)OUT OF RANGE, oserror = 2\n"},
        {-6001, -1, nullptr, " (-6001)OUT OF RANGE, oserror = -1\n"},
        {12345, 0, "open", "open:  (12345)OUT OF RANGE, oserror = 0\n"},
        {ZT_IO_ERROR, 5, "", ": ZT_IO_ERROR(-5991), oserror = 5\n"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(printed(c.code, c.os, c.msg), c.line);
}

TEST(PrintError, FPrintErrorWritesToTheGivenDescriptor)
{
    std::string err;
    // The nested captures watch both descriptors during the same call, so a line sent to standard
    // error by mistake would show up in err.
    std::string out = capture(1, [&] {
        err = capture(2, [] {
            ZT_SetError(ZT_PIPE_ERROR, 32);
            ZL_FPrintError(ZT_GetSpecialFD(ZT_StandardOutput), "send");
        });
    });
    EXPECT_EQ(out, "send: ZT_PIPE_ERROR(-5955), oserror = 32\n");
    EXPECT_EQ(err, "");
}

TEST(PrintError, ThreadsPrintTheirOwnErrorsAsWholeLines)
{
    constexpr int kThreads = 8, kLines = 100;
    std::string out = capture(2, [] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; t++) {
            threads.emplace_back([t] {
                for (int i = 0; i < kLines; i++) {
                    ZT_SetError(ZT_MIN_ERROR + t, t);
                    ZL_PrintError("worker");
                }
            });
        }
        // Joins inside the callback, because descriptor 2 is redirected only until it returns; a
        // later line would miss the capture.
        for (auto &th : threads)
            th.join();
    });
    std::map<std::string, int> seen;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        seen[line]++;
    // Text from two threads mixed in one line would add a ninth key. This check must precede the
    // loop below, where seen[line] inserts any key it does not find.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads));
    // Indexed by distance from ZT_MIN_ERROR, so the order must follow the codes: thread 3 sets
    // -5997 and expects ZT_ACCESS_FAULT_ERROR.
    const char *names[] = {"ZT_OUT_OF_MEMORY_ERROR", "ZT_BAD_DESCRIPTOR_ERROR", "ZT_WOULD_BLOCK_ERROR",
                           "ZT_ACCESS_FAULT_ERROR", "ZT_INVALID_METHOD_ERROR", "ZT_ILLEGAL_ACCESS_ERROR",
                           "ZT_UNKNOWN_ERROR", "ZT_PENDING_INTERRUPT_ERROR"};
    for (int t = 0; t < kThreads; t++) {
        std::string line = std::string("worker: ") + names[t] + "(" + std::to_string(ZT_MIN_ERROR + t) +
                           "), oserror = " + std::to_string(t);
        EXPECT_EQ(seen[line], kLines) << line;
    }
}

// The library's version record describes the runtime it belongs to.
TEST(Version, RecordOfTheUtilityLibrary)
{
    // Both libraries export libVersionPoint; this asks the utility library's.
    void *lib = dlopen("libzutl21.so.21", RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD yields a handle only if the library is already in the process, so null means it
    // was not loaded under this name.
    ASSERT_NE(lib, nullptr);
    auto point = reinterpret_cast<ZTVersionEntryPointType>(dlsym(lib, "libVersionPoint"));
    ASSERT_NE(point, nullptr);
    const ZTVersionDescription *v = point();
    EXPECT_STREQ(v->fileName, "libzota21.so");
    EXPECT_STREQ(v->description, "Portable runtime");
    EXPECT_EQ(v->major, 3);
    EXPECT_EQ(v->minor, 0);
    EXPECT_EQ(v->patch, 0);
    EXPECT_NE(v->buildTimeText, nullptr);
    dlclose(lib);
}

}  // namespace
