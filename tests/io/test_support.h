// Helpers shared by the I/O and network tests.
#ifndef ZOTA_TESTS_IO_TEST_SUPPORT_H
#define ZOTA_TESTS_IO_TEST_SUPPORT_H

#include <gtest/gtest.h>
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
