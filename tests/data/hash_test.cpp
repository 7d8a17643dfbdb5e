// Hash tables: sizing, growth and shrinking, add/replace semantics, the raw
// interface, enumeration, allocation failures, and a model-based check of
// random operation sequences against std::unordered_map.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <zdat.h>

namespace {

// An allocator table that records every allocation, can be told to fail,
// and checks that table memory arrives at freeTable overwritten with 0xDB.
struct TrackingAllocator {
    std::map<void *, size_t> tables;
    std::set<ZLHashEntry *> entries;
    std::vector<std::pair<ZLHashEntry *, unsigned>> frees;  // freeEntry calls in order
    int tableAllocsBeforeFailure = -1;                      // -1: never fail
    bool failEntries = false;
    bool unfilledTableFreed = false;

    // pool is the TrackingAllocator handed to ZL_NewHashTable. The failure count runs down by one
    // per success and then stays at 0: with 1, the first request succeeds and each later one fails
    // until the test resets the field.
    static void *AllocTable(void *pool, ZTSize size)
    {
        auto *self = static_cast<TrackingAllocator *>(pool);
        if (self->tableAllocsBeforeFailure == 0)
            return nullptr;
        if (self->tableAllocsBeforeFailure > 0)
            self->tableAllocsBeforeFailure--;
        void *p = malloc(size);
        self->tables[p] = size;
        return p;
    }
    // Checks the fill while the block can still be read, then forgets and frees it. A block that
    // AllocTable did not record, or one freed twice, stops at the assertion.
    static void FreeTable(void *pool, void *item)
    {
        auto *self = static_cast<TrackingAllocator *>(pool);
        auto it = self->tables.find(item);
        ASSERT_NE(it, self->tables.end());
        const auto *bytes = static_cast<const unsigned char *>(item);
        for (size_t i = 0; i < it->second; i++)
            if (bytes[i] != 0xDB)
                self->unfilledTableFreed = true;
        self->tables.erase(it);
        free(item);
    }
    static ZLHashEntry *AllocEntry(void *pool, const void *)
    {
        auto *self = static_cast<TrackingAllocator *>(pool);
        if (self->failEntries)
            return nullptr;
        auto *he = static_cast<ZLHashEntry *>(malloc(sizeof(ZLHashEntry)));
        self->entries.insert(he);
        return he;
    }
    // With ZL_RELEASE_ENTRY the entry itself goes away, and erase returning 1 catches a double
    // free. On a value-only release the entry stays in the table, so the call is just recorded.
    static void FreeEntry(void *pool, ZLHashEntry *he, ZTUintn flag)
    {
        auto *self = static_cast<TrackingAllocator *>(pool);
        self->frees.emplace_back(he, flag);
        if (flag == ZL_RELEASE_ENTRY) {
            ASSERT_EQ(self->entries.erase(he), 1u);
            free(he);
        }
    }
};

const ZLHashAllocator kTracking = {TrackingAllocator::AllocTable, TrackingAllocator::FreeTable,
                                   TrackingAllocator::AllocEntry, TrackingAllocator::FreeEntry};

void *P(uintptr_t n) { return reinterpret_cast<void *>(n); }
// Keeps only the bits that fit ZLHashNumber, so large keys that differ above them collide.
// RandomOperationsMatchAModel makes use of this.
ZLHashNumber IntHash(const void *key) { return static_cast<ZLHashNumber>(reinterpret_cast<uintptr_t>(key)); }
ZLHashNumber SameHash(const void *) { return 42; }

// shiftBits is 32 minus the base-2 logarithm of the bucket count: a shift of 28 leaves the top 4
// bits of a hash and means 16 buckets.
ZTSize Buckets(const ZLHashTable *ht) { return ZTSize(1) << (32 - ht->shiftBits); }

// Every entry sits in the bucket its hash selects; the count matches the
// chains; the load stays between the shrink and grow thresholds.
void CheckStructure(const ZLHashTable *ht)
{
    ZTSize n = Buckets(ht), seen = 0;
    // The bucket is the top bits of a 32-bit product. With 16 buckets the shift is 28, so hash 1
    // gives 0x9E3779B9 >> 28 = bucket 9. The cast drops anything above 32 bits before the shift.
    for (ZTSize i = 0; i < n; i++)
        for (ZLHashEntry *he = ht->chains[i]; he; he = he->next, seen++)
            ASSERT_EQ((ZTUint32)(he->hash * 0x9E3779B9u) >> ht->shiftBits, i);
    ASSERT_EQ(seen, ht->entryCount);
    ASSERT_LE(ht->entryCount, n - n / 8);
    // The smallest size, 16, has no lower bound since the table does not shrink further. For 32
    // buckets the two limits are 8 and 28 entries.
    if (n > 16) {
        ASSERT_GE(ht->entryCount, n / 4);
    }
}

TEST(HashTable, BucketCountFollowsExpectedCount)
{
    // Expected counts are rounded up to a power of two with a floor of 16: 17 becomes 32, and 1024
    // stays as it is.
    const struct { ZTUint32 expected; ZTSize buckets; } cases[] = {
        {0, 16}, {1, 16}, {16, 16}, {17, 32}, {100, 128}, {1024, 1024}, {1025, 2048}};
    for (const auto &c : cases) {
        ZLHashTable *ht = ZL_NewHashTable(c.expected, IntHash, ZL_CompareValues, ZL_CompareValues,
                                          nullptr, nullptr);
        ASSERT_NE(ht, nullptr);
        EXPECT_EQ(Buckets(ht), c.buckets) << "expected count " << c.expected;
        EXPECT_EQ(ht->entryCount, 0u);
        ZL_HashTableDestroy(ht);
    }
}

TEST(HashTable, GrowsAtSevenEighthsAndShrinksBelowAQuarter)
{
    TrackingAllocator alloc;
    ZLHashTable *ht = ZL_NewHashTable(0, IntHash, ZL_CompareValues, ZL_CompareValues, &kTracking, &alloc);
    // 14 is 16 - 16 / 8, the most a table of 16 may hold. The fifteenth add finds it full and
    // doubles the array before inserting.
    for (uintptr_t k = 1; k <= 14; k++)
        ASSERT_NE(ZL_HashTableAdd(ht, P(k), P(k)), nullptr);
    EXPECT_EQ(Buckets(ht), 16u);
    ASSERT_NE(ZL_HashTableAdd(ht, P(15), P(15)), nullptr);  // 14 present: crowded
    EXPECT_EQ(Buckets(ht), 32u);
    CheckStructure(ht);

    for (uintptr_t k = 15; k >= 9; k--)  // down to 8 entries: 32 / 4, not below
        ASSERT_TRUE(ZL_HashTableRemove(ht, P(k)));
    EXPECT_EQ(Buckets(ht), 32u);
    ASSERT_TRUE(ZL_HashTableRemove(ht, P(8)));
    EXPECT_EQ(Buckets(ht), 16u);
    for (uintptr_t k = 7; k >= 1; k--)
        ASSERT_TRUE(ZL_HashTableRemove(ht, P(k)));
    EXPECT_EQ(Buckets(ht), 16u);  // never below 16
    EXPECT_FALSE(ZL_HashTableRemove(ht, P(1)));

    ZL_HashTableDestroy(ht);
    EXPECT_TRUE(alloc.tables.empty());
    EXPECT_FALSE(alloc.unfilledTableFreed);  // every old array and the record read 0xDB
}

TEST(HashTable, AddingAnExistingKeyKeepsTheKeyAndReleasesOnlyChangedValues)
{
    TrackingAllocator alloc;
    ZLHashTable *ht = ZL_NewHashTable(0, ZL_HashString, ZL_CompareStrings, ZL_CompareValues,
                                      &kTracking, &alloc);
    // Equal text in two separate buffers: the table treats them as one key, while the stored
    // pointer tells which of them was kept.
    std::string first = "key", second = "key";
    int v1 = 0, v2 = 0;

    ZLHashEntry *he = ZL_HashTableAdd(ht, first.c_str(), &v1);
    ASSERT_NE(he, nullptr);
    EXPECT_EQ(ZL_HashTableAdd(ht, second.c_str(), &v1), he);  // equal value: nothing changes
    EXPECT_TRUE(alloc.frees.empty());

    EXPECT_EQ(ZL_HashTableAdd(ht, second.c_str(), &v2), he);
    ASSERT_EQ(alloc.frees.size(), 1u);
    EXPECT_EQ(alloc.frees[0], std::make_pair(he, (unsigned)ZL_RELEASE_VALUE));
    EXPECT_EQ(he->key, first.c_str());
    EXPECT_EQ(he->value, &v2);

    // Replacing &v2 with null is the second release. Replacing null with &v1 adds none, so the
    // count stays at 2.
    EXPECT_EQ(ZL_HashTableAdd(ht, first.c_str(), nullptr), he);
    EXPECT_EQ(ZL_HashTableAdd(ht, first.c_str(), &v1), he);  // old value null: no release
    EXPECT_EQ(alloc.frees.size(), 2u);
    EXPECT_EQ(ZL_HashTableLookup(ht, "key"), &v1);
    EXPECT_EQ(ht->entryCount, 1u);

    ZL_HashTableDestroy(ht);
    EXPECT_TRUE(alloc.entries.empty());
}

TEST(HashTable, RawLookupMovesTheFoundEntryToTheHeadOfItsChain)
{
    ZLHashTable *ht = ZL_NewHashTable(0, SameHash, ZL_CompareValues, ZL_CompareValues, nullptr, nullptr);
    for (uintptr_t k = 1; k <= 5; k++)
        ZL_HashTableAdd(ht, P(k), P(k * 10));
    ZLHashEntry **head = &ht->chains[(ZTUint32)(42u * 0x9E3779B9u) >> ht->shiftBits];
    ASSERT_NE(*head, nullptr);
    ASSERT_EQ((*head)->key, P(1));  // adds append at the chain's final link

    ZLHashEntry **hep = ZL_HashTableRawLookup(ht, 42, P(5));
    EXPECT_EQ(hep, head);
    std::vector<uintptr_t> order;
    for (ZLHashEntry *he = *head; he; he = he->next)
        order.push_back(reinterpret_cast<uintptr_t>(he->key));
    EXPECT_EQ(order, (std::vector<uintptr_t>{5, 1, 2, 3, 4}));

    // An ordinary lookup reorders the chain in the same way: 5 1 2 3 4 becomes 3 5 1 2 4.
    EXPECT_EQ(ZL_HashTableLookup(ht, P(3)), P(30));
    EXPECT_EQ((*head)->key, P(3));
    EXPECT_EQ((*head)->next->key, P(5));
    EXPECT_EQ(ZL_HashTableRawLookup(ht, 42, P(3)), head);  // already first: stays

    // A miss returns the chain's final null link; a raw add there appends.
    hep = ZL_HashTableRawLookup(ht, 42, P(99));
    EXPECT_EQ(*hep, nullptr);
    ZLHashEntry *he = ZL_HashTableRawAdd(ht, hep, 42, P(99), P(990));
    ASSERT_NE(he, nullptr);
    EXPECT_EQ(he->next, nullptr);
    EXPECT_EQ(ht->entryCount, 6u);

    // Looked up afresh, since removal needs the link that now points at the entry, and this lookup
    // moves key 99 to the head.
    hep = ZL_HashTableRawLookup(ht, 42, P(99));
    ZL_HashTableRawRemove(ht, hep, *hep);
    EXPECT_EQ(ZL_HashTableLookup(ht, P(99)), nullptr);
    EXPECT_EQ(ht->entryCount, 5u);
    ZL_HashTableDestroy(ht);
}

TEST(HashTable, EnumerationVisitsRemovesDetachesAndStops)
{
    TrackingAllocator alloc;
    ZLHashTable *ht = ZL_NewHashTable(0, IntHash, ZL_CompareValues, ZL_CompareValues, &kTracking, &alloc);
    for (uintptr_t k = 1; k <= 100; k++)
        ZL_HashTableAdd(ht, P(k), P(k));
    // Growth doubles the array at 14, 28 and 56 entries; at 128 buckets the limit is 112, so 100
    // keys fit.
    ASSERT_EQ(Buckets(ht), 128u);

    // STOP on the first call visits exactly one entry.
    auto stop = [](ZLHashEntry *, ZTIntn, void *) -> ZTIntn { return ZL_ENUM_STOP; };
    EXPECT_EQ(ZL_HashTableEnumerateEntries(ht, stop, nullptr), 1);

    // Indices count from 0; odd keys are removed, key 2 detached.
    struct Walk { std::vector<ZTIntn> indices; ZLHashEntry *detached = nullptr; } walk;
    auto f = [](ZLHashEntry *he, ZTIntn i, void *arg) -> ZTIntn {
        auto *w = static_cast<Walk *>(arg);
        w->indices.push_back(i);
        uintptr_t k = reinterpret_cast<uintptr_t>(he->key);
        if (k == 2) {
            // A detached entry is unlinked but neither freed nor subtracted from entryCount, so
            // the callback has to keep its pointer for the test to release later.
            w->detached = he;
            return ZL_ENUM_DETACH;
        }
        return (k & 1) ? ZL_ENUM_REMOVE : ZL_ENUM_CONTINUE;
    };
    EXPECT_EQ(ZL_HashTableEnumerateEntries(ht, f, &walk), 100);
    for (ZTIntn i = 0; i < 100; i++)
        ASSERT_EQ(walk.indices[i], i);
    ASSERT_NE(walk.detached, nullptr);
    // The 50 odd keys are gone, leaving 49 chained entries and the detached one. 50 is not below
    // 128 / 4 = 32, so the array keeps its size.
    EXPECT_EQ(ht->entryCount, 50u);  // the detached entry is still counted
    EXPECT_EQ(Buckets(ht), 128u);
    EXPECT_EQ(ZL_HashTableLookup(ht, P(2)), nullptr);
    EXPECT_EQ(ZL_HashTableLookup(ht, P(3)), nullptr);
    EXPECT_EQ(ZL_HashTableLookup(ht, P(4)), P(4));
    EXPECT_EQ(alloc.entries.count(walk.detached), 1u);  // not freed: it is ours now
    // Brings the count back in line with the 49 entries still chained, so the next enumeration
    // starts from a consistent table.
    ht->entryCount--;

    // REMOVE for everything empties the table and frees every entry.
    auto all = [](ZLHashEntry *, ZTIntn, void *) -> ZTIntn { return ZL_ENUM_REMOVE; };
    EXPECT_EQ(ZL_HashTableDump(ht, all, stdout), 49);
    EXPECT_EQ(ht->entryCount, 0u);
    EXPECT_EQ(Buckets(ht), 16u);  // shrunk step by step as entries went
    EXPECT_EQ(alloc.entries.size(), 1u);

    ZL_HashTableDestroy(ht);
    TrackingAllocator::FreeEntry(&alloc, walk.detached, ZL_RELEASE_ENTRY);
    EXPECT_TRUE(alloc.entries.empty());
    EXPECT_TRUE(alloc.tables.empty());
}

TEST(HashTable, AllocationFailuresLeaveNothingBehind)
{
    // The record, then the bucket array.
    for (int succeed = 0; succeed < 2; succeed++) {
        TrackingAllocator alloc;
        // 0 makes the record's allocation fail and 1 the bucket array's. In the second case the
        // record must be given back, overwritten, before null is returned.
        alloc.tableAllocsBeforeFailure = succeed;
        EXPECT_EQ(ZL_NewHashTable(0, IntHash, ZL_CompareValues, nullptr, &kTracking, &alloc), nullptr);
        EXPECT_TRUE(alloc.tables.empty());
        EXPECT_FALSE(alloc.unfilledTableFreed);
    }

    TrackingAllocator alloc;
    ZLHashTable *ht = ZL_NewHashTable(0, IntHash, ZL_CompareValues, nullptr, &kTracking, &alloc);
    for (uintptr_t k = 1; k <= 14; k++)
        ZL_HashTableAdd(ht, P(k), P(k));

    // Growth fails: the table is exactly as it was.
    alloc.tableAllocsBeforeFailure = 0;
    // The same pointer after the failed add shows that the old array was not replaced.
    ZLHashEntry **chains = ht->chains;
    EXPECT_EQ(ZL_HashTableAdd(ht, P(15), P(15)), nullptr);
    EXPECT_EQ(ht->chains, chains);
    EXPECT_EQ(Buckets(ht), 16u);
    EXPECT_EQ(ht->entryCount, 14u);
    CheckStructure(ht);

    // Entry allocation fails after a successful growth.
    alloc.tableAllocsBeforeFailure = -1;
    alloc.failEntries = true;
    EXPECT_EQ(ZL_HashTableAdd(ht, P(15), P(15)), nullptr);
    EXPECT_EQ(ht->entryCount, 14u);
    for (uintptr_t k = 1; k <= 14; k++)
        EXPECT_EQ(ZL_HashTableLookup(ht, P(k)), P(k));
    EXPECT_EQ(ZL_HashTableLookup(ht, P(15)), nullptr);

    // A failed shrink keeps the larger array and the entries.
    alloc.failEntries = false;
    ZL_HashTableAdd(ht, P(15), P(15));
    ASSERT_EQ(Buckets(ht), 32u);
    alloc.tableAllocsBeforeFailure = 0;
    // Leaves only keys 1 and 2. Each removal that ends below 8 entries tries to shrink and fails,
    // yet still reports success.
    for (uintptr_t k = 15; k >= 3; k--)
        ASSERT_TRUE(ZL_HashTableRemove(ht, P(k)));
    EXPECT_EQ(Buckets(ht), 32u);
    EXPECT_EQ(ZL_HashTableLookup(ht, P(2)), P(2));
    alloc.tableAllocsBeforeFailure = -1;
    ASSERT_TRUE(ZL_HashTableRemove(ht, P(2)));
    EXPECT_EQ(Buckets(ht), 16u);

    ZL_HashTableDestroy(ht);
    EXPECT_TRUE(alloc.tables.empty());
    EXPECT_TRUE(alloc.entries.empty());
}

TEST(HashTable, StringHash)
{
    // The value for "ab" is 97 * 16 xor 98 = 1650: the first character moves up four bits before
    // the second is mixed in. The 0xff case gives 255 only if characters are read as unsigned.
    const struct { const char *s; ZLHashNumber h; } cases[] = {
        {"", 0}, {"a", 97}, {"ab", 1650}, {"\xff", 255},
        {"abcdefghi", 1159922062u}};  // nine characters: the rotation wraps around
    for (const auto &c : cases)
        EXPECT_EQ(ZL_HashString(c.s), c.h) << c.s;
    EXPECT_TRUE(ZL_CompareStrings("x", std::string("x").c_str()));
    EXPECT_FALSE(ZL_CompareStrings("x", "y"));
}

// Random sequences of every operation, checked against std::unordered_map,
// in phases that fill and drain the table so it grows and shrinks often.
TEST(HashTable, RandomOperationsMatchAModel)
{
    TrackingAllocator alloc;
    ZLHashTable *ht = ZL_NewHashTable(0, IntHash, ZL_CompareValues, ZL_CompareValues, &kTracking, &alloc);
    std::unordered_map<uintptr_t, uintptr_t> model;
    std::mt19937 rng(20240521);
    // Hashes that differ only in high bits, or collide outright, stress the
    // bucket choice and the chains as well as plain small integers.
    auto keyOf = [](unsigned r) -> uintptr_t {
        // Key shapes by r % 3: r = 0 gives 1, r = 1 gives 2 << 24, and r = 2 gives (3 << 32) | 7.
        // The last shape needs a 64-bit uintptr_t. Key 7, from r = 6, shares its hash.
        switch (r % 3) {
        case 0: return r + 1;
        case 1: return (uintptr_t)(r + 1) << 24;
        default: return ((uintptr_t)(r + 1) << 32) | 7;  // 32-bit hash 7 for all
        }
    };

    for (int phase = 0; phase < 8; phase++) {
        // pick splits the operations. In even phases 0-74 add, 75-89 remove, 90-98 look up and 99
        // enumerates; in odd phases adds take 0-24, removals 25-39 and lookups 40-98.
        int addPercent = (phase % 2 == 0) ? 75 : 25;
        // From phase 4 on, keys made from r = 60 and above can no longer be picked, so those still
        // present leave only through the enumeration.
        unsigned keyRange = phase < 4 ? 600 : 60;
        for (int op = 0; op < 2500; op++) {
            uintptr_t key = keyOf(rng() % keyRange);
            uintptr_t value = rng() % 4;  // small values repeat: equal-value adds
            int pick = rng() % 100;
            if (pick < addPercent) {
                ZLHashEntry *he;
                if (rng() % 2) {
                    he = ZL_HashTableAdd(ht, P(key), P(value));
                } else {
                    // An existing key has its value overwritten in place, without the value
                    // release that ZL_HashTableAdd does; a miss passes the returned link straight
                    // to the raw add. The comma makes he the entry in the first case.
                    ZLHashEntry **hep = ZL_HashTableRawLookup(ht, IntHash(P(key)), P(key));
                    he = *hep ? (*hep)->value = P(value), *hep
                              : ZL_HashTableRawAdd(ht, hep, IntHash(P(key)), P(key), P(value));
                }
                ASSERT_NE(he, nullptr);
                ASSERT_EQ(he->key, P(key));
                model[key] = value;
            } else if (pick < addPercent + 15) {
                ASSERT_EQ(ZL_HashTableRemove(ht, P(key)), model.erase(key) == 1);
            } else if (pick < 99) {
                auto it = model.find(key);
                // A stored value of 0 is null too and looks like a miss here; the count check
                // after each operation covers that difference.
                ASSERT_EQ(ZL_HashTableLookup(ht, P(key)), it == model.end() ? nullptr : P(it->second));
            } else {
                // Remove a random tenth through enumeration.
                auto f = [](ZLHashEntry *he, ZTIntn, void *arg) -> ZTIntn {
                    auto *m = static_cast<std::unordered_map<uintptr_t, uintptr_t> *>(arg);
                    uintptr_t k = reinterpret_cast<uintptr_t>(he->key);
                    if (k % 10 != 3)
                        return ZL_ENUM_CONTINUE;
                    m->erase(k);
                    return ZL_ENUM_REMOVE;
                };
                // Saved first because the callback erases from the model. The return value counts
                // entries visited, not removed, so it equals the old size.
                ZTIntn before = (ZTIntn)model.size();
                ASSERT_EQ(ZL_HashTableEnumerateEntries(ht, f, &model), before);
            }
            ASSERT_EQ(ht->entryCount, model.size());
            // The full walk takes time in proportion to the table, so it runs only for some
            // operations and at the end of each phase.
            if (op % 97 == 0) {
                ASSERT_NO_FATAL_FAILURE(CheckStructure(ht));
            }
        }
        ASSERT_NO_FATAL_FAILURE(CheckStructure(ht));
        for (const auto &[k, v] : model)
            ASSERT_EQ(ZL_HashTableLookup(ht, P(k)), P(v));
    }
    ZL_HashTableDestroy(ht);
    EXPECT_TRUE(alloc.tables.empty());
    EXPECT_TRUE(alloc.entries.empty());
    EXPECT_FALSE(alloc.unfilledTableFreed);
}

}  // namespace
