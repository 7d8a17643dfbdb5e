// The string functions beside their C-library counterparts, in the same run:
// each ZL row has a C row with the same input, and the report is their ratio.
// Base64 has no C-library counterpart; its rows run beside memcpy of the
// same amount to show the cost per byte.
#include <benchmark/benchmark.h>
#include <string.h>
#include <strings.h>
#include <zutl.h>

#include <string>
#include <vector>

namespace {

// About 4 KiB of text with the needle only at the very end.
const char *text()
{
    static const std::string s = [] {
        std::string t;
        while (t.size() < 4096)
            t += "the quick brown fox jumps over the lazy dog ";
        return t + "NEEDLE";
    }();
    return s.c_str();
}

// The same text in another buffer, so comparisons run to the end.
const char *textCopy()
{
    static const std::string s(text());
    return s.c_str();
}

template <class F>
void run(benchmark::State &st, F f)
{
    const char *t = text();
    for (auto _ : st) {
        benchmark::DoNotOptimize(t);
        benchmark::DoNotOptimize(f(t));
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(strlen(t)));
}

void Strlen_C(benchmark::State &st) { run(st, [](const char *t) { return strlen(t); }); }
void Strlen_ZL(benchmark::State &st) { run(st, [](const char *t) { return ZL_strlen(t); }); }
void Strcmp_C(benchmark::State &st) { run(st, [](const char *t) { return strcmp(t, textCopy()); }); }
void Strcmp_ZL(benchmark::State &st) { run(st, [](const char *t) { return ZL_strcmp(t, textCopy()); }); }
void Strcasecmp_C(benchmark::State &st) { run(st, [](const char *t) { return strcasecmp(t, textCopy()); }); }
void Strcasecmp_ZL(benchmark::State &st) { run(st, [](const char *t) { return ZL_strcasecmp(t, textCopy()); }); }
void Strrchr_C(benchmark::State &st) { run(st, [](const char *t) { return strrchr(t, 'q'); }); }
void Strrchr_ZL(benchmark::State &st) { run(st, [](const char *t) { return ZL_strrchr(t, 'q'); }); }
void Strstr_C(benchmark::State &st) { run(st, [](const char *t) { return strstr(t, "NEEDLE"); }); }
void Strstr_ZL(benchmark::State &st) { run(st, [](const char *t) { return ZL_strstr(t, "NEEDLE"); }); }
void Strcasestr_C(benchmark::State &st) { run(st, [](const char *t) { return strcasestr(t, "needle"); }); }
void Strcasestr_ZL(benchmark::State &st) { run(st, [](const char *t) { return ZL_strcasestr(t, "needle"); }); }
void Strpbrk_C(benchmark::State &st) { run(st, [](const char *t) { return strpbrk(t, "NXZ"); }); }
void Strpbrk_ZL(benchmark::State &st) { run(st, [](const char *t) { return ZL_strpbrk(t, "NXZ"); }); }
// No C counterpart: the bounded form, beside the two rows above.
void Strnpbrk_ZL(benchmark::State &st) { run(st, [](const char *t) { return ZL_strnpbrk(t, "NXZ", 1u << 20); }); }

void Base64_Memcpy(benchmark::State &st)
{
    const char *t = text();
    std::vector<char> out(strlen(t));
    for (auto _ : st) {
        memcpy(out.data(), t, out.size());
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * static_cast<int64_t>(out.size()));
}

void Base64_Encode(benchmark::State &st)
{
    const char *t = text();
    const ZTUint32 len = static_cast<ZTUint32>(strlen(t));
    std::vector<char> out(4 * ((len + 2) / 3));
    for (auto _ : st) {
        benchmark::DoNotOptimize(ZL_Base64Encode(t, len, out.data()));
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * len);
}

void Base64_Decode(benchmark::State &st)
{
    const char *t = text();
    const ZTUint32 len = static_cast<ZTUint32>(strlen(t));
    char *enc = ZL_Base64Encode(t, len, nullptr);
    const ZTUint32 elen = static_cast<ZTUint32>(strlen(enc));
    std::vector<char> out(len + 1);
    for (auto _ : st) {
        benchmark::DoNotOptimize(ZL_Base64Decode(enc, elen, out.data()));
        benchmark::ClobberMemory();
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * len);
    ZT_Free(enc);
}

}  // namespace

BENCHMARK(Strlen_C);
BENCHMARK(Strlen_ZL);
BENCHMARK(Strcmp_C);
BENCHMARK(Strcmp_ZL);
BENCHMARK(Strcasecmp_C);
BENCHMARK(Strcasecmp_ZL);
BENCHMARK(Strrchr_C);
BENCHMARK(Strrchr_ZL);
BENCHMARK(Strstr_C);
BENCHMARK(Strstr_ZL);
BENCHMARK(Strcasestr_C);
BENCHMARK(Strcasestr_ZL);
BENCHMARK(Strpbrk_C);
BENCHMARK(Strpbrk_ZL);
BENCHMARK(Strnpbrk_ZL);
BENCHMARK(Base64_Memcpy);
BENCHMARK(Base64_Encode);
BENCHMARK(Base64_Decode);

BENCHMARK_MAIN();
