// The runtime's printf family: one conversion engine that walks a format and
// its arguments, and the sinks that receive what it produces (a bounded
// buffer, a growing heap string, an appended heap string, a callback and a
// descriptor).
//
// The engine converts everything itself. Floating-point text is what the C
// library's printf writes for the same specification, of any length:
// std::to_chars with a precision produces exactly that (correctly rounded,
// ties to even), and %f, %e and %g with short precisions take exact integer
// paths of their own. Conversions are laid out straight into the sink's
// memory where it has room, which is what keeps short formats fast. Formats
// may number their arguments (%2$s) so that message texts can order them per
// language; then every specification must be numbered, and the arguments are
// read into a table, in position order, before anything is written.
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <charconv>

#include "core/runtime.h"
#include "format/digits.h"
#include "format/print_internal.h"
#include "platform/sysinfo.h"

// The few steps every conversion takes, inlined into the engine's loop.
#define ZT_HOT_INLINE inline __attribute__((always_inline))

namespace {

// ---------------------------------------------------------------------------
// Specifications
// ---------------------------------------------------------------------------

enum Flag : unsigned {
    kFlagLeft = 0x1,   // '-'
    kFlagPlus = 0x2,   // '+'
    kFlagSpace = 0x4,  // ' '
    kFlagZero = 0x8,   // '0'
};

// z, j and t name types as wide as a long here, so they read and store as l.
enum class Size : unsigned char { None, HH, H, L, LL };
static_assert(sizeof(size_t) == sizeof(long) && sizeof(ptrdiff_t) == sizeof(long) &&
              sizeof(intmax_t) == sizeof(long));

// Widths, precisions and argument numbers saturate here, so that no digit
// string can overflow; nothing this wide fits any sink anyway.
constexpr int kMaxField = 0x7FFFFFFF;

// Longest text a growing string may reach (its size is kept in 32 bits).
constexpr ZTUint64 kMaxGrowingSize = 0x7FFFFFFF;

// Numbered formats with up to this many specifications keep their argument
// table on the stack.
constexpr int kStackTableEntries = 20;

struct Spec {
    bool numbered;    // "N$" after the '%'
    int argNum;       // N, when numbered
    unsigned flags;   // Flag bits, after '+' cancelled ' ' and '-' cancelled '0'
    bool widthStar;
    bool precStar;
    int width;        // 0 when none (or '*', resolved by the engine)
    int prec;         // -1 when none
    Size size;
    char conv;        // the conversion character; NUL when the format ended
};

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline int readNumber(const char *&p)
{
    constexpr int kTenth = kMaxField / 10;
    int v = 0;
    while (isDigit(*p)) {
        const int d = *p++ - '0';
        if (v < kTenth || (v == kTenth && d <= kMaxField % 10))
            v = v * 10 + d;
        else
            v = kMaxField;
    }
    return v;
}

// A conversion character straight after the '%': no number, flag, width,
// precision or size to parse, the most common specification by far.
inline bool isBareConversion(char c)
{
    switch (c) {
    case 'd': case 'i': case 'u': case 'x': case 'X': case 'o': case 'c': case 's': case 'p':
    case 'e': case 'E': case 'f': case 'g': case 'n':
        return true;
    default:
        return false;
    }
}

// The conversions for which C defines the sizes hh, z, j and t. Before any
// other character those letters keep their old meaning ("%zs" prints "%zs"
// and "%hhs" prints "%hs"), so that no text printed before they were sizes
// changes.
inline bool takesIntegerSize(char c)
{
    switch (c) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'n':
        return true;
    default:
        return false;
    }
}

// The flag bit of characters ' ' to '0', or 0.
constexpr unsigned char kFlagOf['0' - ' ' + 1] = {
    kFlagSpace, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kFlagPlus, 0, kFlagLeft, 0, 0, kFlagZero,
};

// Parses one specification; p points just past its '%' (which is not
// followed by another '%'). Returns the position after the conversion
// character, or the terminating NUL. Never reads past the NUL.
ZT_HOT_INLINE const char *parseSpec(const char *p, Spec &s)
{
    s.numbered = false;
    s.argNum = 0;
    s.flags = 0;
    s.widthStar = false;
    s.precStar = false;
    s.width = 0;
    s.prec = -1;
    s.size = Size::None;
    if (isBareConversion(*p)) {
        s.conv = *p;
        return p + 1;
    }

    // Leading digits are an argument number when a '$' follows, else (when
    // they do not start with the '0' flag) the width.
    bool haveWidth = false;
    if (isDigit(*p)) {
        const char *q = p;
        const int num = readNumber(q);
        if (*q == '$') {
            s.numbered = true;
            s.argNum = num;
            p = q + 1;
        } else if (*p != '0') {
            s.width = num;
            haveWidth = true;
            p = q;
        }
    }

    if (!haveWidth) {
        unsigned flags = 0;
        for (;;) {
            const unsigned index = static_cast<unsigned char>(*p) - ' ';
            if (index >= sizeof(kFlagOf) || !kFlagOf[index])
                break;
            flags |= kFlagOf[index];
            p++;
        }
        if (flags & kFlagPlus)
            flags &= ~kFlagSpace;
        if (flags & kFlagLeft)
            flags &= ~kFlagZero;
        s.flags = flags;

        if (*p == '*') {
            s.widthStar = true;
            p++;
        } else {
            s.width = readNumber(p);
        }
    }

    if (*p == '.') {
        p++;
        if (*p == '*') {
            s.precStar = true;
            p++;
        } else {
            s.prec = readNumber(p);
        }
    }

    switch (*p) {
    case 'h':
        p++;
        s.size = Size::H;
        if (*p == 'h' && takesIntegerSize(p[1])) {
            s.size = Size::HH;
            p++;
        }
        break;
    case 'L':
        s.size = Size::LL;
        p++;
        break;
    case 'l':
        p++;
        s.size = Size::L;
        if (*p == 'l') {
            s.size = Size::LL;
            p++;
        }
        break;
    case 'z':
    case 'j':
    case 't':
        // Elsewhere the letter is a conversion of its own, as it always was.
        if (takesIntegerSize(p[1])) {
            s.size = Size::L;
            p++;
        }
        break;
    default:
        break;
    }

    s.conv = *p;
    return *p ? p + 1 : p;
}

// ---------------------------------------------------------------------------
// Argument sources
// ---------------------------------------------------------------------------

// Arguments from the caller's variable argument list, which the caller
// starts and ends. On this port `l` reads a long and pointers are read
// whole.
class VaArgs {
public:
    explicit VaArgs(va_list *ap) : ap_(ap) {}
    VaArgs(const VaArgs &) = delete;
    VaArgs &operator=(const VaArgs &) = delete;

    int nextInt() { return va_arg(*ap_, int); }
    long nextLong() { return va_arg(*ap_, long); }
    long long nextLongLong() { return va_arg(*ap_, long long); }
    double nextDouble() { return va_arg(*ap_, double); }
    const char *nextString() { return va_arg(*ap_, const char *); }
    void *nextPointer() { return va_arg(*ap_, void *); }
    void *nextCount() { return va_arg(*ap_, void *); }

private:
    va_list *ap_;
};

// What a numbered position holds, decided by the first specification that
// names it. Count pointers keep the store size: a later specification may
// only store through the pointer with the same size.
enum class Kind : unsigned char {
    Unknown,
    Int,        // no size, h or hh
    Long,       // l, z, j, t
    LongLong,   // ll, L
    Pointer,    // p
    String,     // s
    Double,     // e, f, g
    CountHH,    // n
    CountH,
    CountInt,
    CountL,
    CountLL,
};

struct Entry {
    Kind kind;
    ZTUint64 bits;  // integers sign-extended, pointers, a double's bits
};

Kind countKind(Size size)
{
    switch (size) {
    case Size::HH:
        return Kind::CountHH;
    case Size::H:
        return Kind::CountH;
    case Size::L:
        return Kind::CountL;
    case Size::LL:
        return Kind::CountLL;
    default:
        return Kind::CountInt;
    }
}

Kind integerKind(Size size)
{
    switch (size) {
    case Size::L:
        return Kind::Long;
    case Size::LL:
        return Kind::LongLong;
    default:
        return Kind::Int;
    }
}

// The kind a first specification gives its position; Unknown for a
// conversion that takes no argument or is not known.
Kind kindOf(const Spec &s)
{
    switch (s.conv) {
    case 'd': case 'i': case 'o': case 'u': case 'x': case 'X': case 'c':
        return integerKind(s.size);
    case 'e': case 'f': case 'g':
        return Kind::Double;
    case 'n':
        return countKind(s.size);
    case 'p':
        return Kind::Pointer;
    case 's':
        return Kind::String;
    default:
        return Kind::Unknown;
    }
}

// Whether a later specification may use a position of kind k. Integers and
// doubles may be reread as anything numeric; only a string or a count
// pointer must really be one, since the engine dereferences it.
bool compatible(Kind k, const Spec &s)
{
    if (s.conv == 's')
        return k == Kind::String;
    if (s.conv == 'n')
        return k == countKind(s.size);
    return true;
}

// The localization-debug switch: -1 until the first call reads the
// environment. Concurrent first calls at worst read it twice.
std::atomic<int> localizationDebug{-1};

bool debugOn()
{
    int v = localizationDebug.load(std::memory_order_relaxed);
    if (v < 0) {
        const char *ev = _ZT_MD_GET_ENV("WORVEL_LOCALIZATION_DEBUG");
        v = (ev && ev[0] == '1') ? 1 : 0;
        localizationDebug.store(v, std::memory_order_relaxed);
    }
    return v != 0;
}

// Whether the format has a '$', without which no specification is
// numbered. Short formats are looked through here, without a call.
ZT_HOT_INLINE bool hasDollar(const char *fmt)
{
    const char *p = fmt;
    for (int i = 0; i < 8 && *p; i++, p++) {
        if (*p == '$')
            return true;
    }
    return *p && strchr(p, '$');
}

// The numbered-argument table of one call.
class ArgTable {
public:
    ArgTable() = default;
    ~ArgTable()
    {
        if (entries_ != stack_)
            ZT_Free(entries_);
    }
    ArgTable(const ArgTable &) = delete;
    ArgTable &operator=(const ArgTable &) = delete;

    bool numbered() const { return count_ > 0; }
    const Entry &at(int num) const { return entries_[num - 1]; }

    // Checks the numbering of a format that has a '$' and, for a numbered
    // format, reads every argument into the table. Returns false (having
    // written nothing) on a format error.
    template <class Args>
    bool load(const char *fmt, Args &args, bool debug);

private:
    template <class Args>
    void place(Args &args);

    Entry stack_[kStackTableEntries];
    Entry *entries_ = stack_;
    int count_ = 0;
};

template <class Args>
bool ArgTable::load(const char *fmt, Args &args, bool debug)
{
    // First pass: all or none numbered; count the numbered ones.
    int n = 0;
    int unnumbered = 0;
    for (const char *p = fmt; *p;) {
        if (*p++ != '%')
            continue;
        if (*p == '%') {
            p++;
            continue;
        }
        Spec s;
        p = parseSpec(p, s);
        if (s.numbered ? unnumbered > 0 : n > 0) {
            if (debug)
                printf("either no *OR* all arguments are numbered \"%s\"\n", fmt);
            return false;
        }
        if (s.numbered)
            n++;
        else
            unnumbered++;
    }
    if (n == 0)
        return true;

    if (n > kStackTableEntries) {
        const ZTUint64 bytes = static_cast<ZTUint64>(sizeof(Entry)) * static_cast<ZTUint64>(n);
        entries_ = bytes <= 0xFFFFFFFFu ? static_cast<Entry *>(ZT_Malloc(static_cast<ZTUint32>(bytes))) : nullptr;
        if (!entries_) {
            entries_ = stack_;
            if (debug)
                printf("ZT_MALLOC() error for \"%s\"\n", fmt);
            return false;
        }
    }
    for (int i = 0; i < n; i++)
        entries_[i].kind = Kind::Unknown;

    // Second pass: each position's kind, from the first specification that
    // names it. Every specification is checked for '*' and for a use that
    // would dereference a value of another kind.
    for (const char *p = fmt; *p;) {
        if (*p++ != '%')
            continue;
        if (*p == '%') {
            p++;
            continue;
        }
        Spec s;
        p = parseSpec(p, s);
        if (s.argNum < 1 || s.argNum > n) {
            if (debug)
                printf("invalid argument number (valid range [1, %d]), \"%s\"\n", n, fmt);
            return false;
        }
        if (s.widthStar) {
            if (debug)
                printf("* width specifier not support for numbered arguments \"%s\"\n", fmt);
            return false;
        }
        if (s.precStar) {
            if (debug)
                printf("* precision specifier not support for numbered arguments \"%s\"\n", fmt);
            return false;
        }
        Entry &e = entries_[s.argNum - 1];
        if (e.kind != Kind::Unknown) {
            if (!compatible(e.kind, s)) {
                if (debug)
                    printf("numbered argument %d used with conflicting types \"%s\"\n", s.argNum, fmt);
                return false;
            }
            continue;
        }
        e.kind = kindOf(s);
        if (e.kind == Kind::Unknown) {
            if (debug)
                printf("unknown type \"%s\"\n", fmt);
            return false;
        }
    }
    count_ = n;
    place(args);
    return true;
}

// Reads the arguments in position order; a position no specification names
// takes no argument, so it shifts the later ones down.
template <class Args>
void ArgTable::place(Args &args)
{
    for (int i = 0; i < count_; i++) {
        Entry &e = entries_[i];
        switch (e.kind) {
        case Kind::Unknown:
            break;
        case Kind::Int:
            e.bits = static_cast<ZTUint64>(static_cast<ZTInt64>(args.nextInt()));
            break;
        case Kind::Long:
            e.bits = static_cast<ZTUint64>(static_cast<ZTInt64>(args.nextLong()));
            break;
        case Kind::LongLong:
            e.bits = static_cast<ZTUint64>(args.nextLongLong());
            break;
        case Kind::Double: {
            double d = args.nextDouble();
            memcpy(&e.bits, &d, sizeof(d));
            break;
        }
        case Kind::String:
            e.bits = reinterpret_cast<ZTUword>(args.nextString());
            break;
        case Kind::Pointer:
            e.bits = reinterpret_cast<ZTUword>(args.nextPointer());
            break;
        case Kind::CountHH:
        case Kind::CountH:
        case Kind::CountInt:
        case Kind::CountL:
        case Kind::CountLL:
            e.bits = reinterpret_cast<ZTUword>(args.nextCount());
            break;
        }
    }
}

// Fetches a specification's argument from the table (numbered formats) or
// the argument source.
template <class Args>
class Fetch {
public:
    Fetch(Args &args, const ArgTable &table) : args_(args), table_(table) {}

    bool numbered() const { return table_.numbered(); }
    int nextInt() { return args_.nextInt(); }

    // A signed integer of the specification's size; h and no size read a
    // whole int, hh a signed char.
    ZTInt64 signedValue(const Spec &s)
    {
        if (numbered()) {
            ZTUint64 b = table_.at(s.argNum).bits;
            switch (s.size) {
            case Size::L:
                return static_cast<long>(b);
            case Size::LL:
                return static_cast<ZTInt64>(b);
            case Size::HH:
                return static_cast<signed char>(b);
            default:
                return static_cast<int>(b);
            }
        }
        switch (s.size) {
        case Size::L:
            return args_.nextLong();
        case Size::LL:
            return args_.nextLongLong();
        case Size::HH:
            return static_cast<signed char>(args_.nextInt());
        default:
            return args_.nextInt();
        }
    }

    // An unsigned integer of the specification's size; h keeps the low 16
    // bits and hh the low 8.
    ZTUint64 unsignedValue(const Spec &s)
    {
        ZTInt64 v = signedValue(s);
        switch (s.size) {
        case Size::HH:
            return static_cast<unsigned char>(v);
        case Size::H:
            return static_cast<ZTUint16>(v);
        case Size::None:
            return static_cast<ZTUint32>(v);
        case Size::L:
            return static_cast<unsigned long>(v);
        default:
            return static_cast<ZTUint64>(v);
        }
    }

    double doubleValue(const Spec &s)
    {
        if (numbered()) {
            double d;
            ZTUint64 b = table_.at(s.argNum).bits;
            memcpy(&d, &b, sizeof(d));
            return d;
        }
        return args_.nextDouble();
    }

    const char *stringValue(const Spec &s)
    {
        if (numbered())
            return reinterpret_cast<const char *>(static_cast<ZTUword>(table_.at(s.argNum).bits));
        return args_.nextString();
    }

    void *pointerValue(const Spec &s)
    {
        if (numbered())
            return reinterpret_cast<void *>(static_cast<ZTUword>(table_.at(s.argNum).bits));
        return args_.nextPointer();
    }

    void *countValue(const Spec &s)
    {
        if (numbered())
            return reinterpret_cast<void *>(static_cast<ZTUword>(table_.at(s.argNum).bits));
        return args_.nextCount();
    }

private:
    Args &args_;
    const ArgTable &table_;
};

// The next '%' or the end of the format.
inline const char *textEnd(const char *p)
{
    while (*p && *p != '%')
        p++;
    return p;
}

// Copies n bytes; the short copies that make up most output (digits, a
// word of format text) without a call.
inline void copyBytes(char *to, const char *from, size_t n)
{
    if (n > 16) {
        memcpy(to, from, n);
    } else if (n >= 8) {
        uint64_t head, tail;
        memcpy(&head, from, 8);
        memcpy(&tail, from + n - 8, 8);
        memcpy(to, &head, 8);
        memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        memcpy(&head, from, 4);
        memcpy(&tail, from + n - 4, 4);
        memcpy(to, &head, 4);
        memcpy(to + n - 4, &tail, 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// Sets n bytes to c; short runs without a call.
inline void fillBytes(char *to, char c, size_t n)
{
    if (n > 16) {
        memset(to, c, n);
        return;
    }
    const uint64_t pattern = 0x0101010101010101ULL * static_cast<unsigned char>(c);
    if (n >= 8) {
        memcpy(to, &pattern, 8);
        memcpy(to + n - 8, &pattern, 8);
    } else if (n >= 4) {
        memcpy(to, &pattern, 4);
        memcpy(to + n - 4, &pattern, 4);
    } else if (n > 0) {
        to[0] = c;
        to[n / 2] = c;
        to[n - 1] = c;
    }
}

// ---------------------------------------------------------------------------
// Sinks. Each offers put (bytes), put1 (one byte), pad (a byte repeated),
// text (format text up to the next '%', past which it moves the format) and
// position (what %n stores); a negative result stops the engine. direct(n)
// hands out room for n bytes to write in place (conversions are laid out
// there without an intermediate copy), or null when the sink has no such
// room; failed() tells whether that was because memory ran out.
// ---------------------------------------------------------------------------

// A caller's fixed buffer: what does not fit is dropped.
class BoundedSink {
public:
    BoundedSink(char *buf, ZTUint32 len) : base_(buf), cur_(buf), end_(buf + len) {}

    int put(const char *s, size_t n)
    {
        size_t room = static_cast<size_t>(end_ - cur_);
        if (n > room)
            n = room;
        copyBytes(cur_, s, n);
        cur_ += n;
        return 0;
    }
    int put1(char c)
    {
        if (cur_ < end_)
            *cur_++ = c;
        return 0;
    }
    int pad(char c, size_t n)
    {
        size_t room = static_cast<size_t>(end_ - cur_);
        if (n > room)
            n = room;
        fillBytes(cur_, c, n);
        cur_ += n;
        return 0;
    }
    // Copies format text up to the next '%' or the end in the same pass
    // that looks for them.
    int text(const char *&fmt)
    {
        const char *s = fmt;
        char *cur = cur_;
        for (char c; (c = *s) != '%' && c; s++) {
            if (cur != end_)
                *cur++ = c;
        }
        cur_ = cur;
        fmt = s;
        return 0;
    }
    ZTUint64 position() const { return static_cast<ZTUint64>(cur_ - base_); }
    char *direct(size_t n)
    {
        if (static_cast<size_t>(end_ - cur_) < n)
            return nullptr;
        char *at = cur_;
        cur_ += n;
        return at;
    }
    bool failed() const { return false; }

private:
    char *base_;
    char *cur_;
    char *end_;
};

// A heap string that grows as needed; also the append sink, started on the
// caller's string. On failure the old buffer stays in place for the caller
// to free.
class GrowingSink {
public:
    GrowingSink() = default;
    GrowingSink(char *str, ZTUint32 len) : base_(str), used_(len), max_(len) {}

    int put(const char *s, size_t n)
    {
        if (!reserve(n))
            return -1;
        copyBytes(base_ + used_, s, n);
        used_ += static_cast<ZTUint32>(n);
        return 0;
    }
    int put1(char c) { return put(&c, 1); }
    int pad(char c, size_t n)
    {
        if (!reserve(n))
            return -1;
        fillBytes(base_ + used_, c, n);
        used_ += static_cast<ZTUint32>(n);
        return 0;
    }
    int text(const char *&fmt)
    {
        const char *run = fmt;
        fmt = textEnd(fmt);
        return fmt > run ? put(run, static_cast<size_t>(fmt - run)) : 0;
    }
    ZTUint64 position() const { return used_; }
    char *direct(size_t n)
    {
        if (!reserve(n))
            return nullptr;
        char *at = base_ + used_;
        used_ += static_cast<ZTUint32>(n);
        return at;
    }
    bool failed() const { return outOfMemory_; }
    char *buffer() const { return base_; }
    bool outOfMemory() const { return outOfMemory_; }

private:
    // Grows by at least 32 bytes, and by half the buffer when that is more,
    // so that long strings are built in amortised linear time.
    bool reserve(size_t n)
    {
        ZTUint64 need = static_cast<ZTUint64>(used_) + n;
        if (need < max_)
            return true;
        ZTUint64 grown = static_cast<ZTUint64>(max_) + (n > 32 ? n : 32);
        ZTUint64 geometric = static_cast<ZTUint64>(max_) + max_ / 2;
        if (grown < geometric)
            grown = geometric;
        if (grown > kMaxGrowingSize) {
            if (need >= kMaxGrowingSize) {
                outOfMemory_ = true;
                return false;
            }
            grown = kMaxGrowingSize;
        }
        void *p = base_ ? ZT_Realloc(base_, static_cast<ZTUint32>(grown))
                        : ZT_Malloc(static_cast<ZTUint32>(grown));
        if (!p) {
            outOfMemory_ = true;
            return false;
        }
        base_ = static_cast<char *>(p);
        max_ = static_cast<ZTUint32>(grown);
        return true;
    }

    char *base_ = nullptr;
    ZTUint32 used_ = 0;
    ZTUint32 max_ = 0;
    bool outOfMemory_ = false;
};

// A caller's function. Format text and padding reach it a byte per call,
// converted digits and strings in one call each, and the NUL last.
class CallbackSink {
public:
    CallbackSink(ZTFormatFunc f, void *arg) : func_(f), arg_(arg) {}

    int put(const char *s, size_t n)
    {
        int r = func_(arg_, s, static_cast<ZTUint32>(n));
        if (r < 0)
            return r;
        total_ += static_cast<ZTUint32>(n);
        return 0;
    }
    int put1(char c) { return put(&c, 1); }
    int pad(char c, size_t n)
    {
        for (; n > 0; n--) {
            int r = put(&c, 1);
            if (r < 0)
                return r;
        }
        return 0;
    }
    int text(const char *&fmt)
    {
        for (; *fmt && *fmt != '%'; fmt++) {
            int r = put(fmt, 1);
            if (r < 0)
                return r;
        }
        return 0;
    }
    // No buffer position here: %n stores the bytes handed over so far.
    ZTUint64 position() const { return total_; }
    // Pieces reach the function as they always did: no room in place.
    char *direct(size_t) { return nullptr; }
    bool failed() const { return false; }
    ZTUint32 total() const { return total_; }

private:
    ZTFormatFunc func_;
    void *arg_;
    ZTUint32 total_ = 0;
};

// ---------------------------------------------------------------------------
// Conversions
// ---------------------------------------------------------------------------

// Writes v's digits backwards ending at end; returns the first digit.
ZT_HOT_INLINE char *decimalDigits(ZTUint64 v, char *end) { return zt_digits::WriteDecimal(v, end); }

char *radixDigits(ZTUint64 v, char *end, unsigned shift, const char *digits)
{
    const unsigned mask = (1u << shift) - 1;
    char *p = end;
    do {
        *--p = digits[v & mask];
        v >>= shift;
    } while (v);
    return p;
}

using zt_digits::kPow10;

// How many digits v has in base 10 (shift 0) or 2^shift; 1 for zero.
inline size_t digitCount(ZTUint64 v, unsigned shift)
{
    const unsigned bits = 64 - static_cast<unsigned>(__builtin_clzll(v | 1));
    if (shift)
        return (bits + shift - 1) / shift;
    const unsigned guess = (bits * 1233) >> 12;  // bits * log10(2), at most one short
    return guess + ((v | 1) >= kPow10[guess] ? 1 : 0);
}

// Each byte value as two hexadecimal digits, in lower and in upper case.
struct HexPairs {
    char lower[512];
    char upper[512];
};

constexpr HexPairs makeHexPairs()
{
    HexPairs t{};
    for (int i = 0; i < 256; i++) {
        t.lower[2 * i] = "0123456789abcdef"[i >> 4];
        t.lower[2 * i + 1] = "0123456789abcdef"[i & 15];
        t.upper[2 * i] = "0123456789ABCDEF"[i >> 4];
        t.upper[2 * i + 1] = "0123456789ABCDEF"[i & 15];
    }
    return t;
}

constexpr HexPairs kHexPairs = makeHexPairs();

// Hexadecimal digits, a byte at a time.
inline char *hexDigits(ZTUint64 v, char *end, const char *pairs)
{
    char *p = end;
    while (v > 0xFF) {
        p -= 2;
        memcpy(p, pairs + 2 * (v & 0xFF), 2);
        v >>= 8;
    }
    if (v > 0xF) {
        p -= 2;
        memcpy(p, pairs + 2 * v, 2);
    } else {
        *--p = pairs[2 * v + 1];
    }
    return p;
}

// Writes v's digits for the conversion backwards ending at end; returns the
// first.
inline char *writeDigits(ZTUint64 v, char *end, char conv)
{
    switch (conv) {
    case 'o':
        return radixDigits(v, end, 3, "01234567");
    case 'x':
    case 'p':
        return hexDigits(v, end, kHexPairs.lower);
    case 'X':
        return hexDigits(v, end, kHexPairs.upper);
    default:
        return decimalDigits(v, end);
    }
}

// Conversions up to this long are laid out in place when the sink has room.
constexpr ZTUint64 kDirectMax = 4096;

template <class Sink>
ZT_HOT_INLINE int emitInteger(Sink &out, const Spec &s, int width, int prec, ZTUint64 mag, bool isSigned,
                              bool negative)
{
    // An explicit zero precision prints nothing for zero, not even padding.
    if (prec == 0 && mag == 0)
        return 0;

    const unsigned shift = s.conv == 'o' ? 3 : (s.conv == 'x' || s.conv == 'X' || s.conv == 'p') ? 4 : 0;
    const ZTUint64 len = digitCount(mag, shift);
    char sign = 0;
    if (isSigned) {
        if (negative)
            sign = '-';
        else if (s.flags & kFlagPlus)
            sign = '+';
        else if (s.flags & kFlagSpace)
            sign = ' ';
    }
    const ZTUint64 w = static_cast<ZTUint64>(width);
    ZTUint64 zeros = prec > 0 && static_cast<ZTUint64>(prec) > len ? prec - len : 0;
    ZTUint64 used = (sign ? 1 : 0) + zeros + len;
    if ((s.flags & kFlagZero) && prec < 0 && w > used) {
        zeros += w - used;
        used = w;
    }
    const ZTUint64 spaces = w > used ? w - used : 0;
    const bool left = (s.flags & kFlagLeft) != 0;

    char *at = used + spaces <= kDirectMax ? out.direct(used + spaces) : nullptr;
    if (at) {
        if (spaces && !left) {
            fillBytes(at, ' ', spaces);
            at += spaces;
        }
        if (sign)
            *at++ = sign;
        fillBytes(at, '0', zeros);
        at += zeros + len;
        writeDigits(mag, at, s.conv);
        if (spaces && left)
            fillBytes(at, ' ', spaces);
        return 0;
    }
    if (out.failed())
        return -1;

    char buf[24];
    char *digits = writeDigits(mag, buf + sizeof(buf), s.conv);
    int r;
    if (spaces && !left && (r = out.pad(' ', spaces)) < 0)
        return r;
    if (sign && (r = out.put1(sign)) < 0)
        return r;
    if (zeros && (r = out.pad('0', zeros)) < 0)
        return r;
    if ((r = out.put(digits, len)) < 0)
        return r;
    if (spaces && left && (r = out.pad(' ', spaces)) < 0)
        return r;
    return 0;
}

// strnlen(s, limit), with short strings measured here without a call.
ZT_HOT_INLINE size_t textLength(const char *s, size_t limit)
{
    const size_t inlined = limit < 16 ? limit : 16;
    for (size_t i = 0; i < inlined; i++) {
        if (!s[i])
            return i;
    }
    if (inlined == limit)
        return limit;
    return inlined + (limit == SIZE_MAX ? strlen(s + inlined) : strnlen(s + inlined, limit - inlined));
}

template <class Sink>
ZT_HOT_INLINE int emitString(Sink &out, const Spec &s, int width, int prec, const char *str)
{
    if (prec == 0)
        return 0;
    if (!str)
        str = "(null)";
    // With a precision the text need not be terminated beyond it.
    const size_t len = textLength(str, prec > 0 ? static_cast<size_t>(prec) : SIZE_MAX);
    const size_t w = static_cast<size_t>(width);
    const size_t fill = w > len ? w - len : 0;
    const char padChar = (s.flags & kFlagZero) ? '0' : ' ';
    char *at = len + fill <= kDirectMax ? out.direct(len + fill) : nullptr;
    if (at) {
        if (!(s.flags & kFlagLeft)) {
            fillBytes(at, padChar, fill);
            at += fill;
        }
        copyBytes(at, str, len);
        if (s.flags & kFlagLeft)
            fillBytes(at + len, ' ', fill);
        return 0;
    }
    if (out.failed())
        return -1;
    int r;
    if (fill && !(s.flags & kFlagLeft) && (r = out.pad(padChar, fill)) < 0)
        return r;
    if ((r = out.put(str, len)) < 0)
        return r;
    if (fill && (s.flags & kFlagLeft) && (r = out.pad(' ', fill)) < 0)
        return r;
    return 0;
}

template <class Sink>
int emitChar(Sink &out, const Spec &s, int width, char c)
{
    int r;
    const size_t fill = width > 1 ? static_cast<size_t>(width) - 1 : 0;
    if (fill && !(s.flags & kFlagLeft) && (r = out.pad(' ', fill)) < 0)
        return r;
    if ((r = out.put1(c)) < 0)
        return r;
    if (fill && (s.flags & kFlagLeft) && (r = out.pad(' ', fill)) < 0)
        return r;
    return 0;
}

// ---------------------------------------------------------------------------
// Floating-point text: what the C library's printf writes for e, E, f and g
// with the flags - + space 0, a width and a precision (no '#').
// ---------------------------------------------------------------------------

// No double has a non-zero digit beyond the 1074th place after the point, nor
// more than 767 significant digits; a precision past those only adds zeros,
// which are written without converting.
constexpr int kMaxPlaces = 1074;
constexpr int kMaxSignificant = 800;

// Room for the longest converted text (309 integer digits, the point and
// kMaxPlaces places), with kFloatLead bytes on either side for the sign and
// padding, so that nearly every conversion reaches the sink in one piece.
constexpr int kFloatText = 309 + 1 + kMaxPlaces + 8;
constexpr int kFloatLead = 320;

// mag * 10^places rounded to an integer, ties to even, computed exactly in
// 128-bit integers; false when places is outside 0..19 or the result
// reaches 2^64.
bool scaledUnits(double mag, int places, uint64_t *units)
{
    using U128 = unsigned __int128;
    if (places < 0 || places > 19)
        return false;
    uint64_t bits;
    memcpy(&bits, &mag, sizeof bits);
    const int biased = static_cast<int>(bits >> 52);
    uint64_t m = bits & ((uint64_t{1} << 52) - 1);
    int e = -1074;
    if (biased != 0) {
        m |= uint64_t{1} << 52;
        e = biased - 1075;
    }
    // mag = m * 2^e
    U128 scaled;
    if (e >= 0) {
        if (e > 11)
            return false;
        scaled = static_cast<U128>(m << e) * kPow10[places];
    } else {
        const U128 exact = static_cast<U128>(m) * kPow10[places];  // below 2^117
        const int shift = -e;
        if (shift > 117) {
            scaled = 0;  // less than half a unit
        } else {
            scaled = exact >> shift;
            const U128 rest = exact - (scaled << shift);
            const U128 half = U128{1} << (shift - 1);
            if (rest > half || (rest == half && (scaled & 1)))
                scaled++;
        }
    }
    if (scaled >> 64)
        return false;
    *units = static_cast<uint64_t>(scaled);
    return true;
}

// The digits of v, zero-padded on the left to at least minDigits, ending at
// end; returns the first.
inline char *paddedDigits(uint64_t v, int minDigits, char *end)
{
    char *first = decimalDigits(v, end);
    while (end - first < minDigits)
        *--first = '0';
    return first;
}

inline char *appendText(char *to, const char *from, long n)
{
    for (long i = 0; i < n; i++)
        *to++ = from[i];
    return to;
}

// An exponent of the e style: the letter, a sign and at least two digits.
inline char *appendExponent(char *to, char letter, int x)
{
    *to++ = letter;
    *to++ = x < 0 ? '-' : '+';
    unsigned ax = static_cast<unsigned>(x < 0 ? -x : x);
    if (ax >= 100) {
        *to++ = static_cast<char>('0' + ax / 100);
        ax %= 100;
    }
    *to++ = static_cast<char>('0' + ax / 10);
    *to++ = static_cast<char>('0' + ax % 10);
    return to;
}

// mag (finite, positive) rounded to p + 1 significant digits: *units holds
// them (10^p <= *units < 10^(p+1)) and *x the decimal exponent of the first.
// False when that is outside the exact integer range (p <= 17 and a
// moderate exponent).
bool significantUnits(double mag, int p, uint64_t *units, int *x)
{
    uint64_t bits;
    memcpy(&bits, &mag, sizeof bits);
    const int biased = static_cast<int>(bits >> 52);
    if (p > 17 || biased == 0)
        return false;
    // floor(log10(2^(biased - 1023))): the exponent, or one short of it.
    int exp10 = zt_digits::FloorLog10Pow2(biased - 1023);
    if (!scaledUnits(mag, p - exp10, units))
        return false;
    if (*units >= kPow10[p + 1]) {
        exp10++;
        if (!scaledUnits(mag, p - exp10, units))
            return false;
    }
    if (*units == kPow10[p + 1]) {
        // Rounding carried into a new digit: 9.99 to 10.0.
        *units = kPow10[p];
        exp10++;
    }
    *x = exp10;
    return true;
}

// %f with up to 19 places; returns the length, or 0 when out of range.
int fixedSmall(double mag, int places, char *out)
{
    uint64_t units;
    if (!scaledUnits(mag, places, &units))
        return 0;
    char digits[24];
    char *end = digits + sizeof digits;
    const char *first = paddedDigits(units, places + 1, end);
    const long intLength = (end - first) - places;
    char *o = appendText(out, first, intLength);
    if (places > 0) {
        *o++ = '.';
        o = appendText(o, first + intLength, places);
    }
    return static_cast<int>(o - out);
}

// %e and %E with up to 17 places; returns the length, or 0 when out of range.
int scientificSmall(double mag, int places, char letter, char *out)
{
    uint64_t units = 0;
    int x = 0;
    if (mag != 0 && !significantUnits(mag, places, &units, &x))
        return 0;
    char digits[24];
    const char *first = paddedDigits(units, places + 1, digits + sizeof digits);
    char *o = out;
    *o++ = first[0];
    if (places > 0) {
        *o++ = '.';
        o = appendText(o, first + 1, places);
    }
    o = appendExponent(o, letter, x);
    return static_cast<int>(o - out);
}

// %g with up to 17 significant digits (digits >= 1): the f style when the
// exponent x of the rounded value has digits > x >= -4, else the e style,
// either without trailing zeros. Returns the length, or 0 when out of range.
int generalSmall(double mag, int digits, char *out)
{
    if (mag == 0) {
        out[0] = '0';
        return 1;
    }
    uint64_t units;
    int x;
    if (!significantUnits(mag, digits - 1, &units, &x))
        return 0;
    int n = digits;
    while (n > 1 && units % 10 == 0) {
        units /= 10;
        n--;
    }
    char text[24];
    const char *d = paddedDigits(units, n, text + sizeof text);
    char *o = out;
    if (x < digits && x >= -4) {
        if (x >= n - 1) {
            o = appendText(o, d, n);
            for (int i = n - 1; i < x; i++)
                *o++ = '0';
        } else if (x >= 0) {
            o = appendText(o, d, x + 1);
            *o++ = '.';
            o = appendText(o, d + x + 1, n - x - 1);
        } else {
            *o++ = '0';
            *o++ = '.';
            for (int i = -1; i > x; i--)
                *o++ = '0';
            o = appendText(o, d, n);
        }
    } else {
        *o++ = d[0];
        if (n > 1) {
            *o++ = '.';
            o = appendText(o, d + 1, n - 1);
        }
        o = appendExponent(o, 'e', x);
    }
    return static_cast<int>(o - out);
}

// Writes the text of mag (finite, not negative) for conversion e, E, f or g
// with precision prec (not negative) at out, which has kFloatText bytes.
// Returns its length; *zeros receives the count of further '0's that belong
// at offset *zerosAt, for precisions past a double's last digit. Short
// precisions take the exact integer paths above; the rest, and values out of
// their range, go to std::to_chars.
int floatBody(double mag, char conv, int prec, char *out, int *zerosAt, ZTUint64 *zeros)
{
    char *const end = out + kFloatText;
    int length;
    *zeros = 0;
    switch (conv) {
    case 'f': {
        if (prec <= 19 && (length = fixedSmall(mag, prec, out)) > 0)
            break;
        const int places = prec < kMaxPlaces ? prec : kMaxPlaces;
        *zeros = static_cast<ZTUint64>(prec - places);
        length = static_cast<int>(std::to_chars(out, end, mag, std::chars_format::fixed, places).ptr - out);
        break;
    }
    case 'g': {
        // Trailing zeros are dropped, so digits past a double's last one
        // change nothing; a precision of 0 means 1.
        const int digits = prec < 1 ? 1 : prec < kMaxSignificant ? prec : kMaxSignificant;
        if ((length = generalSmall(mag, digits, out)) > 0)
            break;
        length = static_cast<int>(std::to_chars(out, end, mag, std::chars_format::general, digits).ptr - out);
        break;
    }
    default: {
        const char letter = conv == 'E' ? 'E' : 'e';
        if (prec <= 17 && (length = scientificSmall(mag, prec, letter, out)) > 0) {
            *zerosAt = length;
            return length;
        }
        const int places = prec < kMaxSignificant ? prec : kMaxSignificant;
        *zeros = static_cast<ZTUint64>(prec - places);
        length = static_cast<int>(
            std::to_chars(out, end, mag, std::chars_format::scientific, places).ptr - out);
        char *exponent = static_cast<char *>(memchr(out, 'e', static_cast<size_t>(length)));
        *exponent = letter;
        *zerosAt = static_cast<int>(exponent - out);
        return length;
    }
    }
    *zerosAt = length;
    return length;
}

template <class Sink>
int emitDouble(Sink &out, const Spec &s, int width, int prec, double v)
{
    char text[kFloatLead + kFloatText + kFloatLead];
    char *const body = text + kFloatLead;
    const double mag = fabs(v);
    const char sign = signbit(v) ? '-' : (s.flags & kFlagPlus) ? '+' : (s.flags & kFlagSpace) ? ' ' : 0;
    const bool left = (s.flags & kFlagLeft) != 0;
    bool zeroPad = (s.flags & kFlagZero) != 0;
    int length;
    int zerosAt;
    ZTUint64 zeros = 0;
    if (isfinite(mag)) {
        length = floatBody(mag, s.conv, prec < 0 ? 6 : prec, body, &zerosAt, &zeros);
    } else {
        // Infinities and NaNs are padded with spaces whatever the flags.
        zeroPad = false;
        const bool upper = s.conv == 'E';
        memcpy(body, isinf(mag) ? (upper ? "INF" : "inf") : (upper ? "NAN" : "nan"), 3);
        length = zerosAt = 3;
    }
    const ZTUint64 used = (sign ? 1 : 0) + static_cast<ZTUint64>(length) + zeros;
    const ZTUint64 w = static_cast<ZTUint64>(width);
    const ZTUint64 fill = w > used ? w - used : 0;

    if (zeros == 0 && fill < kFloatLead) {
        char *first = body;
        char *last = body + length;
        if (left) {
            fillBytes(last, ' ', fill);
            last += fill;
        } else if (zeroPad) {
            first -= fill;
            fillBytes(first, '0', fill);
        }
        if (sign)
            *--first = sign;
        if (!left && !zeroPad) {
            first -= fill;
            fillBytes(first, ' ', fill);
        }
        return out.put(first, static_cast<size_t>(last - first));
    }

    int r;
    if (fill && !left && !zeroPad && (r = out.pad(' ', fill)) < 0)
        return r;
    if (sign && (r = out.put1(sign)) < 0)
        return r;
    if (fill && zeroPad && (r = out.pad('0', fill)) < 0)
        return r;
    if ((r = out.put(body, static_cast<size_t>(zerosAt))) < 0)
        return r;
    if (zeros && (r = out.pad('0', zeros)) < 0)
        return r;
    if (zerosAt < length && (r = out.put(body + zerosAt, static_cast<size_t>(length - zerosAt))) < 0)
        return r;
    if (fill && left && (r = out.pad(' ', fill)) < 0)
        return r;
    return 0;
}

template <class Sink, class Args>
int storeCount(Sink &out, const Spec &s, Fetch<Args> &fetch)
{
    void *where = fetch.countValue(s);
    if (!where)
        return 0;
    const ZTUint64 pos = out.position();
    switch (s.size) {
    case Size::HH:
        *static_cast<signed char *>(where) = static_cast<signed char>(pos);
        break;
    case Size::H:
        *static_cast<short *>(where) = static_cast<short>(pos);
        break;
    case Size::L:
        *static_cast<long *>(where) = static_cast<long>(pos);
        break;
    case Size::LL:
        *static_cast<long long *>(where) = static_cast<long long>(pos);
        break;
    default:
        *static_cast<int *>(where) = static_cast<int>(pos);
        break;
    }
    return 0;
}

// Converts one specification (already parsed).
template <class Sink, class Args>
ZT_HOT_INLINE int convert(Sink &out, const Spec &s, Fetch<Args> &fetch)
{
    int width = s.width;
    int prec = s.prec;
    // '*' only occurs unnumbered (numbered formats reject it).
    if (s.widthStar) {
        int w = fetch.nextInt();
        width = w < 0 ? 0 : w;
    }
    if (s.precStar) {
        int pr = fetch.nextInt();
        prec = pr < 0 ? -1 : pr;
    }

    switch (s.conv) {
    case 'd':
    case 'i': {
        ZTInt64 v = fetch.signedValue(s);
        bool neg = v < 0;
        ZTUint64 mag = static_cast<ZTUint64>(v);
        if (neg)
            mag = 0 - mag;
        return emitInteger(out, s, width, prec, mag, true, neg);
    }
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        return emitInteger(out, s, width, prec, fetch.unsignedValue(s), false, false);
    case 'p':
        return emitInteger(out, s, width, prec, reinterpret_cast<ZTUword>(fetch.pointerValue(s)), false,
                           false);
    case 'c':
        return emitChar(out, s, width, static_cast<char>(fetch.signedValue(s)));
    case 's':
        return emitString(out, s, width, prec, fetch.stringValue(s));
    case 'n':
        return storeCount(out, s, fetch);
    case 'e':
    case 'E':
    case 'f':
    case 'g':
        return emitDouble(out, s, width, prec, fetch.doubleValue(s));
    default: {
        // Not a conversion: the '%' and the character stand for themselves,
        // and no argument is read for them.
        int r = out.put1('%');
        if (r < 0 || s.conv == '\0')
            return r;
        return out.put1(s.conv);
    }
    }
}

// The engine: checks numbering, walks the format, and ends every output
// with a NUL. Returns 0, or the negative result that stopped it.
template <class Sink, class Args>
int runEngine(Sink &out, const char *fmt, Args &args)
{
    ArgTable table;
    const bool debug = debugOn();
    if (hasDollar(fmt) && !table.load(fmt, args, debug))
        return -1;
    Fetch<Args> fetch(args, table);

    const char *p = fmt;
    for (;;) {
        int r;
        if (*p != '%' && (r = out.text(p)) < 0)
            return r;
        if (!*p)
            break;
        if (p[1] == '%') {
            if ((r = out.put1('%')) < 0)
                return r;
            p += 2;
            continue;
        }
        Spec s;
        p = parseSpec(p + 1, s);
        if ((r = convert(out, s, fetch)) < 0)
            return r;
    }
    return out.put1('\0');
}

// The result of the bounded forms: the stored length, NUL always placed.
ZTUint32 finishBounded(const BoundedSink &sink, char *out)
{
    ZTUint64 n = sink.position();
    if (n == 0) {
        // Nothing written (a format error): still a valid empty string.
        out[0] = '\0';
        return 0;
    }
    // Cut output: the last byte that fitted gives way to the NUL.
    out[n - 1] = '\0';
    return static_cast<ZTUint32>(n - 1);
}

template <class Args>
ZTUint32 boundedPrint(char *out, ZTUint32 outlen, const char *fmt, Args &args)
{
    if (outlen == 0 || outlen > 0x7FFFFFFFu || !out)
        return 0;
    if (!fmt) {
        out[0] = '\0';
        return 0;
    }
    BoundedSink sink(out, outlen);
    runEngine(sink, fmt, args);
    return finishBounded(sink, out);
}

template <class Args>
char *growingPrint(char *last, const char *fmt, Args &args)
{
    GrowingSink sink = last ? GrowingSink(last, static_cast<ZTUint32>(strlen(last))) : GrowingSink();
    int r = fmt ? runEngine(sink, fmt, args) : -1;
    if (r < 0) {
        ZT_Free(sink.buffer());
        ZT_SetError(sink.outOfMemory() ? ZT_OUT_OF_MEMORY_ERROR : ZT_INVALID_ARGUMENT_ERROR, 0);
        return nullptr;
    }
    return sink.buffer();
}

template <class Args>
ZTUint32 callbackPrint(ZTFormatFunc f, void *arg, const char *fmt, Args &args)
{
    if (!f || !fmt)
        return static_cast<ZTUint32>(-1);
    CallbackSink sink(f, arg);
    if (runEngine(sink, fmt, args) < 0)
        return static_cast<ZTUint32>(-1);
    return sink.total();
}

}  // namespace

// ---------------------------------------------------------------------------
// Public calls
// ---------------------------------------------------------------------------

// The variadic forms read their own argument list directly; the v forms
// read a copy, so that the caller's list stays as it was.

ZTUint32 ZT_vsnprintf(char *out, ZTUint32 outlen, const char *fmt, va_list ap)
{
    ZT_ENSURE_INIT();
    va_list copy;
    va_copy(copy, ap);
    VaArgs args(&copy);
    ZTUint32 n = boundedPrint(out, outlen, fmt, args);
    va_end(copy);
    return n;
}

ZTUint32 ZT_snprintf(char *out, ZTUint32 outlen, const char *fmt, ...)
{
    ZT_ENSURE_INIT();
    va_list ap;
    va_start(ap, fmt);
    VaArgs args(&ap);
    ZTUint32 n = boundedPrint(out, outlen, fmt, args);
    va_end(ap);
    return n;
}

char *ZT_vsmprintf(const char *fmt, va_list ap)
{
    ZT_ENSURE_INIT();
    va_list copy;
    va_copy(copy, ap);
    VaArgs args(&copy);
    char *s = growingPrint(nullptr, fmt, args);
    va_end(copy);
    return s;
}

char *ZT_smprintf(const char *fmt, ...)
{
    ZT_ENSURE_INIT();
    va_list ap;
    va_start(ap, fmt);
    VaArgs args(&ap);
    char *s = growingPrint(nullptr, fmt, args);
    va_end(ap);
    return s;
}

void ZT_smprintf_free(char *mem) { ZT_Free(mem); }

char *ZT_vsprintf_append(char *last, const char *fmt, va_list ap)
{
    ZT_ENSURE_INIT();
    va_list copy;
    va_copy(copy, ap);
    VaArgs args(&copy);
    char *s = growingPrint(last, fmt, args);
    va_end(copy);
    return s;
}

char *ZT_sprintf_append(char *last, const char *fmt, ...)
{
    ZT_ENSURE_INIT();
    va_list ap;
    va_start(ap, fmt);
    VaArgs args(&ap);
    char *s = growingPrint(last, fmt, args);
    va_end(ap);
    return s;
}

ZTUint32 ZT_vsxprintf(ZTFormatFunc f, void *arg, const char *fmt, va_list ap)
{
    ZT_ENSURE_INIT();
    va_list copy;
    va_copy(copy, ap);
    VaArgs args(&copy);
    ZTUint32 n = callbackPrint(f, arg, fmt, args);
    va_end(copy);
    return n;
}

ZTUint32 ZT_sxprintf(ZTFormatFunc f, void *arg, const char *fmt, ...)
{
    ZT_ENSURE_INIT();
    va_list ap;
    va_start(ap, fmt);
    VaArgs args(&ap);
    ZTUint32 n = callbackPrint(f, arg, fmt, args);
    va_end(ap);
    return n;
}

ZTUint32 ZT_vfprintf(ZTFileDesc *fd, const char *fmt, va_list ap)
{
    char *text = ZT_vsmprintf(fmt, ap);
    if (!text)
        return static_cast<ZTUint32>(-1);
    ZTInt32 n = ZT_Write(fd, text, static_cast<ZTInt32>(strlen(text)));
    ZT_Free(text);
    return static_cast<ZTUint32>(n);
}

ZTUint32 ZT_fprintf(ZTFileDesc *fd, const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    ZTUint32 n = ZT_vfprintf(fd, fmt, ap);
    va_end(ap);
    return n;
}

// ---------------------------------------------------------------------------
// The same engine with safe arguments (tests and fuzzing)
// ---------------------------------------------------------------------------

ZTUint32 _ZT_SafeSnprintf(char *out, ZTUint32 outlen, const char *fmt, ZTSafeArgs &args)
{
    return boundedPrint(out, outlen, fmt, args);
}

char *_ZT_SafeSmprintf(const char *fmt, ZTSafeArgs &args) { return growingPrint(nullptr, fmt, args); }

ZTUint32 _ZT_SafeSxprintf(ZTFormatFunc f, void *arg, const char *fmt, ZTSafeArgs &args)
{
    return callbackPrint(f, arg, fmt, args);
}
