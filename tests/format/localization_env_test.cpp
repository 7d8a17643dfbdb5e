// The numbered-argument debug switch answers to the runtime's own variable
// name and to the older one; the runtime's name wins when both are set.
#include <gtest/gtest.h>
#include <zota.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

void setOrUnset(const char *name, const char *value)
{
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

// The switch is read once per process: each case runs in a fresh child,
// which tells by its exit status whether the report appeared.
TEST(PrintNumbered, LocalizationDebugVariableNames)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char *own;
        const char *older;
        bool reported;
    } cases[] = {
        {"1", nullptr, true},
        {nullptr, "1", true},
        {"0", "1", false},
        {"1", "0", true},
        {nullptr, nullptr, false},
    };
    for (const auto &c : cases) {
        EXPECT_EXIT(
            {
                setOrUnset("ZOTA_LOCALIZATION_DEBUG", c.own);
                setOrUnset("WORVEL_LOCALIZATION_DEBUG", c.older);
                fflush(stdout);
                int fds[2];
                if (pipe(fds) != 0 || dup2(fds[1], 1) != 1)
                    _exit(2);
                const char *mixed = "%1$s %s";
                char buf[256] = "";
                ZT_snprintf(buf, 16, mixed, 1, 2);
                fflush(stdout);
                close(1);
                close(fds[1]);
                ssize_t n = read(fds[0], buf, sizeof(buf) - 1);
                const bool said = n > 0 && strstr(buf, "all arguments are numbered") != nullptr;
                _exit(said == c.reported ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << (c.own ? c.own : "-") << " " << (c.older ? c.older : "-");
    }
}

}  // namespace
