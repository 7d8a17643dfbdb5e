// A thread the runtime does not know may create runtime threads (creation
// may be a program's first call) and so may also join them.
#include <gtest/gtest.h>
#include <zota.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "sync_helpers.h"

namespace {

std::atomic<int> bodies{0};
void body(void *) { bodies++; }

}  // namespace

TEST(ForeignJoin, ThreadTheRuntimeDoesNotKnowJoinsWhatItCreated)
{
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    std::atomic<int> joined{0};
    std::thread foreign([&] {
        for (int i = 0; i < 20; i++) {
            ZTThread *t = ZT_CreateThread(ZT_USER_THREAD, body, nullptr, ZT_PRIORITY_NORMAL,
                                          ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
            ASSERT_NE(t, nullptr);
            // Half the time the thread has already ended when the join starts.
            if (i % 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            EXPECT_EQ(ZT_JoinThread(t), ZT_SUCCESS);
            joined++;
        }
    });
    bool done = zt_test::Eventually([&] { return joined == 20; }, 10000);
    EXPECT_TRUE(done) << joined.load() << " of 20 joins returned";
    if (!done) {
        foreign.detach();  // stuck for good; the process ends with the test
        return;
    }
    foreign.join();
    EXPECT_EQ(bodies.load(), 20);
}
