// Null-tolerant string functions.
//
// Where a C library function has exactly the meaning wanted (length, copy,
// forward byte and substring search) it does the work, since it is usually
// vectorised; comparisons, reverse and case-insensitive searches are done
// here because their results are defined byte by byte (unsigned differences,
// ASCII-only upper-case folding) and must not depend on the locale.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <zutl.h>

#include <algorithm>
#include <array>

namespace {

// The bound that means none: the whole string.
constexpr size_t kWhole = SIZE_MAX;

// Folds a to z to A to Z; every other ASCII byte maps to itself. Bytes from
// 128 up are not in the table and fold to themselves.
constexpr std::array<unsigned char, 128> kUpper = [] {
    std::array<unsigned char, 128> t{};
    for (unsigned i = 0; i < t.size(); i++)
        t[i] = static_cast<unsigned char>(i >= 'a' && i <= 'z' ? i - 'a' + 'A' : i);
    return t;
}();

inline unsigned fold(unsigned char c) { return c < kUpper.size() ? kUpper[c] : c; }

inline char *mut(const char *p) { return const_cast<char *>(p); }

// The order of two pointers of which at least one is null: a null string
// sorts before every string. (Subtracting the pointers, as a 32-bit result,
// could give the wrong sign for 64-bit addresses.)
inline ZTIntn nullOrder(const char *a, const char *b) { return a ? 1 : (b ? -1 : 0); }

// The index of the first byte, among the first max, at which a and b differ
// or both end; max when there is none. The strings are measured a window at
// a time (windows double as they go, so an early difference costs little),
// the bytes known to lie before both terminators are compared in one
// memcmp, a differing window is searched eight bytes at a time, and nothing
// behind a terminator is read.
size_t mismatch(const char *a, const char *b, size_t max)
{
    size_t off = 0;
    for (size_t window = 32; off < max; window = std::min<size_t>(window * 2, 1 << 16)) {
        const size_t w = std::min(window, max - off);
        const size_t valid = std::min(strnlen(a + off, w), strnlen(b + off, w));
        size_t i = 0;
        if (memcmp(a + off, b + off, valid) == 0)
            i = valid;  // the common case, at the C library's speed
        for (; i + 8 <= valid; i += 8) {
            uint64_t x, y;
            memcpy(&x, a + off + i, 8);
            memcpy(&y, b + off + i, 8);
            if (x != y)
                break;
        }
        for (; i < valid; i++)
            if (a[off + i] != b[off + i])
                return off + i;
        // A terminator of one of them (or both) ends the comparison here.
        if (valid < w)
            return off + valid;
        off += w;
    }
    return max;
}

// Compares at most max bytes, stopping at the first difference or at a's
// terminator; Fold compares upper-case forms.
template <bool Fold>
ZTIntn compare(const char *a, const char *b, size_t max)
{
    if (!a || !b)
        return nullOrder(a, b);
    const auto *ua = reinterpret_cast<const unsigned char *>(a);
    const auto *ub = reinterpret_cast<const unsigned char *>(b);
    if (!Fold) {
        const size_t i = mismatch(a, b, max);
        return i == max ? 0 : static_cast<ZTIntn>(ua[i]) - static_cast<ZTIntn>(ub[i]);
    }
    for (size_t i = 0; i < max; i++) {
        const unsigned ca = fold(ua[i]), cb = fold(ub[i]);
        if (ca != cb)
            return static_cast<ZTIntn>(ca) - static_cast<ZTIntn>(cb);
        if (ca == 0)
            break;
    }
    return 0;
}

// The set of bytes of a terminated list, for the pbrk family.
class ByteSet {
public:
    explicit ByteSet(const char *list)
    {
        for (const auto *p = reinterpret_cast<const unsigned char *>(list); *p; p++)
            bits_[*p >> 6] |= 1ull << (*p & 63);
    }
    bool has(char c) const
    {
        auto u = static_cast<unsigned char>(c);
        return (bits_[u >> 6] >> (u & 63)) & 1;
    }

private:
    unsigned long long bits_[4] = {};
};

inline size_t boundedLength(const char *s, size_t max)
{
    return max == kWhole ? strlen(s) : strnlen(s, max);
}

inline bool emptyOrNull(const char *s) { return !s || !*s; }

// The first (or, with Last, the last) byte among the first max bytes of s
// that occurs in list.
template <bool Last>
char *findAnyOf(const char *s, const char *list, size_t max)
{
    if (!s || !list)
        return nullptr;
    if (!Last && max == kWhole)
        return mut(strpbrk(s, list));
    const ByteSet set(list);
    const size_t len = boundedLength(s, max);
    for (size_t i = 0; i < len; i++) {
        const size_t p = Last ? len - 1 - i : i;
        if (set.has(s[p]))
            return mut(s + p);
    }
    return nullptr;
}

// The first (or, with Last, the last) occurrence of little that lies wholly
// within the first max bytes of big, compared exactly or on folded bytes.
template <bool Last, bool Fold>
char *findSubstring(const char *big, const char *little, size_t max)
{
    if (emptyOrNull(big) || emptyOrNull(little))
        return nullptr;
    if (!Last && !Fold && max == kWhole)
        return mut(strstr(big, little));
    const size_t len = boundedLength(big, max), n = strlen(little);
    if (n > len)
        return nullptr;
    if (!Last && !Fold)
        return mut(static_cast<const char *>(memmem(big, len, little, n)));
    const unsigned first = fold(static_cast<unsigned char>(*little));
    auto matchesAt = [&](size_t p) {
        if (Fold)
            return fold(static_cast<unsigned char>(big[p])) == first &&
                   compare<true>(big + p, little, n) == 0;
        return big[p] == *little && memcmp(big + p, little, n) == 0;
    };
    const size_t positions = len - n + 1;
    for (size_t i = 0; i < positions; i++) {
        const size_t p = Last ? positions - 1 - i : i;
        if (matchesAt(p))
            return mut(big + p);
    }
    return nullptr;
}

// The first (or, with Last, the last) byte equal to c among the first max
// bytes of s; the terminator counts only when it lies within them.
template <bool Last>
char *findByte(const char *s, char c, ZTUint32 max)
{
    if (!s)
        return nullptr;
    const size_t len = boundedLength(s, max);
    if (c == '\0')
        return len < max ? mut(s + len) : nullptr;
    const void *p = Last ? memrchr(s, c, len) : memchr(s, c, len);
    return mut(static_cast<const char *>(p));
}

// A terminated copy of the first len bytes of s from the C library's heap.
char *heapCopy(const char *s, size_t len)
{
    auto *copy = static_cast<char *>(malloc(len + 1));
    if (!copy)
        return nullptr;
    if (len)
        memcpy(copy, s, len);
    copy[len] = '\0';
    return copy;
}

}  // namespace

// ---- Length, copy, duplicate, concatenate --------------------------------

ZTUint32 ZL_strlen(const char *s) { return s ? static_cast<ZTUint32>(strlen(s)) : 0; }

ZTUint32 ZL_strnlen(const char *s, ZTUint32 max)
{
    return s ? static_cast<ZTUint32>(boundedLength(s, max)) : 0;
}

char *ZL_strcpy(char *dest, const char *src)
{
    if (!dest || !src)
        return nullptr;
    return strcpy(dest, src);
}

char *ZL_strncpy(char *dest, const char *src, ZTUint32 max)
{
    if (!dest || !src)
        return nullptr;
    size_t len = boundedLength(src, max);
    // The terminator goes with the copy only when it lies within max bytes;
    // nothing beyond it is written (no zero padding).
    memcpy(dest, src, len < max ? len + 1 : len);
    return dest;
}

char *ZL_strncpyz(char *dest, const char *src, ZTUint32 max)
{
    if (!dest || !src || max == 0)
        return nullptr;
    size_t len = boundedLength(src, max - 1);
    memcpy(dest, src, len);
    dest[len] = '\0';
    return dest;
}

char *ZL_strdup(const char *s) { return heapCopy(s, s ? strlen(s) : 0); }

char *ZL_strndup(const char *s, ZTUint32 max) { return heapCopy(s, s ? boundedLength(s, max) : 0); }

void ZL_strfree(char *s) { free(s); }

char *ZL_strcat(char *dest, const char *src)
{
    if (!dest)
        return nullptr;
    if (src)
        strcpy(dest + strlen(dest), src);
    return dest;
}

char *ZL_strncat(char *dest, const char *src, ZTUint32 max)
{
    if (!dest)
        return nullptr;
    if (src && max)
        ZL_strncpy(dest + strlen(dest), src, max);
    return dest;
}

char *ZL_strcatn(char *dest, ZTUint32 max, const char *src)
{
    if (!dest)
        return nullptr;
    if (!src)
        return dest;
    // dest is full when its first max bytes hold no terminator; it is not
    // read beyond them.
    size_t used = boundedLength(dest, max);
    if (used < max)
        ZL_strncpyz(dest + used, src, max - static_cast<ZTUint32>(used));
    return dest;
}

// ---- Comparison -----------------------------------------------------------

ZTIntn ZL_strcmp(const char *a, const char *b) { return compare<false>(a, b, kWhole); }

ZTIntn ZL_strncmp(const char *a, const char *b, ZTUint32 max)
{
    return compare<false>(a, b, max);
}

ZTIntn ZL_strcasecmp(const char *a, const char *b) { return compare<true>(a, b, kWhole); }

ZTIntn ZL_strncasecmp(const char *a, const char *b, ZTUint32 max)
{
    return compare<true>(a, b, max);
}

// ---- Character search -----------------------------------------------------

char *ZL_strchr(const char *s, char c) { return s ? mut(strchr(s, c)) : nullptr; }

char *ZL_strrchr(const char *s, char c) { return s ? mut(strrchr(s, c)) : nullptr; }

char *ZL_strnchr(const char *s, char c, ZTUint32 max) { return findByte<false>(s, c, max); }

char *ZL_strnrchr(const char *s, char c, ZTUint32 max) { return findByte<true>(s, c, max); }

char *ZL_strpbrk(const char *s, const char *list) { return findAnyOf<false>(s, list, kWhole); }

char *ZL_strprbrk(const char *s, const char *list) { return findAnyOf<true>(s, list, kWhole); }

char *ZL_strnpbrk(const char *s, const char *list, ZTUint32 max)
{
    return findAnyOf<false>(s, list, max);
}

char *ZL_strnprbrk(const char *s, const char *list, ZTUint32 max)
{
    return findAnyOf<true>(s, list, max);
}

// ---- Substring search -----------------------------------------------------

char *ZL_strstr(const char *big, const char *little)
{
    return findSubstring<false, false>(big, little, kWhole);
}

char *ZL_strrstr(const char *big, const char *little)
{
    return findSubstring<true, false>(big, little, kWhole);
}

char *ZL_strnstr(const char *big, const char *little, ZTUint32 max)
{
    return findSubstring<false, false>(big, little, max);
}

char *ZL_strnrstr(const char *big, const char *little, ZTUint32 max)
{
    return findSubstring<true, false>(big, little, max);
}

char *ZL_strcasestr(const char *big, const char *little)
{
    return findSubstring<false, true>(big, little, kWhole);
}

char *ZL_strcaserstr(const char *big, const char *little)
{
    return findSubstring<true, true>(big, little, kWhole);
}

char *ZL_strncasestr(const char *big, const char *little, ZTUint32 max)
{
    return findSubstring<false, true>(big, little, max);
}

char *ZL_strncaserstr(const char *big, const char *little, ZTUint32 max)
{
    return findSubstring<true, true>(big, little, max);
}
