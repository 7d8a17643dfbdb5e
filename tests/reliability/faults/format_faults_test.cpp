// Allocation-failure sweeps over formatting into new strings, the error
// text and log modules: a failed allocation gives null (or the call's
// failure value), frees whatever partial text was built, and loses nothing.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>
#include <zota.h>

#include <string>

#include "reliability/fault_sweep.h"

using zt_faults::Attempt;
using zt_faults::Sweep;

namespace {

const std::string kLong(300, 'x');

// The text the growing formats below must produce.
std::string expected(const char *prefix)
{
    return std::string(prefix) + kLong + "-42-" + kLong + "-2.5";
}

}  // namespace

TEST(FormatFaults, GrowingStrings)
{
    REQUIRE_FAULT_INJECTION();
    ZT_GetCurrentThread();
    // Several growth steps: short pieces, then pieces longer than a step.
    int points = Sweep("ZT_smprintf", [&](Attempt &run) {
        run.Start();
        char *s = ZT_smprintf("a%s-%d-%s-%.1f", kLong.c_str(), 42, kLong.c_str(), 2.5);
        bool failed = run.Stop();
        if (!s) {
            EXPECT_TRUE(failed);
            return;
        }
        EXPECT_EQ(s, expected("a"));
        ZT_smprintf_free(s);
    });
    EXPECT_GT(points, 1);

    // On failure the caller's string is freed, wherever it had moved.
    points = Sweep("ZT_sprintf_append", [&](Attempt &run) {
        char *base = ZT_smprintf("%s", "start:");
        ASSERT_NE(base, nullptr);
        run.Start();
        char *s = ZT_sprintf_append(base, "a%s-%d-%s-%.1f", kLong.c_str(), 42, kLong.c_str(), 2.5);
        bool failed = run.Stop();
        if (!s) {
            EXPECT_TRUE(failed);
            return;
        }
        EXPECT_EQ(s, expected("start:a"));
        ZT_smprintf_free(s);
    });
    EXPECT_GT(points, 1);

    // More numbered arguments than the engine's table on the stack holds.
    std::string fmt, want;
    for (int i = 1; i <= 30; i++) {
        fmt += "%" + std::to_string(31 - i) + "$d,";
        want += std::to_string(31 - i) + ",";
    }
    points = Sweep("ZT_smprintf numbered", [&](Attempt &run) {
        run.Start();
        char *s = ZT_smprintf(fmt.c_str(), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                              17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30);
        bool failed = run.Stop();
        if (!s) {
            EXPECT_TRUE(failed);
            return;
        }
        EXPECT_EQ(s, want);
        ZT_smprintf_free(s);
    });
    EXPECT_GT(points, 1);

    // Into a descriptor: the text is built first; without memory nothing is
    // written and the result is -1.
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ZTFileDesc *w = ZT_ImportFile(p[1]);
    ASSERT_NE(w, nullptr);
    points = Sweep("ZT_fprintf", [&](Attempt &run) {
        run.Start();
        ZTUint32 n = ZT_fprintf(w, "%s|%d", kLong.c_str(), 7);
        bool failed = run.Stop();
        char buf[512];
        if (n == static_cast<ZTUint32>(-1)) {
            EXPECT_TRUE(failed);
            return;
        }
        ASSERT_EQ(n, kLong.size() + 2);
        ASSERT_EQ(read(p[0], buf, sizeof buf), static_cast<ssize_t>(n));
        EXPECT_EQ(std::string(buf, n), kLong + "|7");
    });
    EXPECT_GT(points, 0);
    ZT_Close(w);
    close(p[0]);
}

TEST(FormatFaults, FloatingPointConversion)
{
    REQUIRE_FAULT_INJECTION();
    // Started first, so that the sweep sees only the conversion's own
    // scratch allocation and not the runtime's start-up.
    ZT_GetCurrentThread();
    int points = Sweep("ZT_cnvtf", [&](Attempt &run) {
        char buf[32];
        memset(buf, '?', sizeof buf);
        run.Start();
        ZT_cnvtf(buf, sizeof buf, 6, 3.25);
        if (run.Stop()) {
            EXPECT_STREQ(buf, "");  // no room to convert: an empty text
            return;
        }
        EXPECT_STREQ(buf, "3.25");
    });
    EXPECT_EQ(points, 1);
}

// The error text keeps its old state or takes the new text; a failure never
// leaves a length without a buffer.
TEST(FormatFaults, ErrorText)
{
    REQUIRE_FAULT_INJECTION();
    ZT_GetCurrentThread();
    int points = Sweep("ZT_SetErrorText", [&](Attempt &run) {
        ZT_SetErrorText(5, "short");
        run.Start();
        ZT_SetErrorText(static_cast<ZTIntn>(kLong.size()), kLong.c_str());
        bool failed = run.Stop();
        std::string text(static_cast<size_t>(ZT_GetErrorTextLength()) + 1, '\0');
        ZTIntn n = ZT_GetErrorText(text.data());
        text.resize(static_cast<size_t>(n));
        if (failed) {
            EXPECT_EQ(ZT_GetErrorTextLength(), 0);
            EXPECT_EQ(text, "");
        } else {
            EXPECT_EQ(text, kLong);
        }
        ZT_SetErrorText(0, nullptr);
    });
    EXPECT_EQ(points, 1);
}

TEST(FormatFaults, LogModules)
{
    REQUIRE_FAULT_INJECTION();
    ZT_GetCurrentThread();
    int points = Sweep("ZT_NewLogModule", [&](Attempt &run) {
        run.Start();
        ZTLogModule *m = ZT_NewLogModule("swept");
        bool failed = run.Stop();
        // Modules live as long as the process.
        EXPECT_EQ(m == nullptr, failed);
    });
    EXPECT_EQ(points, 2);
}
