// Helpers shared by the data-structure library's sources.
#ifndef ZOTA_DATA_ZL_INTERNAL_H
#define ZOTA_DATA_ZL_INTERNAL_H

#include <zota.h>

// The smallest k with 2^k >= n (0 for n <= 1).
inline ZTUint32 ZL_CeilLog2(ZTUint64 n)
{
    return n <= 1 ? 0 : 64 - static_cast<ZTUint32>(__builtin_clzll(n - 1));
}

// Bytes written over memory before it goes back to the heap, so that a use
// after free reads an unmistakable pattern.
constexpr unsigned char ZL_ARENA_FREED_BYTE = 0xDA;
constexpr unsigned char ZL_HASH_FREED_BYTE = 0xDB;

#endif  // ZOTA_DATA_ZL_INTERNAL_H
