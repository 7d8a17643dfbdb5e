// Helpers shared by the I/O and network tests.
#ifndef ZOTA_TESTS_IO_TEST_SUPPORT_H
#define ZOTA_TESTS_IO_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zota.h>

#include <string>

// A caller error the runtime checks: the assertion build dies with the
// assertion's text; a build without assertions returns the failure, which
// `check` then inspects.
#ifdef ZT_DEBUG
#define EXPECT_CHECKED_FAILURE(stmt, assertion, check)      \
    do {                                                    \
        GTEST_FLAG_SET(death_test_style, "threadsafe");     \
        EXPECT_DEATH(stmt, assertion);                      \
    } while (0)
#else
#define EXPECT_CHECKED_FAILURE(stmt, assertion, check) \
    do {                                               \
        stmt;                                          \
        check;                                         \
    } while (0)
#endif

// Runs body (returning a std::string) in a forked child and returns that
// text, or "<child failed>". Used where a test must start the runtime afresh
// in a process of its own.
template <typename Body>
std::string inChild(Body body)
{
    int p[2];
    if (pipe(p) != 0)
        return "<child failed>";
    pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        std::string out = body();
        (void)!write(p[1], out.data(), out.size());
        _exit(0);
    }
    close(p[1]);
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0)
        text.append(buf, static_cast<size_t>(n));
    close(p[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return "<child failed>";
    return text;
}

// A fresh directory for one test, removed with its contents afterwards.
class TempDir {
public:
    TempDir()
    {
        std::string base = testing::TempDir();
        if (base.empty() || base.back() != '/')
            base += '/';
        path_ = base + "zota-io-" + std::to_string(getpid()) + "-" +
                std::to_string(counter()++);
        std::string cmd = "rm -rf '" + path_ + "' && mkdir -p '" + path_ + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    ~TempDir()
    {
        std::string cmd = "rm -rf '" + path_ + "'";
        (void)!system(cmd.c_str());
    }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    const std::string &path() const { return path_; }

private:
    static int &counter()
    {
        static int n;
        return n;
    }
    std::string path_;
};

#endif  // ZOTA_TESTS_IO_TEST_SUPPORT_H
