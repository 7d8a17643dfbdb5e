// The scanner of ZOTA_LOG_MODULES and how its items reach the modules.
#include <gtest/gtest.h>
#include <zota.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "core/log_internal.h"
#include "core/runtime.h"

namespace {

using Items = std::vector<std::pair<std::string, int>>;

Items scan(const char *value)
{
    Items items;
    int n = _ZT_ScanLogModules(
        value,
        [](void *arg, const char *name, int level) { static_cast<Items *>(arg)->emplace_back(name, level); },
        &items);
    EXPECT_EQ(n, static_cast<int>(items.size()));
    return items;
}

TEST(LogOptions, ScannerTable)
{
    const std::string name64(64, 'n');
    const std::string name70(70, 'n');
    const struct {
        std::string value;
        Items expected;
    } cases[] = {
        {"", {}},
        {"thread:4", {{"thread", 4}}},
        {"cmon:3, io", {{"cmon", 3}, {"io", 1}}},
        {"  cmon:3 ,io:2 , gc ", {{"cmon", 3}, {"io", 2}, {"gc", 1}}},
        {"all:5", {{"all", 5}}},
        {"sync,bufsize:100", {{"sync", 1}, {"bufsize", 100}}},
        {"io: 7", {{"io", 7}}},              // the level may follow blanks
        {"io:-1,gc:+2", {{"io", -1}, {"gc", 2}}},
        {"io:x,gc", {{"io", 1}}},            // no digits: level 1, and the item ends the scan
        {"io:99999999999", {{"io", 2147483647}}},
        {"io;gc", {{"io", 1}}},              // not a comma: the scan stops
        {"io,,gc", {{"io", 1}}},             // an empty item stops it
        {"io,-gc", {{"io", 1}}},             // so does one not starting with a letter or digit
        {"_io", {}},
        {"io,", {{"io", 1}}},
        {name64 + ":2,gc", {{name64, 2}, {"gc", 1}}},
        {name70 + ":2,gc", {{name64, 1}}},   // names are cut at 64 characters, and the rest ends the scan
    };
    for (const auto &c : cases)
        EXPECT_EQ(scan(c.value.c_str()), c.expected) << "\"" << c.value << "\"";
}

// Each test runs in its own process, so the environment set here is the one
// the runtime reads when it starts.
TEST(LogOptions, ItemsSetTheNamedModules)
{
    setenv("ZOTA_LOG_MODULES", "cmon:3, io,nosuchmodule:4", 1);
    unsetenv("ZOTA_LOG_FILE");
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    EXPECT_EQ(_zt_cmonLog->level, 3u);
    EXPECT_EQ(_zt_ioLog->level, 1u);
    EXPECT_EQ(_zt_threadLog->level, 0u);
    EXPECT_EQ(_ZT_LogBufferSize(), 0);  // without "sync" the log is unbuffered

    // A later module of a listed name gets its level when it is made.
    ZTLogModule *late = ZT_NewLogModule("nosuchmodule");
    ASSERT_NE(late, nullptr);
    EXPECT_STREQ(late->name, "nosuchmodule");
    EXPECT_EQ(late->level, 4u);
    EXPECT_EQ(ZT_NewLogModule("other")->level, 0u);
}

TEST(LogOptions, AllSetsEveryModuleIncludingLaterOnes)
{
    setenv("ZOTA_LOG_MODULES", "all:5", 1);
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    for (ZTLogModule *m : {_zt_clockLog, _zt_cmonLog, _zt_ioLog, _zt_monLog, _zt_linkerLog, _zt_cvarLog,
                           _zt_schedLog, _zt_threadLog, _zt_gcLog})
        EXPECT_EQ(m->level, 5u) << m->name;
    EXPECT_EQ(ZT_NewLogModule("later")->level, 5u);
}

// Each setting is read by a fresh start-up in a child process.
TEST(LogOptions, SyncBuffersWithTheGivenSizeAboveALine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char *settings;
        ZTIntn size;
    } cases[] = {
        {"sync", 16384},
        {"sync,bufsize:100", 16384},  // 100 is not above 199
        {"sync,bufsize:199", 16384},
        {"bufsize:200,sync", 200},
        {"bufsize:4096", 0},          // no "sync": unbuffered
    };
    for (const auto &c : cases) {
        EXPECT_EXIT(
            {
                setenv("ZOTA_LOG_MODULES", c.settings, 1);
                unsetenv("ZOTA_LOG_FILE");
                ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
                ZTIntn size = _ZT_LogBufferSize();
                fprintf(stderr, "size %d\n", size);
                _exit(size == c.size ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.settings;
    }
}

}  // namespace
