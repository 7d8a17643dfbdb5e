// What reaches the log: the line format and its cut, the log file and its
// changes, buffering under concurrent writers, assertions and abort. Each
// test runs in its own process, so the environment set first is what the
// runtime reads at start-up.
#include <gtest/gtest.h>
#include <zota.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/log_internal.h"
#include "threads/thread_internal.h"

namespace {

std::string readFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line))
        out.push_back(line);
    return out;
}

// A log file in the test's temporary directory, named for the test.
std::string tempLog()
{
    const char *dir = getenv("TMPDIR");
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return std::string(dir && *dir ? dir : "/tmp") + "/zota_log_" + name + "_" + std::to_string(getpid());
}

void startWithLog(const char *modules, const std::string &file)
{
    setenv("ZOTA_LOG_MODULES", modules, 1);
    if (file.empty())
        unsetenv("ZOTA_LOG_FILE");
    else
        setenv("ZOTA_LOG_FILE", file.c_str(), 1);
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
}

// Captures what is written to file descriptor 2 while it lives.
class StderrCapture {
public:
    StderrCapture()
    {
        fflush(stderr);
        EXPECT_EQ(pipe(fds_), 0);
        fcntl(fds_[0], F_SETFL, O_NONBLOCK);
        saved_ = dup(2);
        dup2(fds_[1], 2);
    }
    ~StderrCapture() { restore(); }
    std::string text()
    {
        restore();
        std::string out;
        char buf[4096];
        ssize_t n;
        while ((n = read(fds_[0], buf, sizeof(buf))) > 0)
            out.append(buf, static_cast<size_t>(n));
        return out;
    }

private:
    void restore()
    {
        if (saved_ >= 0) {
            fflush(stderr);
            dup2(saved_, 2);
            close(saved_);
            close(fds_[1]);
            saved_ = -1;
        }
    }
    int fds_[2] = {-1, -1};
    int saved_ = -1;
};

TEST(LogOutput, NothingIsWrittenWithoutModuleSettings)
{
    unsetenv("ZOTA_LOG_MODULES");
    unsetenv("ZOTA_LOG_FILE");
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    StderrCapture cap;
    ZT_LogPrint("should not appear %d", 1);
    ZT_LogFlush();
    EXPECT_EQ(cap.text(), "");
}

TEST(LogOutput, ThreadMessagesGoToStandardErrorWithThePrefix)
{
    startWithLog("thread:4", "");
    StderrCapture cap;
    ZTThread *t = ZT_CreateThread(ZT_USER_THREAD, [](void *) {}, nullptr, ZT_PRIORITY_NORMAL, ZT_GLOBAL_THREAD,
                                  ZT_JOINABLE_THREAD, 0);
    ASSERT_NE(t, nullptr);
    char prefix[64];
    ZT_snprintf(prefix, sizeof(prefix), "%ld[%p]: ", static_cast<long>(t->id), static_cast<void *>(t));
    ASSERT_EQ(ZT_JoinThread(t), ZT_SUCCESS);
    std::string text = cap.text();
    EXPECT_NE(text.find(std::string(prefix) + "thread exiting\n"), std::string::npos) << text;
    // Only whole lines, each with a prefix.
    for (const std::string &line : lines(text)) {
        unsigned long id = 0;
        char addr[32] = "";
        char colon = 0;
        EXPECT_EQ(sscanf(line.c_str(), "%lu[%31[0-9a-f]]%c", &id, addr, &colon), 3) << line;
        EXPECT_EQ(colon, ':') << line;
    }
}

TEST(LogOutput, LinesAreCutAt198CharactersAndEndInOneNewline)
{
    const std::string path = tempLog();
    startWithLog("all", path);
    char prefix[64];
    ZTThread *me = ZT_GetCurrentThread();
    ZT_snprintf(prefix, sizeof(prefix), "%ld[%p]: ", static_cast<long>(me->id), static_cast<void *>(me));
    const size_t room = 198 - strlen(prefix);

    const std::string longText(300, 'a');
    const std::string exact(room, 'b');
    ZT_LogPrint("%s", longText.c_str());
    ZT_LogPrint("%s", exact.c_str());
    ZT_LogPrint("ends in its own newline\n");
    ZT_LogPrint("%s", "");
    EXPECT_EQ(readFile(path), std::string(prefix) + std::string(room, 'a') + "\n" +  //
                                  prefix + exact + "\n" +                            //
                                  prefix + "ends in its own newline\n" +             //
                                  prefix + "\n");
    unlink(path.c_str());
}

TEST(LogOutput, SetLogFileSwitchesOrKeepsTheFile)
{
    const std::string first = tempLog() + "_1";
    const std::string second = tempLog() + "_2";
    startWithLog("all", first);
    ZT_LogPrint("one");
    // A file that cannot be made leaves the log where it was.
    EXPECT_FALSE(ZT_SetLogFile("/nonexistent-directory/zota.log"));
    ZT_LogPrint("two");
    EXPECT_TRUE(ZT_SetLogFile(second.c_str()));
    ZT_LogPrint("three");
    // "WinDebug" discards everything from now on.
    EXPECT_TRUE(ZT_SetLogFile("WinDebug"));
    ZT_LogPrint("four");
    ZT_LogFlush();

    auto body = [](const std::string &path) {
        std::string out;
        for (const std::string &line : lines(readFile(path)))
            out += line.substr(line.find("]: ") + 3) + ";";
        return out;
    };
    EXPECT_EQ(body(first), "one;two;");
    EXPECT_EQ(body(second), "three;");
    unlink(first.c_str());
    unlink(second.c_str());
}

// Writers on threads the runtime does not know, while another thread keeps
// turning buffering on and off: every line arrives once, whole and in each
// writer's order.
TEST(LogOutput, ConcurrentLinesStayWholeWhileBufferingChanges)
{
    const std::string path = tempLog();
    startWithLog("all,sync,bufsize:1000", path);
    ASSERT_EQ(_ZT_LogBufferSize(), 1000);

    constexpr int kWriters = 6;
    constexpr int kLines = 400;
    std::atomic<bool> done{false};
    std::thread toggler([&] {
        for (int i = 0; !done.load(); i++)
            ZT_SetLogBuffering(i % 2 ? 0 : 200 + i % 700);
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; w++) {
        writers.emplace_back([w] {
            for (int i = 0; i < kLines; i++)
                ZT_LogPrint("w=%d i=%d %s", w, i, "payload that makes the line long enough to matter");
        });
    }
    for (auto &t : writers)
        t.join();
    done = true;
    toggler.join();
    ZT_LogFlush();

    std::vector<int> next(kWriters, 0);
    int count = 0;
    for (const std::string &line : lines(readFile(path))) {
        int w = -1, i = -1;
        ASSERT_EQ(sscanf(line.c_str(), "0[0]: w=%d i=%d", &w, &i), 2) << line;
        ASSERT_TRUE(w >= 0 && w < kWriters) << line;
        EXPECT_EQ(i, next[w]) << line;
        EXPECT_TRUE(line.size() > 9 && line.compare(line.size() - 9, 9, "to matter") == 0) << line;
        next[w] = i + 1;
        count++;
    }
    EXPECT_EQ(count, kWriters * kLines);
    unlink(path.c_str());
}

// ZT_Cleanup closes the file; a line after it starts the runtime again,
// which carries on in the same file instead of a closed stream or a wiped
// log. (In a child process: a second start-up leaves the first one's locks
// behind, which is not what this test is about.)
TEST(LogOutput, LoggingAfterCleanupContinuesTheFile)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!getenv("ZOTA_TEST_CLEANUP_LOG"))
        setenv("ZOTA_TEST_CLEANUP_LOG", tempLog().c_str(), 1);
    const std::string path = getenv("ZOTA_TEST_CLEANUP_LOG");
    EXPECT_EXIT(
        {
            startWithLog("all", path);
            ZT_LogPrint("before");
            if (ZT_Cleanup() != ZT_SUCCESS)
                _exit(1);
            ZT_LogPrint("after");
            ZT_LogFlush();
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    std::vector<std::string> got = lines(readFile(path));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[0].find("]: before"), std::string::npos);
    EXPECT_NE(got[1].find("]: after"), std::string::npos);
    unlink(path.c_str());
}

TEST(LogOutputDeathTest, AssertAndAbortReachTheLogAndStandardError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The dying child runs this test again from the start: it must find the
    // same file, so the name travels in the environment.
    if (!getenv("ZOTA_TEST_DEATH_LOG"))
        setenv("ZOTA_TEST_DEATH_LOG", tempLog().c_str(), 1);
    const std::string path = getenv("ZOTA_TEST_DEATH_LOG");
    startWithLog("all", path);
    EXPECT_DEATH(ZT_Assert("x > 0", "file.c", 12), "Assertion failure: x > 0, at file\\.c:12");
    std::string text = readFile(path);
    EXPECT_NE(text.find("]: Assertion failure: x > 0, at file.c:12\n"), std::string::npos) << text;

    EXPECT_DEATH(ZT_Abort(), "");
    text = readFile(path);
    EXPECT_NE(text.find("]: Aborting\n"), std::string::npos) << text;
    unlink(path.c_str());
}

}  // namespace
