// Hash tables: separate chaining over a power-of-two bucket array with
// Fibonacci hashing, growth at 7/8 load, shrinking below 1/4, and
// move-to-front on every successful lookup.
#include <stdint.h>
#include <string.h>

#include <zdat.h>


namespace {

constexpr ZTUint32 kMinBucketsLog2 = 4;  // 16 buckets: the least a table has
constexpr ZTSize kMinBuckets = ZTSize(1) << kMinBucketsLog2;
constexpr ZTUint32 kGoldenRatio = 0x9E3779B9u;  // 2^32 divided by the golden ratio
// Written over a bucket array or table record before it is freed, so that a
// use after free reads an unmistakable pattern.
constexpr unsigned char kFreedByte = 0xDB;

// The top (32 - shiftBits) bits of hash * golden ratio: well spread even
// for keys whose hashes differ only in their high or low bits.
inline ZTUint32 BucketIndex(const ZLHashTable *ht, ZLHashNumber hash)
{
    return static_cast<ZTUint32>(hash * kGoldenRatio) >> ht->shiftBits;
}

inline ZTSize BucketCount(ZTUint32 shiftBits) { return ZTSize(1) << (32 - shiftBits); }

inline bool Crowded(ZTSize buckets, ZTSize entries) { return entries >= buckets - buckets / 8; }
inline bool Sparse(ZTSize buckets, ZTSize entries)
{
    return buckets > kMinBuckets && entries < buckets / 4;
}

void *DefaultAllocTable(void *, ZTSize size)
{
    return size > UINT32_MAX ? nullptr : ZT_Malloc(static_cast<ZTUint32>(size));
}

void DefaultFreeTable(void *, void *item) { ZT_Free(item); }

ZLHashEntry *DefaultAllocEntry(void *, const void *)
{
    return static_cast<ZLHashEntry *>(ZT_Malloc(sizeof(ZLHashEntry)));
}

void DefaultFreeEntry(void *, ZLHashEntry *he, ZTUintn flag)
{
    if (flag == ZL_RELEASE_ENTRY)
        ZT_Free(he);
}

constexpr ZLHashAllocator kDefaultAllocator = {DefaultAllocTable, DefaultFreeTable,
                                               DefaultAllocEntry, DefaultFreeEntry};

// The allocator is passed apart from the table because mem may be the
// table record itself.
void FreeTableMemory(const ZLHashAllocator *allocator, void *arg, void *mem, ZTSize size)
{
    memset(mem, kFreedByte, size);
    allocator->freeTable(arg, mem);
}

// Moves every entry into a new array of 2^(32 - newShift) buckets, keeping
// the relative order of entries that share a chain. On allocation failure
// the table is left exactly as it was.
bool Rehash(ZLHashTable *ht, ZTUint32 newShift)
{
    ZTSize oldCount = BucketCount(ht->shiftBits);
    ZTSize newCount = BucketCount(newShift);
    auto **chains = static_cast<ZLHashEntry **>(
        ht->allocator->allocTable(ht->allocatorArg, newCount * sizeof(ZLHashEntry *)));
    if (!chains)
        return false;
    memset(chains, 0, newCount * sizeof(ZLHashEntry *));

    ZLHashEntry **old = ht->chains;
    ht->shiftBits = newShift;
    for (ZTSize i = 0; i < oldCount; i++) {
        ZLHashEntry *next;
        for (ZLHashEntry *he = old[i]; he; he = next) {
            next = he->next;
            ZLHashEntry **hep = &chains[BucketIndex(ht, he->hash)];
            while (*hep)
                hep = &(*hep)->next;
            he->next = nullptr;
            *hep = he;
        }
    }
    ht->chains = chains;
    FreeTableMemory(ht->allocator, ht->allocatorArg, old, oldCount * sizeof(ZLHashEntry *));
    return true;
}

// Tables keyed by address (compareKeys is ZL_CompareValues) compare inline
// instead of calling through the pointer.
inline bool SameKey(const ZLHashTable *ht, const void *key, const void *entryKey)
{
    if (ht->compareKeys == ZL_CompareValues)
        return key == entryKey;
    return ht->compareKeys(key, entryKey) != 0;
}

// The raw lookup, inlined into every lookup of this file rather than called
// through the exported symbol.
inline ZLHashEntry **FindEntry(ZLHashTable *ht, ZLHashNumber keyHash, const void *key)
{
    ZLHashEntry **head = &ht->chains[BucketIndex(ht, keyHash)];
    ZLHashEntry **hep = head;
    ZLHashEntry *he;
    while ((he = *hep) != nullptr) {
        if (he->hash == keyHash && SameKey(ht, key, he->key)) {
            if (hep != head) {
                *hep = he->next;
                he->next = *head;
                *head = he;
            }
            return head;
        }
        hep = &he->next;
    }
    return hep;
}

}  // namespace

ZLHashTable *ZL_NewHashTable(ZTUint32 expectedCount, ZLHashFunc keyHash,
                             ZLHashCompareFunc keyCompare, ZLHashCompareFunc valueCompare,
                             const ZLHashAllocator *allocator, void *allocatorArg)
{
    ZT_ASSERT(keyHash && keyCompare);
    if (!allocator)
        allocator = &kDefaultAllocator;
    ZTUint32 log2 = expectedCount <= kMinBuckets
                        ? kMinBucketsLog2
                        : static_cast<ZTUint32>(ZT_CeilingLog2(expectedCount));

    auto *ht = static_cast<ZLHashTable *>(allocator->allocTable(allocatorArg, sizeof(ZLHashTable)));
    if (!ht) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    memset(ht, 0, sizeof(*ht));
    ht->shiftBits = 32 - log2;
    ht->allocator = allocator;
    ht->allocatorArg = allocatorArg;

    ZTSize bytes = BucketCount(ht->shiftBits) * sizeof(ZLHashEntry *);
    ht->chains = static_cast<ZLHashEntry **>(allocator->allocTable(allocatorArg, bytes));
    if (!ht->chains) {
        FreeTableMemory(allocator, allocatorArg, ht, sizeof(*ht));
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    memset(ht->chains, 0, bytes);
    ht->hashKey = keyHash;
    ht->compareKeys = keyCompare;
    ht->compareValues = valueCompare ? valueCompare : ZL_CompareValues;
    return ht;
}

void ZL_HashTableDestroy(ZLHashTable *ht)
{
    if (!ht)
        return;
    const ZLHashAllocator *allocator = ht->allocator;
    void *arg = ht->allocatorArg;
    ZTSize count = BucketCount(ht->shiftBits);
    for (ZTSize i = 0; i < count; i++) {
        ZLHashEntry *next;
        for (ZLHashEntry *he = ht->chains[i]; he; he = next) {
            next = he->next;
            allocator->freeEntry(arg, he, ZL_RELEASE_ENTRY);
        }
    }
    FreeTableMemory(allocator, arg, ht->chains, count * sizeof(ZLHashEntry *));
    FreeTableMemory(allocator, arg, ht, sizeof(*ht));
}

ZLHashEntry **ZL_HashTableRawLookup(ZLHashTable *ht, ZLHashNumber keyHash, const void *key)
{
    return FindEntry(ht, keyHash, key);
}

ZLHashEntry *ZL_HashTableRawAdd(ZLHashTable *ht, ZLHashEntry **hep, ZLHashNumber keyHash,
                                const void *key, void *value)
{
    // A table of 2^32 buckets (shiftBits 0) cannot double again; its chains
    // simply grow longer.
    if (ht->shiftBits > 0 && Crowded(BucketCount(ht->shiftBits), ht->entryCount)) {
        if (!Rehash(ht, ht->shiftBits - 1)) {
            ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
            return nullptr;
        }
        hep = FindEntry(ht, keyHash, key);
    }
    ZLHashEntry *he = ht->allocator->allocEntry(ht->allocatorArg, key);
    if (!he) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    he->hash = keyHash;
    he->key = key;
    he->value = value;
    he->next = *hep;
    *hep = he;
    ht->entryCount++;
    return he;
}

ZLHashEntry *ZL_HashTableAdd(ZLHashTable *ht, const void *key, void *value)
{
    ZLHashNumber keyHash = ht->hashKey(key);
    ZLHashEntry **hep = FindEntry(ht, keyHash, key);
    ZLHashEntry *he = *hep;
    if (!he)
        return ZL_HashTableRawAdd(ht, hep, keyHash, key, value);
    if (ht->compareValues(he->value, value))
        return he;
    if (he->value)
        ht->allocator->freeEntry(ht->allocatorArg, he, ZL_RELEASE_VALUE);
    he->value = value;
    return he;
}

void ZL_HashTableRawRemove(ZLHashTable *ht, ZLHashEntry **hep, ZLHashEntry *he)
{
    *hep = he->next;
    ht->allocator->freeEntry(ht->allocatorArg, he, ZL_RELEASE_ENTRY);
    ht->entryCount--;
    // A failed shrink keeps the larger array, which still works.
    if (Sparse(BucketCount(ht->shiftBits), ht->entryCount))
        Rehash(ht, ht->shiftBits + 1);
}

ZTBool ZL_HashTableRemove(ZLHashTable *ht, const void *key)
{
    ZLHashEntry **hep = FindEntry(ht, ht->hashKey(key), key);
    ZLHashEntry *he = *hep;
    if (!he)
        return ZT_FALSE;
    ZL_HashTableRawRemove(ht, hep, he);
    return ZT_TRUE;
}

void *ZL_HashTableLookup(ZLHashTable *ht, const void *key)
{
    ZLHashEntry *he = *FindEntry(ht, ht->hashKey(key), key);
    return he ? he->value : nullptr;
}

ZTIntn ZL_HashTableEnumerateEntries(ZLHashTable *ht, ZLHashEnumFunc f, void *arg)
{
    ZTIntn visited = 0;
    ZLHashEntry *doomed = nullptr;  // entries to remove, newest first
    ZTSize count = BucketCount(ht->shiftBits);
    for (ZTSize i = 0; i < count; i++) {
        ZLHashEntry **hep = &ht->chains[i];
        ZLHashEntry *he;
        while ((he = *hep) != nullptr) {
            ZTIntn rv = f(he, visited, arg);
            visited++;
            if (rv & (ZL_ENUM_REMOVE | ZL_ENUM_DETACH)) {
                *hep = he->next;
                if (rv & ZL_ENUM_REMOVE) {
                    he->next = doomed;
                    doomed = he;
                }
            } else {
                hep = &he->next;
            }
            if (rv & ZL_ENUM_STOP)
                goto done;
        }
    }
done:
    // Removing may shrink the table, so it waits until the walk is over.
    while (doomed)
        ZL_HashTableRawRemove(ht, &doomed, doomed);
    return visited;
}

ZTIntn ZL_HashTableDump(ZLHashTable *ht, ZLHashEnumFunc dump, FILE *fp)
{
    return ZL_HashTableEnumerateEntries(ht, dump, fp);
}

ZLHashNumber ZL_HashString(const void *key)
{
    ZLHashNumber h = 0;
    for (const auto *s = static_cast<const unsigned char *>(key); *s; s++)
        h = ((h << 4) | (h >> 28)) ^ *s;
    return h;
}

ZTIntn ZL_CompareStrings(const void *v1, const void *v2)
{
    return strcmp(static_cast<const char *>(v1), static_cast<const char *>(v2)) == 0;
}

ZTIntn ZL_CompareValues(const void *v1, const void *v2) { return v1 == v2; }

