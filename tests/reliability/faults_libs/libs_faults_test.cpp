// Allocation-failure sweeps over the companion libraries, through their
// shared objects: hash tables and arena pools under a whole workload (a
// failure at any point is reported by the call that met it and the
// structure stays consistent), and the calls that return new memory.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>
#include <zdat.h>
#include <zota.h>
#include <zutl.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "reliability/fault_sweep.h"

using zt_faults::Attempt;
using zt_faults::Sweep;

namespace {

void *P(uintptr_t k) { return reinterpret_cast<void *>(k); }

ZLHashNumber intHash(const void *key)
{
    return static_cast<ZLHashNumber>(reinterpret_cast<uintptr_t>(key) * 2654435761u);
}

}  // namespace

// Fills a table past three growths and empties it past three shrinks. Each
// add that fails leaves its key out and the rest intact; a failed growth or
// shrink is invisible to the caller. After the injected failure the
// workload finishes normally and the table must match a model.
TEST(LibFaults, HashTableWorkload)
{
    REQUIRE_FAULT_INJECTION();
    constexpr uintptr_t kKeys = 100;
    int points = Sweep("hash table workload", [&](Attempt &run) {
        std::map<uintptr_t, uintptr_t> model;
        run.Start();
        ZLHashTable *ht = ZL_NewHashTable(0, intHash, ZL_CompareValues, ZL_CompareValues,
                                          nullptr, nullptr);
        if (!ht) {
            EXPECT_TRUE(run.Stop());
            return;
        }
        auto check = [&](const char *when) {
            for (uintptr_t k = 1; k <= kKeys; k++) {
                auto it = model.find(k);
                EXPECT_EQ(ZL_HashTableLookup(ht, P(k)), it == model.end() ? nullptr : P(it->second))
                    << when << ", key " << k << ", allocation " << run.n();
            }
        };
        for (uintptr_t k = 1; k <= kKeys; k++) {
            if (ZL_HashTableAdd(ht, P(k), P(k + 1000)))
                model[k] = k + 1000;
            else
                EXPECT_TRUE(run.Stop()) << "add " << k << " failed on its own";
        }
        check("after adding");
        for (uintptr_t k = 1; k <= kKeys; k += 2) {
            EXPECT_EQ(ZL_HashTableRemove(ht, P(k)) != 0, model.erase(k) == 1) << "remove " << k;
        }
        for (uintptr_t k = 2; k <= kKeys; k += 2) {
            EXPECT_EQ(ZL_HashTableRemove(ht, P(k)) != 0, model.erase(k) == 1) << "remove " << k;
            if (k == kKeys - 20)
                check("while removing");
        }
        run.Stop();
        check("at the end");
        ZL_HashTableDestroy(ht);
    });
    EXPECT_GT(points, static_cast<int>(kKeys));
}

// Allocations of several sizes, some larger than an arena, and growth of
// one of them. A failed allocation or growth gives null with the pool
// unchanged: what was handed out before keeps its bytes.
TEST(LibFaults, ArenaPoolWorkload)
{
    REQUIRE_FAULT_INJECTION();
    // The lock of the shared free-arena list is made once per process, and
    // a failure to make it is final (every later allocation fails), so it
    // is made before the sweep.
    ZLArenaPool warm;
    ZL_InitArenaPool(&warm, "warm", 64, 8);
    ASSERT_NE(ZL_ArenaAllocate(&warm, 8), nullptr);
    ZL_FinishArenaPool(&warm);
    ZL_ArenaFinish();
    int points = Sweep("arena pool workload", [&](Attempt &run) {
        ZLArenaPool pool;
        ZL_InitArenaPool(&pool, "swept", 256, 8);
        std::vector<std::pair<unsigned char *, size_t>> blocks;
        run.Start();
        for (size_t i = 0; i < 40; i++) {
            size_t size = (i % 5 == 4) ? 600 : 8 + i * 7;
            auto *p = static_cast<unsigned char *>(ZL_ArenaAllocate(&pool, size));
            if (!p) {
                EXPECT_TRUE(run.Stop()) << "allocation " << i << " failed on its own";
                EXPECT_EQ(ZT_GetError(), ZT_OUT_OF_MEMORY_ERROR);
                continue;
            }
            memset(p, static_cast<int>(i), size);
            blocks.push_back({p, size});
        }
        if (!blocks.empty()) {
            auto [p, size] = blocks.back();
            auto *q = static_cast<unsigned char *>(ZL_ArenaGrow(&pool, p, size, 500));
            if (q) {
                EXPECT_EQ(memcmp(q, p, size), 0);
            } else {
                EXPECT_TRUE(run.Stop());
            }
        }
        run.Stop();
        for (size_t i = 0; i < blocks.size(); i++) {
            auto [p, size] = blocks[i];
            for (size_t j = 0; j < size; j++) {
                if (p[j] != p[0]) {
                    ADD_FAILURE() << "block " << i << " changed";
                    break;
                }
            }
        }
        ZL_FinishArenaPool(&pool);
    });
    ZL_ArenaFinish();
    EXPECT_GT(points, 5);
}

// Calls that hand back new memory: null when it cannot be had, and the
// result is right when it can.
TEST(LibFaults, NewStringsAndRecords)
{
    REQUIRE_FAULT_INJECTION();
    ZT_GetCurrentThread();
    struct Case {
        const char *what;
        std::function<bool()> call;  // false when the call reported failure
    };
    char *argv[] = {const_cast<char *>("prog"), const_cast<char *>("-a"), nullptr};
    const Case cases[] = {
        {"ZL_Base64Encode",
         [] {
             char *s = ZL_Base64Encode("hello", 5, nullptr);
             if (!s)
                 return false;
             EXPECT_STREQ(s, "aGVsbG8=");
             ZT_Free(s);
             return true;
         }},
        {"ZL_Base64Decode",
         [] {
             char *s = ZL_Base64Decode("aGVsbG8=", 8, nullptr);
             if (!s)
                 return false;
             EXPECT_STREQ(s, "hello");
             ZT_Free(s);
             return true;
         }},
        {"ZL_CreateOptState",
         [&] {
             ZT_SetError(ZT_UNKNOWN_ERROR, 0);
             ZLOptState *st = ZL_CreateOptState(2, argv, "a");
             if (!st) {
                 EXPECT_EQ(ZT_GetError(), ZT_OUT_OF_MEMORY_ERROR);
                 return false;
             }
             EXPECT_EQ(ZL_GetNextOpt(st), ZL_OPT_OK);
             EXPECT_EQ(st->option, 'a');
             ZL_DestroyOptState(st);
             return true;
         }},
        {"ZL_CreateEventQueue",
         [] {
             ZLEventQueue *q = ZL_CreateEventQueue("swept", ZT_GetCurrentThread());
             if (!q)
                 return false;
             ZL_DestroyEventQueue(q);
             return true;
         }},
    };
    for (const Case &c : cases) {
        int points = Sweep(c.what, [&](Attempt &run) {
            run.Start();
            bool ok = c.call();
            bool failed = run.Stop();
            EXPECT_TRUE(ok || failed) << c.what << " failed on its own";
        });
        EXPECT_GT(points, 0) << c.what;
    }
}
