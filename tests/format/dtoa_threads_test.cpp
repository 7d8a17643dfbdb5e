// Conversions share no state: many threads converting at once get exactly
// what one thread gets alone.
#include <gtest/gtest.h>
#include <math.h>
#include <zota.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "format/dtoa_test_support.h"

using namespace dtoa_test;

namespace {

struct Expected {
    double value;
    std::string shortest;  // mode 0, as "0.<digits>e<point>"
    std::string mode1;
    std::string mode3;
};

std::string convert(double d, int mode, int numDigits)
{
    char buf[400];
    int pointPos, negative;
    if (ZT_dtoa(d, mode, numDigits, &pointPos, &negative, nullptr, buf, sizeof buf) != ZT_SUCCESS)
        return "failed";
    return std::string(negative ? "-0." : "0.") + buf + "e" + std::to_string(pointPos);
}

TEST(DtoaThreads, ManyThreadsConvertAsOneDoes)
{
    std::mt19937_64 rng(5);
    std::vector<Expected> table;
    while (table.size() < 2000) {
        double d = doubleOf(rng());
        if (!isfinite(d))
            continue;
        table.push_back({d, convert(d, 0, 0), convert(d, 1, 0), convert(d, 3, 12)});
    }

    constexpr int kThreads = 8;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 4; round++) {
                for (size_t i = t; i < table.size(); i += 3) {
                    const Expected &e = table[i];
                    double back = ZT_strtod(e.shortest.c_str(), nullptr);
                    double scanned = 0;
                    bool same = bitsOf(back) == bitsOf(e.value) &&
                                convert(e.value, 0, 0) == e.shortest &&
                                convert(e.value, 1, 0) == e.mode1 &&
                                convert(e.value, 3, 12) == e.mode3 &&
                                ZT_sscanf(e.shortest.c_str(), "%lf", &scanned) == 1 &&
                                bitsOf(scanned) == bitsOf(e.value);
                    if (!same)
                        mismatches++;
                }
            }
        });
    }
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
