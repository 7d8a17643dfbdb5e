// ZT_snprintf against the C library's snprintf on typical integer and string
// formats. Each format runs as a pair (BM_Zota/<name>, BM_Libc/<name>); the
// ZT_snprintf run also reports "vs_libc": its time per call divided by the C
// library's, measured in the same process just before it (below 1 is
// faster).
#include <benchmark/benchmark.h>
#include <zota.h>

#include <stdio.h>

#include <chrono>
#include <climits>
#include <cstdint>

namespace {

struct Format {
    const char *name;
    // Each calls its formatter once into buf with fixed arguments.
    int (*libc)(char *buf, size_t len, int i);
    ZTUint32 (*zota)(char *buf, ZTUint32 len, int i);
};

#define FORMAT_CASE(_name, _fmt, ...)                                                                  \
    Format                                                                                             \
    {                                                                                                  \
        _name, [](char *b, size_t n, [[maybe_unused]] int i) { return snprintf(b, n, _fmt, __VA_ARGS__); },             \
            [](char *b, ZTUint32 n, [[maybe_unused]] int i) { return ZT_snprintf(b, n, _fmt, __VA_ARGS__); }           \
    }

const Format kFormats[] = {
    FORMAT_CASE("int", "%d", i),
    FORMAT_CASE("negative_int", "%d", -i * 7919),
    FORMAT_CASE("int64", "%lld", static_cast<long long>(i) * 1000000007LL),
    FORMAT_CASE("hex_width", "%08x", static_cast<unsigned>(i) * 2654435761u),
    FORMAT_CASE("string", "%s", "a typical string"),
    FORMAT_CASE("padded_string", "%-20s|", "name"),
    FORMAT_CASE("log_line", "%s: %d of %d items (%5.1s) at %lx", "worker", i, 1000, "xyz",
                static_cast<unsigned long>(i) * 4096),
    FORMAT_CASE("mixed", "[%3d] %s=%u, %-8s %+d", i % 1000, "key", static_cast<unsigned>(i), "val", -i),
};

// Nanoseconds per call of the C library's snprintf, by format, measured
// just before the matching ZT_snprintf run.
double libcNanos[sizeof(kFormats) / sizeof(kFormats[0])];

void BM_Libc(benchmark::State &state)
{
    const Format &f = kFormats[state.range(0)];
    state.SetLabel(f.name);
    char buf[128];
    int i = 1;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.libc(buf, sizeof(buf), i++));
        benchmark::ClobberMemory();
    }
    auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    libcNanos[state.range(0)] = ns / static_cast<double>(state.iterations());
}

void BM_Zota(benchmark::State &state)
{
    const Format &f = kFormats[state.range(0)];
    state.SetLabel(f.name);
    char buf[128];
    int i = 1;
    ZT_snprintf(buf, sizeof(buf), "%d", 0);  // start the runtime outside the timing
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.zota(buf, sizeof(buf), i++));
        benchmark::ClobberMemory();
    }
    auto ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    double mine = ns / static_cast<double>(state.iterations());
    if (libcNanos[state.range(0)] > 0)
        state.counters["vs_libc"] = mine / libcNanos[state.range(0)];
}

void registerPairs()
{
    for (int k = 0; k < static_cast<int>(sizeof(kFormats) / sizeof(kFormats[0])); k++) {
        benchmark::RegisterBenchmark("BM_Libc", BM_Libc)->Arg(k);
        benchmark::RegisterBenchmark("BM_Zota", BM_Zota)->Arg(k);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    registerPairs();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
