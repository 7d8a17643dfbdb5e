// ZT_snprintf against the formatters of the C library (snprintf), APR
// (apr_snprintf) and GLib (g_snprintf) on typical formats. Each format runs
// once per formatter, the peers first (BM_Peer/<format>/<peer>), then ours
// (BM_Zota/<format>), which reports "vs_best": its time per call divided by
// the fastest peer's (below 1 is faster). That ratio comes from short rounds
// in which every formatter of the format runs a batch of calls in turn: the
// fastest peer is the one with the lowest median batch, and the ratio is the
// median over the rounds of our batch against its batch of the same round,
// so that a busy machine slows both sides of each comparison alike. A peer
// whose text differs from ours for a format is left out of that format's
// comparison and says so in its label.
#include <benchmark/benchmark.h>
#include <zota.h>

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#ifdef ZOTA_BENCH_HAVE_APR
#include <apr_general.h>
#include <apr_strings.h>
#endif
#ifdef ZOTA_BENCH_HAVE_GLIB
#include <glib.h>
#endif

namespace {

// Each calls its formatter once into buf with arguments made from i.
using PeerCall = int (*)(char *buf, size_t len, int i);
using ZotaCall = ZTUint32 (*)(char *buf, ZTUint32 len, int i);

enum Peer { kLibc, kApr, kGlib, kPeers };
const char *const kPeerNames[kPeers] = {"libc", "apr", "glib"};

struct Format {
    const char *name;
    PeerCall peer[kPeers];  // null when the peer is not built in
    ZotaCall zota;
};

#ifdef ZOTA_BENCH_HAVE_APR
#define APR_CALL(_fmt, ...)                                                                            \
    [](char *b, size_t n, [[maybe_unused]] int i) { return apr_snprintf(b, n, _fmt, __VA_ARGS__); }
#else
#define APR_CALL(_fmt, ...) nullptr
#endif
#ifdef ZOTA_BENCH_HAVE_GLIB
#define GLIB_CALL(_fmt, ...)                                                                           \
    [](char *b, size_t n, [[maybe_unused]] int i) {                                                    \
        return static_cast<int>(g_snprintf(b, static_cast<gulong>(n), _fmt, __VA_ARGS__));             \
    }
#else
#define GLIB_CALL(_fmt, ...) nullptr
#endif

#define FORMAT_CASE(_name, _fmt, ...)                                                                  \
    Format                                                                                             \
    {                                                                                                  \
        _name,                                                                                         \
            {[](char *b, size_t n, [[maybe_unused]] int i) { return snprintf(b, n, _fmt, __VA_ARGS__); }, \
             APR_CALL(_fmt, __VA_ARGS__), GLIB_CALL(_fmt, __VA_ARGS__)},                               \
            [](char *b, ZTUint32 n, [[maybe_unused]] int i) { return ZT_snprintf(b, n, _fmt, __VA_ARGS__); } \
    }

// A value with a few digits before and after the point, as measurements
// and prices have.
inline double reading(int i) { return static_cast<double>(i % 200000) * 0.0173 - 1000.0; }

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
    FORMAT_CASE("fixed", "%08.3f", reading(i)),
    FORMAT_CASE("mixed_float", "[%3d] %s=%08.3f, %-8s %+d", i % 1000, "key", reading(i), "val", -i),
    FORMAT_CASE("exponent", "%.6e", reading(i) * 1e7),
    FORMAT_CASE("general", "%g", reading(i)),
};
constexpr int kFormatCount = static_cast<int>(sizeof(kFormats) / sizeof(kFormats[0]));

// Whether a peer writes the same text as ZT_snprintf for a format.
bool sameText(const Format &f, Peer p)
{
    char ours[256];
    char theirs[256];
    for (int i = 1; i < 2000; i += 7) {
        f.zota(ours, sizeof(ours), i);
        f.peer[p](theirs, sizeof(theirs), i);
        if (strcmp(ours, theirs) != 0)
            return false;
    }
    return true;
}

template <class Call>
void timeCalls(benchmark::State &state, Call call)
{
    char buf[128];
    int i = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(call(buf, sizeof(buf), i++));
        benchmark::ClobberMemory();
    }
}

void BM_Peer(benchmark::State &state)
{
    const Format &f = kFormats[state.range(0)];
    const Peer p = static_cast<Peer>(state.range(1));
    state.SetLabel(std::string(f.name) + " " + kPeerNames[p] +
                   (sameText(f, p) ? "" : " (different text: not compared)"));
    timeCalls(state, f.peer[p]);
}

constexpr int kRounds = 201;
constexpr int kBatch = 500;

template <class Call>
double batchNanos(Call call, int i0)
{
    char buf[128];
    auto start = std::chrono::steady_clock::now();
    for (int i = i0; i < i0 + kBatch; i++) {
        benchmark::DoNotOptimize(call(buf, sizeof(buf), i));
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kBatch;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void BM_Zota(benchmark::State &state)
{
    const Format &f = kFormats[state.range(0)];
    std::vector<double> mine;
    std::vector<double> theirs[kPeers];
    bool compared[kPeers];
    for (int p = 0; p < kPeers; p++)
        compared[p] = f.peer[p] && sameText(f, static_cast<Peer>(p));
    for (int r = 0; r < kRounds; r++) {
        const int i0 = 1 + r * kBatch;
        mine.push_back(batchNanos(f.zota, i0));
        for (int p = 0; p < kPeers; p++) {
            if (compared[p])
                theirs[p].push_back(batchNanos(f.peer[p], i0));
        }
    }
    int best = -1;
    double bestNanos = 0;
    for (int p = 0; p < kPeers; p++) {
        if (!compared[p])
            continue;
        const double m = median(theirs[p]);
        if (best < 0 || m < bestNanos) {
            best = p;
            bestNanos = m;
        }
    }

    timeCalls(state, f.zota);
    if (best >= 0) {
        std::vector<double> ratios;
        for (int r = 0; r < kRounds; r++)
            ratios.push_back(mine[r] / theirs[best][r]);
        state.counters["vs_best"] = median(ratios);
        state.SetLabel(std::string(f.name) + " vs " + kPeerNames[best]);
    } else {
        state.SetLabel(f.name);
    }
}

void registerRuns()
{
    for (int k = 0; k < kFormatCount; k++) {
        const std::string name = kFormats[k].name;
        for (int p = 0; p < kPeers; p++) {
            if (kFormats[k].peer[p])
                benchmark::RegisterBenchmark(("BM_Peer/" + name + "/" + kPeerNames[p]).c_str(), BM_Peer)
                    ->Args({k, p});
        }
        benchmark::RegisterBenchmark(("BM_Zota/" + name).c_str(), BM_Zota)->Arg(k);
    }
}

}  // namespace

int main(int argc, char **argv)
{
#ifdef ZOTA_BENCH_HAVE_APR
    apr_initialize();
#endif
    char buf[16];
    ZT_snprintf(buf, sizeof(buf), "%d", 0);  // start the runtime outside the timing
    registerRuns();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
