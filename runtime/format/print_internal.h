// Internal entry points of the formatter, for tests and the fuzzer: they run
// the same engine as the public calls but take their arguments from a
// ZTSafeArgs instead of a variable argument list, so that any format string
// can be tried without reading a bogus argument.
#ifndef ZOTA_FORMAT_PRINT_INTERNAL_H
#define ZOTA_FORMAT_PRINT_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include <zota.h>

// Hands out a valid value of whatever type the engine asks for. Integers
// and doubles come from small tables, picked by the bytes given at
// construction (cycling when they run out); strings are valid C strings or
// null; count pointers point at 8-byte slots inside the object, so a store
// of any size lands in owned memory.
class ZTSafeArgs {
public:
    ZTSafeArgs(const uint8_t *pick, size_t npick) : pick_(pick), npick_(npick) {}

    int nextInt() { return kInts[next() % kIntCount]; }
    long nextLong() { return static_cast<long>(kLongs[next() % kLongCount]); }
    long long nextLongLong() { return kLongs[next() % kLongCount]; }
    double nextDouble() { return kDoubles[next() % kDoubleCount]; }
    const char *nextString() { return kStrings[next() % kStringCount]; }
    void *nextPointer() { return reinterpret_cast<void *>(static_cast<uintptr_t>(nextLongLong())); }
    void *nextCount() { return &counts_[next() % kCountSlots]; }

    // How many arguments were handed out.
    size_t taken() const { return taken_; }

private:
    static constexpr int kIntCount = 8;
    static constexpr int kLongCount = 8;
    static constexpr int kDoubleCount = 6;
    static constexpr int kStringCount = 5;
    static constexpr int kCountSlots = 4;
    static constexpr int kInts[kIntCount] = {0, 1, -1, 42, 7, -123, 2147483647, -2147483647 - 1};
    static constexpr long long kLongs[kLongCount] = {0,  1, -1, 1234567890123LL, 0x7FFFFFFFFFFFFFFFLL,
                                                     -0x7FFFFFFFFFFFFFFFLL - 1, 0xFFFFFFFFLL, 255};
    static constexpr double kDoubles[kDoubleCount] = {0.0, -1.5, 3.14159, 1e300, -2.5e-300, 1e22};
    static constexpr const char *kStrings[kStringCount] = {
        "", "a", "hello world", nullptr,
        "a fairly long string that goes well past the twenty characters of a typical field"};

    unsigned next()
    {
        unsigned v = npick_ ? pick_[taken_ % npick_] : static_cast<unsigned>(taken_);
        taken_++;
        return v;
    }

    const uint8_t *pick_;
    size_t npick_;
    size_t taken_ = 0;
    alignas(8) long long counts_[kCountSlots] = {};
};

// ZT_vsnprintf, ZT_vsmprintf and ZT_vsxprintf with safe arguments.
ZTUint32 _ZT_SafeSnprintf(char *out, ZTUint32 outlen, const char *fmt, ZTSafeArgs &args);
char *_ZT_SafeSmprintf(const char *fmt, ZTSafeArgs &args);
ZTUint32 _ZT_SafeSxprintf(ZTFormatFunc f, void *arg, const char *fmt, ZTSafeArgs &args);

#endif  // ZOTA_FORMAT_PRINT_INTERNAL_H
