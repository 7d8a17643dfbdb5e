// Stress: sixteen threads open and close files and pipes through the
// descriptor cache, with small cache limits that another thread keeps
// changing. A record handed to two live descriptors at once, or a closed
// descriptor's handle reaching another, shows up as foreign data.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zota.h>

#include <atomic>
#include <string>

#include "reliability/handles.h"

namespace {

constexpr int kThreads = 16;
constexpr int kRounds = 500;

struct Shared {
    std::string dir;
    std::atomic<int> bad{0};
    std::atomic<bool> stop{false};
};

struct Worker {
    Shared *shared;
    int id;
};

// Writes "<id>:<round>" to its own file, reads it back through a second
// descriptor, and sends it through a pipe every few rounds.
void churn(void *arg)
{
    auto *w = static_cast<Worker *>(arg);
    Shared *s = w->shared;
    const std::string path = s->dir + "/f" + std::to_string(w->id);
    for (int round = 0; round < kRounds; round++) {
        const std::string text = std::to_string(w->id) + ":" + std::to_string(round);
        const auto len = static_cast<ZTInt32>(text.size());
        ZTFileDesc *out = ZT_Open(path.c_str(), ZT_CREATE_FILE | ZT_WRONLY | ZT_TRUNCATE, 0600);
        if (!out || ZT_Write(out, text.data(), len) != len || ZT_Close(out) != ZT_SUCCESS) {
            s->bad++;
            continue;
        }
        char buf[64] = {};
        ZTFileDesc *in = ZT_Open(path.c_str(), ZT_RDONLY, 0);
        if (!in || ZT_Read(in, buf, sizeof buf - 1) != len || text != buf) {
            s->bad++;
        }
        if (in && ZT_Close(in) != ZT_SUCCESS)
            s->bad++;

        if (round % 5 == 0) {
            ZTFileDesc *r, *wr;
            if (ZT_CreatePipe(&r, &wr) != ZT_SUCCESS) {
                s->bad++;
                continue;
            }
            char got[64] = {};
            if (ZT_Write(wr, text.data(), len) != len || ZT_Read(r, got, sizeof got - 1) != len ||
                text != got)
                s->bad++;
            if (ZT_Close(r) != ZT_SUCCESS || ZT_Close(wr) != ZT_SUCCESS)
                s->bad++;
        }
    }
}

void resize(void *arg)
{
    auto *s = static_cast<Shared *>(arg);
    for (int i = 0; !s->stop; i++) {
        ZT_SetFDCacheSize(i % 3, i % 7 == 0 ? 0 : 2 + i % 6);
        ZT_Sleep(ZT_INTERVAL_NO_WAIT);
    }
}

}  // namespace

TEST(FdStress, SixteenThreadsChurnDescriptors)
{
    Shared shared;
    char tmpl[] = "/tmp/zota-fdstress-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    shared.dir = tmpl;
    // A thread's wake-up handle is made at its first wait and closed after
    // its join has returned: warm up the main thread's, and give the
    // workers' a moment to go at the end.
    ZTThread *warm = ZT_CreateThread(ZT_USER_THREAD, [](void *) {}, nullptr, ZT_PRIORITY_NORMAL,
                                     ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
    ASSERT_NE(warm, nullptr);
    ASSERT_EQ(ZT_JoinThread(warm), ZT_SUCCESS);
    const int handles = zt_test::OpenHandles();

    ZTThread *resizer = ZT_CreateThread(ZT_USER_THREAD, resize, &shared, ZT_PRIORITY_NORMAL,
                                        ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
    ASSERT_NE(resizer, nullptr);
    Worker workers[kThreads];
    ZTThread *threads[kThreads];
    for (int i = 0; i < kThreads; i++) {
        workers[i] = {&shared, i};
        threads[i] = ZT_CreateThread(ZT_USER_THREAD, churn, &workers[i], ZT_PRIORITY_NORMAL,
                                     ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
        ASSERT_NE(threads[i], nullptr);
    }
    for (ZTThread *t : threads)
        EXPECT_EQ(ZT_JoinThread(t), ZT_SUCCESS);
    shared.stop = true;
    EXPECT_EQ(ZT_JoinThread(resizer), ZT_SUCCESS);

    EXPECT_EQ(shared.bad.load(), 0);
    for (int i = 0; i < 1000 && zt_test::OpenHandles() != handles; i++)
        ZT_Sleep(ZT_MillisecondsToInterval(10));
    EXPECT_EQ(zt_test::OpenHandles(), handles) << "handles left open";
    EXPECT_EQ(ZT_Cleanup(), ZT_SUCCESS);

    for (int i = 0; i < kThreads; i++)
        unlink((shared.dir + "/f" + std::to_string(i)).c_str());
    rmdir(shared.dir.c_str());
}
