// ZT_CallOnce may be a program's first call from any thread, so its callers
// include threads the runtime does not know; they must wait for the one
// that runs the function like everybody else.
#include <gtest/gtest.h>
#include <zota.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

ZTOnceControl once;
std::atomic<int> runs{0};
std::atomic<int> returned{0};

ZTStatus slowInit()
{
    runs++;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let the others pile up
    return ZT_SUCCESS;
}

}  // namespace

TEST(CallOnce, ThreadsTheRuntimeDoesNotKnowWaitForTheRunningCall)
{
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; i++) {
        threads.emplace_back([] {
            EXPECT_EQ(ZT_GetCurrentThread(), nullptr);
            EXPECT_EQ(ZT_CallOnce(&once, slowInit), ZT_SUCCESS);
            returned++;
        });
    }
    auto start = std::chrono::steady_clock::now();
    while (returned < 4 && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    bool allReturned = returned == 4;
    EXPECT_TRUE(allReturned) << returned.load() << " of 4 callers returned";
    for (auto &t : threads) {
        if (allReturned)
            t.join();
        else
            t.detach();  // stuck for good; the process ends with the test
    }
    EXPECT_EQ(runs.load(), 1);
}
