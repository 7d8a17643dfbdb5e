// Floating-point conversion against the C library, in the same run:
// ZT_strtod against strtod, and shortest ZT_dtoa (mode 0) against
// snprintf("%.17g"), the C library's usual way to print a double that reads
// back exactly. Compare each pair's time per item.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zota.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Half random bit patterns, half values with few digits (prices,
// measurements).
std::vector<double> sampleDoubles()
{
    std::mt19937_64 rng(99);
    std::vector<double> values;
    while (values.size() < 4096) {
        uint64_t bits = rng();
        double d;
        memcpy(&d, &bits, sizeof d);
        if (values.size() % 2)
            d = static_cast<double>(rng() % 1000000) / 100.0;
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

template <double (*Read)(const char *, char **)>
void BM_read(benchmark::State &state)
{
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    auto texts = sampleTexts();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Read(texts[i].c_str(), nullptr));
        i = (i + 1) % texts.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_read, ZT_strtod);
BENCHMARK_TEMPLATE(BM_read, strtod);

void zotaShortest(double d, char *buf, size_t size)
{
    int pointPos, negative;
    ZT_dtoa(d, 0, 0, &pointPos, &negative, nullptr, buf, size);
}

// Mode 1 is not compared: it shows the cost of the exact big-integer
// generator that serves modes 1, 4 and 5.
void zotaMode1(double d, char *buf, size_t size)
{
    int pointPos, negative;
    ZT_dtoa(d, 1, 0, &pointPos, &negative, nullptr, buf, size);
}

void libc17g(double d, char *buf, size_t size) { snprintf(buf, size, "%.17g", d); }

template <void (*Write)(double, char *, size_t)>
void BM_write(benchmark::State &state)
{
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    auto values = sampleDoubles();
    size_t i = 0;
    char buf[32];
    for (auto _ : state) {
        Write(values[i], buf, sizeof buf);
        benchmark::DoNotOptimize(buf);
        i = (i + 1) % values.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_write, zotaShortest);
BENCHMARK_TEMPLATE(BM_write, libc17g);
BENCHMARK_TEMPLATE(BM_write, zotaMode1);

}  // namespace

BENCHMARK_MAIN();
