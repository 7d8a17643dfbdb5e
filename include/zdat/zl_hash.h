/* Hash tables.
 *
 * Separate chaining over a power-of-two bucket array. A bucket is chosen by
 * multiplying the key's 32-bit hash by the golden ratio (0x9E3779B9) and
 * keeping the top bits. The table doubles when it holds 7/8 as many entries
 * as buckets and halves when it falls below a quarter (never below 16
 * buckets). A successful lookup moves the entry to the front of its chain.
 *
 * A table is not locked: lookups reorder chains, so even readers must be
 * serialised by the caller. */
#ifndef ZOTA_ZL_HASH_H
#define ZOTA_ZL_HASH_H

#include <stdio.h>

#include "../zota/zt_types.h"

ZT_BEGIN_EXTERN_C

typedef ZTUint32 ZLHashNumber;
typedef struct ZLHashEntry ZLHashEntry;
typedef struct ZLHashTable ZLHashTable;

/* The key's 32-bit hash. */
typedef ZLHashNumber (*ZLHashFunc)(const void *key);
/* Non-zero when the two keys (or values) are equal. Keys are compared as
 * (key looked for, entry's key); values as (entry's value, new value). */
typedef ZTIntn (*ZLHashCompareFunc)(const void *v1, const void *v2);
/* Called for each entry by ZL_HashTableEnumerateEntries; index counts the
 * entries visited so far, from 0. Returns a set of ZL_ENUM_ flags. */
typedef ZTIntn (*ZLHashEnumFunc)(ZLHashEntry *he, ZTIntn index, void *arg);

/* Results of a ZLHashEnumFunc (bits). */
#define ZL_ENUM_CONTINUE 0 /* go on */
#define ZL_ENUM_STOP 1     /* visit no further entries */
#define ZL_ENUM_REMOVE 2   /* remove and free this entry */
#define ZL_ENUM_DETACH 4   /* unlink this entry; it is the caller's from now on */

/* Flags of ZLHashAllocator.freeEntry. */
#define ZL_RELEASE_VALUE 0 /* only the entry's value is being replaced or dropped */
#define ZL_RELEASE_ENTRY 1 /* the whole entry is being removed */

/* Where a table's memory comes from. pool is the allocator argument given to
 * ZL_NewHashTable. allocTable returns null on failure; so does allocEntry,
 * which returns memory for one ZLHashEntry (or a larger record starting with
 * one). */
typedef struct ZLHashAllocator {
    void *(*allocTable)(void *pool, ZTSize size);
    void (*freeTable)(void *pool, void *item);
    ZLHashEntry *(*allocEntry)(void *pool, const void *key);
    void (*freeEntry)(void *pool, ZLHashEntry *he, ZTUintn flag);
} ZLHashAllocator;

struct ZLHashEntry {
    ZLHashEntry *next; /* next entry in the same bucket */
    ZLHashNumber hash; /* the key's hash */
    const void *key;
    void *value;
};

struct ZLHashTable {
    ZLHashEntry **chains;             /* 2^(32 - shiftBits) chain heads */
    ZTUint32 entryCount;
    ZTUint32 shiftBits;               /* 32 - log2(number of buckets) */
    ZLHashFunc hashKey;
    ZLHashCompareFunc compareKeys;
    ZLHashCompareFunc compareValues;
    const ZLHashAllocator *allocator;
    void *allocatorArg;
};

/* A table sized for about expectedCount entries (at least 16 buckets). A
 * null allocator uses the runtime's heap. A null compareValues compares
 * values by address. Null, with ZT_OUT_OF_MEMORY_ERROR, on failure. */
ZL_EXTERN(ZLHashTable *) ZL_NewHashTable(ZTUint32 expectedCount, ZLHashFunc keyHash,
                                         ZLHashCompareFunc keyCompare,
                                         ZLHashCompareFunc valueCompare,
                                         const ZLHashAllocator *allocator, void *allocatorArg);

/* Frees every entry (ZL_RELEASE_ENTRY), the bucket array and the table. */
ZL_EXTERN(void) ZL_HashTableDestroy(ZLHashTable *ht);

/* Stores value under key. An existing entry keeps its key; when its value
 * differs (by compareValues) the old value is released (ZL_RELEASE_VALUE,
 * only when it is not null) and replaced. Returns the entry, or null with
 * ZT_OUT_OF_MEMORY_ERROR when memory runs out (the table is then
 * unchanged). */
ZL_EXTERN(ZLHashEntry *) ZL_HashTableAdd(ZLHashTable *ht, const void *key, void *value);

/* Removes and frees the entry of key; ZT_TRUE when there was one. */
ZL_EXTERN(ZTBool) ZL_HashTableRemove(ZLHashTable *ht, const void *key);

/* The value stored under key, or null (which a stored null value looks
 * like too). Moves the entry to the front of its chain. */
ZL_EXTERN(void *) ZL_HashTableLookup(ZLHashTable *ht, const void *key);

/* Looks key (with its hash) up once for a later raw add or remove. Returns
 * the address of the link that points to the matching entry, which has been
 * moved to the front of its chain, or of the chain's final null link. Valid
 * until the table next changes. */
ZL_EXTERN(ZLHashEntry **) ZL_HashTableRawLookup(ZLHashTable *ht, ZLHashNumber keyHash,
                                                const void *key);

/* Adds a new entry at a link from ZL_HashTableRawLookup; the key must not be
 * in the table yet. May grow the table. Null when memory runs out. */
ZL_EXTERN(ZLHashEntry *) ZL_HashTableRawAdd(ZLHashTable *ht, ZLHashEntry **hep,
                                            ZLHashNumber keyHash, const void *key,
                                            void *value);

/* Unlinks he, which *hep points to, frees it (ZL_RELEASE_ENTRY) and may
 * shrink the table. */
ZL_EXTERN(void) ZL_HashTableRawRemove(ZLHashTable *ht, ZLHashEntry **hep, ZLHashEntry *he);

/* Calls f for each entry, bucket by bucket and each chain from its head, and
 * acts on the ZL_ENUM_ flags it returns. Entries to remove are freed after
 * the walk. A detached entry is unlinked but neither freed nor uncounted: it
 * is the caller's from then on, and a caller that detaches entries subtracts
 * them from ht->entryCount itself once the walk is over. Returns the number
 * of entries visited. f must not change the table other than through its
 * result. */
ZL_EXTERN(ZTIntn) ZL_HashTableEnumerateEntries(ZLHashTable *ht, ZLHashEnumFunc f, void *arg);

/* ZL_HashTableEnumerateEntries with fp as the argument; all output is
 * dump's. */
ZL_EXTERN(ZTIntn) ZL_HashTableDump(ZLHashTable *ht, ZLHashEnumFunc dump, FILE *fp);

/* h = rotate-left(h, 4) ^ c over the string's bytes, from 0. */
ZL_EXTERN(ZLHashNumber) ZL_HashString(const void *key);
/* Non-zero when the two strings are equal by strcmp. */
ZL_EXTERN(ZTIntn) ZL_CompareStrings(const void *v1, const void *v2);
/* Non-zero when the two pointers are equal. */
ZL_EXTERN(ZTIntn) ZL_CompareValues(const void *v1, const void *v2);

ZT_END_EXTERN_C

#endif /* ZOTA_ZL_HASH_H */
