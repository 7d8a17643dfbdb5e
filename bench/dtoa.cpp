// Floating-point conversion against the C and C++ libraries, in the same
// run: ZT_strtod against strtod and std::from_chars, and shortest ZT_dtoa
// (mode 0) against std::to_chars (shortest, and shortest in scientific form,
// which gives the same digits) and snprintf("%.17g"), the C library's usual
// way to print a double that reads back exactly. BM_zota_read and
// BM_zota_shortest report "vs_<peer>" for each peer and "vs_best" for the
// fastest: the time per conversion divided by the peer's (below 1 is
// faster), the median over short rounds in which every contestant converts
// the same batch in turn, so that a busy machine slows both sides of each
// comparison alike.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zota.h>

#include <algorithm>
#include <charconv>
#include <chrono>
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

// Readers: text to double.
double zotaRead(const std::string &t) { return ZT_strtod(t.c_str(), nullptr); }
double libcRead(const std::string &t) { return strtod(t.c_str(), nullptr); }
double fromChars(const std::string &t)
{
    double d = 0;
    std::from_chars(t.data(), t.data() + t.size(), d);
    return d;
}

// Writers: double to text in a 32-byte buffer.
void zotaShortest(double d, char *buf)
{
    int pointPos, negative;
    ZT_dtoa(d, 0, 0, &pointPos, &negative, nullptr, buf, 32);
}

// Mode 1 is not compared: it shows the cost of the exact big-integer
// generator that serves modes 1, 4 and 5.
void zotaMode1(double d, char *buf)
{
    int pointPos, negative;
    ZT_dtoa(d, 1, 0, &pointPos, &negative, nullptr, buf, 32);
}

void toChars(double d, char *buf) { *std::to_chars(buf, buf + 31, d).ptr = '\0'; }
void toCharsScientific(double d, char *buf)
{
    *std::to_chars(buf, buf + 31, d, std::chars_format::scientific).ptr = '\0';
}
void libc17g(double d, char *buf) { snprintf(buf, 32, "%.17g", d); }

constexpr int kRounds = 201;
constexpr int kBatch = 256;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Times kBatch calls starting at item i0 (cycling), in nanoseconds per call.
template <class Items, class Call>
double batchNanos(const Items &items, size_t i0, Call call)
{
    auto start = std::chrono::steady_clock::now();
    for (size_t i = i0; i < i0 + kBatch; i++)
        call(items[i % items.size()]);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kBatch;
}

// Runs ours and every peer in rounds; reports the median ratio against each
// peer, and against the one with the lowest median time, named in the label.
template <class Items, class Ours, class Peer, size_t N>
void compare(benchmark::State &state, const Items &items, Ours ours, const Peer (&peers)[N],
             const char *const (&names)[N])
{
    std::vector<double> mine;
    std::vector<double> theirs[N];
    for (int r = 0; r < kRounds; r++) {
        const size_t i0 = static_cast<size_t>(r) * kBatch;
        mine.push_back(batchNanos(items, i0, ours));
        for (size_t p = 0; p < N; p++)
            theirs[p].push_back(batchNanos(items, i0, peers[p]));
    }
    size_t best = 0;
    for (size_t p = 1; p < N; p++) {
        if (median(theirs[p]) < median(theirs[best]))
            best = p;
    }
    auto ratioTo = [&](size_t p) {
        std::vector<double> ratios;
        for (int r = 0; r < kRounds; r++)
            ratios.push_back(mine[r] / theirs[p][r]);
        return median(ratios);
    };

    size_t i = 0;
    for (auto _ : state) {
        ours(items[i]);
        i = (i + 1) % items.size();
    }
    state.SetItemsProcessed(state.iterations());
    for (size_t p = 0; p < N; p++)
        state.counters[std::string("vs_") + names[p]] = ratioTo(p);
    state.counters["vs_best"] = ratioTo(best);
    state.SetLabel(std::string("fastest peer: ") + names[best]);
}

template <double (*Read)(const std::string &)>
void BM_read(benchmark::State &state)
{
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    auto texts = sampleTexts();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Read(texts[i]));
        i = (i + 1) % texts.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_read, libcRead);
BENCHMARK_TEMPLATE(BM_read, fromChars);

void BM_zota_read(benchmark::State &state)
{
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    auto texts = sampleTexts();
    auto wrap = [](double (*f)(const std::string &)) {
        return [f](const std::string &t) { benchmark::DoNotOptimize(f(t)); };
    };
    using Call = decltype(wrap(zotaRead));
    const Call peers[] = {wrap(libcRead), wrap(fromChars)};
    const char *const names[] = {"strtod", "from_chars"};
    compare(state, texts, wrap(zotaRead), peers, names);
}
BENCHMARK(BM_zota_read);

template <void (*Write)(double, char *)>
void BM_write(benchmark::State &state)
{
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    auto values = sampleDoubles();
    size_t i = 0;
    char buf[32];
    for (auto _ : state) {
        Write(values[i], buf);
        benchmark::DoNotOptimize(buf);
        i = (i + 1) % values.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_TEMPLATE(BM_write, toChars);
BENCHMARK_TEMPLATE(BM_write, toCharsScientific);
BENCHMARK_TEMPLATE(BM_write, libc17g);
BENCHMARK_TEMPLATE(BM_write, zotaMode1);

void BM_zota_shortest(benchmark::State &state)
{
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    auto values = sampleDoubles();
    auto wrap = [](void (*f)(double, char *)) {
        return [f](double d) {
            char buf[32];
            f(d, buf);
            benchmark::DoNotOptimize(buf);
        };
    };
    using Call = decltype(wrap(zotaShortest));
    const Call peers[] = {wrap(toChars), wrap(toCharsScientific), wrap(libc17g)};
    const char *const names[] = {"to_chars", "to_chars_scientific", "snprintf_17g"};
    compare(state, values, wrap(zotaShortest), peers, names);
}
BENCHMARK(BM_zota_shortest);

}  // namespace

BENCHMARK_MAIN();
