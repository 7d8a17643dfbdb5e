// Floating-point conversion against the C library, in the same run:
// ZT_strtod against strtod, and shortest ZT_dtoa against snprintf("%.17g")
// (the C library's usual way to print a double that reads back exactly).
// Compare each pair's time per item.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zota.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::vector<double> sampleDoubles()
{
    std::mt19937_64 rng(99);
    std::vector<double> values;
    while (values.size() < 4096) {
        uint64_t bits = rng();
        double d;
        memcpy(&d, &bits, sizeof d);
        if (values.size() % 2)
            d = static_cast<double>(rng() % 1000000) / 100.0;  // prices, measurements
        if (d == d && d - d == 0)
            values.push_back(d);
    }
    return values;
}

std::vector<std::string> sampleTexts()
{
    std::vector<std::string> texts;
    char buf[40];
    for (double d : sampleDoubles()) {
        snprintf(buf, sizeof buf, texts.size() % 2 ? "%.17g" : "%g", d);
        texts.push_back(buf);
    }
    return texts;
}

void BM_ZT_strtod(benchmark::State &state)
{
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    auto texts = sampleTexts();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZT_strtod(texts[i].c_str(), nullptr));
        i = (i + 1) % texts.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZT_strtod);

void BM_libc_strtod(benchmark::State &state)
{
    auto texts = sampleTexts();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(strtod(texts[i].c_str(), nullptr));
        i = (i + 1) % texts.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_libc_strtod);

void BM_ZT_dtoa_shortest(benchmark::State &state)
{
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    auto values = sampleDoubles();
    size_t i = 0;
    char buf[32];
    int pointPos, negative;
    for (auto _ : state) {
        ZT_dtoa(values[i], 0, 0, &pointPos, &negative, nullptr, buf, sizeof buf);
        benchmark::DoNotOptimize(buf);
        i = (i + 1) % values.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZT_dtoa_shortest);

void BM_libc_snprintf_17g(benchmark::State &state)
{
    auto values = sampleDoubles();
    size_t i = 0;
    char buf[32];
    for (auto _ : state) {
        snprintf(buf, sizeof buf, "%.17g", values[i]);
        benchmark::DoNotOptimize(buf);
        i = (i + 1) % values.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_libc_snprintf_17g);

// Not a comparison: the exact generator that serves modes 1, 4 and 5.
void BM_ZT_dtoa_mode1(benchmark::State &state)
{
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    auto values = sampleDoubles();
    size_t i = 0;
    char buf[32];
    int pointPos, negative;
    for (auto _ : state) {
        ZT_dtoa(values[i], 1, 0, &pointPos, &negative, nullptr, buf, sizeof buf);
        benchmark::DoNotOptimize(buf);
        i = (i + 1) % values.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZT_dtoa_mode1);

}  // namespace

BENCHMARK_MAIN();
