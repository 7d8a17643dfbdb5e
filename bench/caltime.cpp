// Calendar time against the C library: explode against gmtime_r and
// implode against timegm, over the same instants in the same run. Compare
// the pairs as ratios; absolute times depend on the machine.
#include <benchmark/benchmark.h>
#include <time.h>

#include <random>
#include <vector>

#include <zota.h>

namespace {

// Times conversions over one shared table of 4096 pseudo-random instants, kept in three parallel
// forms: ZTTime, struct tm and exploded record. The loops walk the form they need with a counter
// taken modulo the table size, so paired rows meet the same instants in the same order. The
// parsing row reads one fixed string instead. main sets the time zone and calls ZT_Init before any
// benchmark runs.
constexpr size_t kInstants = 4096;

// Instants from 1900 to 2100, and their GMT records.
struct Instants {
    std::vector<ZTTime> times;
    std::vector<struct tm> tms;
    std::vector<ZTExplodedTime> records;

    Instants()
    {
        // The fixed seed gives the same instants on every run.
        std::mt19937_64 rng(1);
        std::uniform_int_distribution<ZTInt64> any(-2208988800LL, 4102444800LL);
        for (size_t i = 0; i < kInstants; i++) {
            ZTInt64 s = any(rng);
            // Whole seconds scaled to microseconds, so the division by 1000000 in the C library
            // rows is exact, even before 1970, where a fraction would round towards zero.
            times.push_back(s * 1000000);
            time_t t = s;
            struct tm tm;
            gmtime_r(&t, &tm);
            tms.push_back(tm);
            ZTExplodedTime r;
            ZT_ExplodeTime(s * 1000000, ZT_GMTParameters, &r);
            records.push_back(r);
        }
    }
};

const Instants &instants()
{
    // Built once, on the first call. Callers take their reference before the timed loop, so the
    // cost is not measured.
    static const Instants all;
    return all;
}

void BM_ExplodeGMT(benchmark::State &state)
{
    const auto &in = instants().times;
    size_t i = 0;
    for (auto _ : state) {
        ZTExplodedTime r;
        ZT_ExplodeTime(in[i++ % kInstants], ZT_GMTParameters, &r);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ExplodeGMT);

void BM_gmtime_r(benchmark::State &state)
{
    const auto &in = instants().times;
    size_t i = 0;
    for (auto _ : state) {
        time_t t = in[i++ % kInstants] / 1000000;
        struct tm tm;
        benchmark::DoNotOptimize(gmtime_r(&t, &tm));
        benchmark::DoNotOptimize(tm);
    }
}
BENCHMARK(BM_gmtime_r);

void BM_Implode(benchmark::State &state)
{
    const auto &in = instants().records;
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(ZT_ImplodeTime(&in[i++ % kInstants]));
}
BENCHMARK(BM_Implode);

void BM_timegm(benchmark::State &state)
{
    const auto &in = instants().tms;
    size_t i = 0;
    for (auto _ : state) {
        // timegm may normalise the record it is given, so each iteration passes a fresh copy and
        // the shared table stays unchanged.
        struct tm tm = in[i++ % kInstants];
        benchmark::DoNotOptimize(timegm(&tm));
    }
}
BENCHMARK(BM_timegm);

// For reference: the local zone through both (the C library's is the
// source of ours).
void BM_ExplodeLocal(benchmark::State &state)
{
    const auto &in = instants().times;
    size_t i = 0;
    for (auto _ : state) {
        ZTExplodedTime r;
        ZT_ExplodeTime(in[i++ % kInstants], ZT_LocalTimeParameters, &r);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ExplodeLocal);

void BM_localtime_r(benchmark::State &state)
{
    const auto &in = instants().times;
    size_t i = 0;
    for (auto _ : state) {
        time_t t = in[i++ % kInstants] / 1000000;
        struct tm tm;
        benchmark::DoNotOptimize(localtime_r(&t, &tm));
        benchmark::DoNotOptimize(tm);
    }
}
BENCHMARK(BM_localtime_r);

void BM_ParseTimeString(benchmark::State &state)
{
    for (auto _ : state) {
        ZTTime t;
        benchmark::DoNotOptimize(ZT_ParseTimeString("Tue, 18 Aug 1998 14:05:00 GMT", ZT_TRUE, &t));
        benchmark::DoNotOptimize(t);
    }
}
BENCHMARK(BM_ParseTimeString);

}  // namespace

int main(int argc, char **argv)
{
    setenv("TZ", "PST8PDT,M3.2.0,M11.1.0", 1);
    // localtime_r, unlike localtime, need not read TZ itself, so the zone is loaded here.
    tzset();
    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
