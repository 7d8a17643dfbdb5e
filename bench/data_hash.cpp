// Hash tables against std::unordered_map, in the same run: each ZL row has a
// std row with the same keys, and the report is their ratio. Integer keys
// are hashed by value; string keys with ZL_HashString and std::hash.
#include <benchmark/benchmark.h>
#include <stdint.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <zdat.h>

namespace {

// Times lookups in a filled table, and whole builds with teardown, over pseudo-random keys.
// Integer keys travel as pointer values: P casts the number to a pointer and IntHash casts it
// back, so the key is the pointer itself. Keys and Strings build one key set per size and cache it
// for the whole process, which keeps generation out of the timed loops and gives paired rows the
// same vectors. A lookup iteration is a full pass over the shuffled keys, so items are counted as
// iterations times keys.
ZLHashNumber IntHash(const void *key) { return static_cast<ZLHashNumber>(reinterpret_cast<uintptr_t>(key)); }

void *P(uintptr_t n) { return reinterpret_cast<void *>(n); }

// n distinct non-zero keys whose low 32 bits differ too, in insertion order,
// and the same keys shuffled for lookups.
struct IntKeys {
    std::vector<uintptr_t> insert, lookup;
    explicit IntKeys(size_t n)
    {
        std::mt19937_64 rng(n);
        std::unordered_map<uint32_t, bool> seen;
        while (insert.size() < n) {
            uintptr_t k = rng();
            // Rejects a zero low word, then any low word already seen. For example, 0x900000001 is
            // dropped once 0x500000001 is in, since both end in the word 1.
            if (static_cast<uint32_t>(k) && seen.emplace(static_cast<uint32_t>(k), true).second)
                insert.push_back(k);
        }
        lookup = insert;
        std::shuffle(lookup.begin(), lookup.end(), rng);
    }
};

const IntKeys &Keys(size_t n)
{
    static std::unordered_map<size_t, IntKeys> cache;
    // Builds the set only when n is new. References to unordered_map elements survive rehashing,
    // so sets handed out earlier stay valid. There is no lock: callers must not run concurrently.
    return cache.try_emplace(n, n).first->second;
}

struct StringKeys {
    std::vector<std::string> insert, lookup;  // lookup holds copies: no pointer equality
    explicit StringKeys(size_t n)
    {
        // Joins a remainder and the top 24 of 64 bits: 1099511627777 becomes "key/329253/1".
        for (uintptr_t k : Keys(n).insert)
            insert.push_back("key/" + std::to_string(k % 1000003) + "/" + std::to_string(k >> 40));
        std::sort(insert.begin(), insert.end());
        // Different integers can give the same text. Sorting has put equal strings side by side
        // for unique, and the set may end up smaller than n, so rows count the vector's size.
        insert.erase(std::unique(insert.begin(), insert.end()), insert.end());
        lookup = insert;
        std::shuffle(lookup.begin(), lookup.end(), std::mt19937_64(n));
    }
};

const StringKeys &Strings(size_t n)
{
    static std::unordered_map<size_t, StringKeys> cache;
    return cache.try_emplace(n, n).first->second;
}

void BM_ZL_LookupInt(benchmark::State &state)
{
    const IntKeys &keys = Keys(state.range(0));
    ZLHashTable *ht = ZL_NewHashTable(0, IntHash, ZL_CompareValues, ZL_CompareValues, nullptr, nullptr);
    for (uintptr_t k : keys.insert)
        ZL_HashTableAdd(ht, P(k), P(k));
    for (auto _ : state)
        for (uintptr_t k : keys.lookup)
            benchmark::DoNotOptimize(ZL_HashTableLookup(ht, P(k)));
    state.SetItemsProcessed(state.iterations() * keys.lookup.size());
    ZL_HashTableDestroy(ht);
}

void BM_Std_LookupInt(benchmark::State &state)
{
    const IntKeys &keys = Keys(state.range(0));
    std::unordered_map<uintptr_t, uintptr_t> map;
    for (uintptr_t k : keys.insert)
        map.emplace(k, k);
    // find is dereferenced without a test against end, which holds because lookup is a permutation
    // of insert.
    for (auto _ : state)
        for (uintptr_t k : keys.lookup)
            benchmark::DoNotOptimize(map.find(k)->second);
    state.SetItemsProcessed(state.iterations() * keys.lookup.size());
}

// Building a table from empty (growth included) and destroying it.
void BM_ZL_InsertInt(benchmark::State &state)
{
    const IntKeys &keys = Keys(state.range(0));
    for (auto _ : state) {
        ZLHashTable *ht = ZL_NewHashTable(0, IntHash, ZL_CompareValues, ZL_CompareValues, nullptr, nullptr);
        for (uintptr_t k : keys.insert)
            ZL_HashTableAdd(ht, P(k), P(k));
        // Destruction is timed here because the std row's map is also destroyed inside its loop.
        ZL_HashTableDestroy(ht);
    }
    state.SetItemsProcessed(state.iterations() * keys.insert.size());
}

void BM_Std_InsertInt(benchmark::State &state)
{
    const IntKeys &keys = Keys(state.range(0));
    for (auto _ : state) {
        std::unordered_map<uintptr_t, uintptr_t> map;
        for (uintptr_t k : keys.insert)
            map.emplace(k, k);
        benchmark::DoNotOptimize(map);
    }
    state.SetItemsProcessed(state.iterations() * keys.insert.size());
}

void BM_ZL_LookupString(benchmark::State &state)
{
    const StringKeys &keys = Strings(state.range(0));
    ZLHashTable *ht = ZL_NewHashTable(0, ZL_HashString, ZL_CompareStrings, ZL_CompareValues, nullptr, nullptr);
    for (const std::string &k : keys.insert)
        ZL_HashTableAdd(ht, k.c_str(), P(1));
    for (auto _ : state)
        for (const std::string &k : keys.lookup)
            benchmark::DoNotOptimize(ZL_HashTableLookup(ht, k.c_str()));
    state.SetItemsProcessed(state.iterations() * keys.lookup.size());
    ZL_HashTableDestroy(ht);
}

void BM_Std_LookupString(benchmark::State &state)
{
    const StringKeys &keys = Strings(state.range(0));
    // The map holds views, not copies of the text, so the cached strings must outlive it.
    std::unordered_map<std::string_view, uintptr_t> map;
    for (const std::string &k : keys.insert)
        map.emplace(k, 1);
    for (auto _ : state)
        for (const std::string &k : keys.lookup)
            benchmark::DoNotOptimize(map.find(std::string_view(k))->second);
    state.SetItemsProcessed(state.iterations() * keys.lookup.size());
}

// Both rows of a pair need the same sizes for their ratio to mean anything.
BENCHMARK(BM_ZL_LookupInt)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Std_LookupInt)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ZL_InsertInt)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Std_InsertInt)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ZL_LookupString)->Arg(1000)->Arg(100000);
BENCHMARK(BM_Std_LookupString)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
