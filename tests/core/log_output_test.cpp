// What reaches the log: the line format and its cut, the log file and its
// changes, buffering under concurrent writers, assertions and abort. Each
// test runs in its own process, so the environment set first is what the
// runtime reads at start-up.
#include <gtest/gtest.h>
#include <zota.h>

#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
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

// Starts the runtime in a forked child with the given settings, runs body
// there and returns what the log file holds afterwards ("<child failed>"
// when the child did not end well). The file is read from the parent, so a
// child that dies leaves a visible failure.
template <typename Body>
std::string inChildRuntime(const char *modules, const std::string &file, Body body)
{
    pid_t pid = fork();
    if (pid == 0) {
        startWithLog(modules, file);
        body();
        ZT_LogFlush();
        _exit(0);
    }
    int status = -1;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<child failed>";
    return file.empty() ? std::string() : readFile(file);
}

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

// "YYYY-MM-DDThh:mm:ss.mmmZ " read back as UTC milliseconds; -1 when the
// line does not start so.
long long stampedMs(const std::string &line)
{
    int y, mo, d, h, mi, sec, ms, used = 0;
    if (line.size() < 25 ||
        sscanf(line.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ %n", &y, &mo, &d, &h, &mi, &sec, &ms, &used) != 7 ||
        used != 25 || line[10] != 'T' || line[19] != '.')
        return -1;
    struct tm t = {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = sec;
    return static_cast<long long>(timegm(&t)) * 1000 + ms;
}

// The wall clock read without the runtime, which the parent never starts:
// the children must each start it afresh.
long long nowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Time stamps from the item or the call, on lines from several threads,
// also through a buffer smaller than a stamped line: each line whole, its
// stamp the current UTC time, and the stamps in file order never going back.
TEST(LogOutput, TimestampsStartEachLineInFileOrder)
{
    const struct {
        const char *modules;
        bool byCall;
        ZTIntn buffer;
    } cases[] = {
        {"all,timestamp", false, 0},
        {"all", true, 0},
        {"all,timestamp", false, 200},
    };
    for (const auto &c : cases) {
        const std::string path = tempLog();
        std::string text = inChildRuntime(c.modules, path, [&] {
            if (c.byCall)
                ZT_SetLogTimestamps(ZT_TRUE);
            ZT_SetLogBuffering(c.buffer);
            std::vector<std::thread> writers;
            for (int w = 0; w < 4; w++)
                writers.emplace_back([w] {
                    for (int i = 0; i < 200; i++)
                        ZT_LogPrint("w=%d i=%d %s", w, i, std::string(190, 'x').c_str());
                });
            for (auto &t : writers)
                t.join();
            ZT_SetLogTimestamps(ZT_FALSE);
            ZT_LogPrint("plain");
        });
        const long long after = nowMs();
        std::vector<std::string> got = lines(text);
        ASSERT_EQ(got.size(), 801u) << c.modules;
        long long last = 0;
        for (size_t i = 0; i < 800; i++) {
            const long long ms = stampedMs(got[i]);
            ASSERT_GE(ms, last) << got[i];
            ASSERT_LE(ms, after) << got[i];
            ASSERT_GT(ms, after - 60 * 1000) << got[i];
            last = ms;
            // Behind the stamp, the usual line of 199 characters.
            EXPECT_EQ(got[i].size(), 25u + 198u) << got[i];
            EXPECT_EQ(got[i].compare(25, 5, "0[0]:"), 0) << got[i];
        }
        EXPECT_EQ(stampedMs(got[800]), -1) << got[800];
        EXPECT_EQ(got[800].substr(got[800].size() - 8), "]: plain") << got[800];
        unlink(path.c_str());
    }
}

// Two processes append to one log at once, through the item and through
// the call: what the file held stays, and every line arrives whole.
TEST(LogOutput, AppendKeepsTheFileAcrossProcesses)
{
    const std::string path = tempLog();
    {
        std::ofstream(path) << "from before\n";
    }
    auto writer = [&](bool byItem) {
        pid_t pid = fork();
        if (pid == 0) {
            setenv("ZOTA_LOG_MODULES", byItem ? "all,append" : "all", 1);
            if (byItem)
                setenv("ZOTA_LOG_FILE", path.c_str(), 1);
            else
                unsetenv("ZOTA_LOG_FILE");
            ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
            if (!byItem) {
                ZT_SetLogAppend(ZT_TRUE);
                if (!ZT_SetLogFile(path.c_str()))
                    _exit(2);
            }
            for (int i = 0; i < 2000; i++)
                ZT_LogPrint("%s %d %s", byItem ? "item" : "call", i, std::string(120, 'p').c_str());
            _exit(0);
        }
        return pid;
    };
    pid_t a = writer(true);
    pid_t b = writer(false);
    for (pid_t pid : {a, b}) {
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::vector<std::string> got = lines(readFile(path));
    ASSERT_EQ(got.size(), 4001u);
    EXPECT_EQ(got[0], "from before");
    int next[2] = {0, 0};
    for (size_t k = 1; k < got.size(); k++) {
        char who[8] = "";
        int i = -1, used = 0;
        ASSERT_EQ(sscanf(got[k].c_str(), "%*[^ ] %7s %d %n", who, &i, &used), 2) << got[k];
        const int w = strcmp(who, "item") == 0 ? 0 : 1;
        EXPECT_EQ(i, next[w]) << got[k];
        EXPECT_EQ(got[k].substr(static_cast<size_t>(used)), std::string(120, 'p')) << got[k];
        next[w] = i + 1;
    }
    unlink(path.c_str());
}

// A program the process starts does not hold the log file open, whether the
// file came from ZOTA_LOG_FILE or from ZT_SetLogFile.
TEST(LogOutput, ChildProcessesDoNotInheritTheLogFile)
{
    for (bool byCall : {false, true}) {
        const std::string path = tempLog() + (byCall ? "_call" : "_env");
        const std::string listing = path + "_fds";
        std::string text = inChildRuntime("all", byCall ? "" : path, [&] {
            if (byCall && !ZT_SetLogFile(path.c_str()))
                _exit(2);
            std::string script = "ls -l /proc/$$/fd/ > '" + listing + "'";
            char *argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"), script.data(), nullptr};
            ZTProcess *child = ZT_CreateProcess("/bin/sh", argv, nullptr, nullptr);
            ZTInt32 code = -1;
            if (!child || ZT_WaitProcess(child, &code) != ZT_SUCCESS || code != 0)
                _exit(3);
        });
        const std::string fds = readFile(listing);
        EXPECT_NE(text, "<child failed>");
        EXPECT_NE(fds.find(listing), std::string::npos) << fds;  // the listing's own redirection
        EXPECT_EQ(fds.find(path + "\n"), std::string::npos) << fds;
        unlink(path.c_str());
        unlink(listing.c_str());
    }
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
