// Formatted input: one scanning engine over an abstract character source,
// and ZT_sscanf, which runs it over a string.
//
// The engine gathers every field itself and hands the text of a number to a
// converter; numeric fields are gathered into 32-byte buffers on the stack,
// which is what bounds their width at 31 characters. Nothing is allocated
// and no state outlives a call, so any number of threads scan at once.
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>

#include "core/runtime.h"
#include "format/dtoa_internal.h"

namespace {

// kSizeWide is z, j or t: size_t, intmax_t and ptrdiff_t, stored as a long
// (their width here); a floating-point field ignores it, as it does h and hh.
enum SizeCode {
    kSizeNone = 0,
    kSizeShort = 1,
    kSizeLong = 2,
    kSizeLongDouble = 3,
    kSizeLongLong = 4,
    kSizeChar = 5,
    kSizeWide = 6,
};
static_assert(sizeof(size_t) == sizeof(long) && sizeof(ptrdiff_t) == sizeof(long) &&
              sizeof(intmax_t) == sizeof(long));

// The engine's state for one call.
struct ZTScanState {
    int (*getChar)(void *source);            // next byte 0-255, or -1 at the end
    void (*ungetChar)(void *source, int ch);  // pushes ch back; nothing for -1
    void *source;                             // the source's cursor
    va_list args;                             // the caller's pointers, in order
    int consumed;    // getChar calls minus ungetChar calls (%n)
    int storeValue;  // 0 when the directive carries '*'
    int fieldWidth;  // 0 when none is given
    int sizeCode;    // SizeCode
    int didStore;    // set by a conversion that stored
};

constexpr int kEnd = -1;
// What a field reader sees once its width is spent: it reads no further.
constexpr int kWidthSpent = -2;
constexpr int kNumericWidth = 31;

// White space of the C locale, whatever the process locale is.
bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }

int readChar(ZTScanState *st)
{
    st->consumed++;
    return st->getChar(st->source);
}

void unreadChar(ZTScanState *st, int c)
{
    st->consumed--;
    st->ungetChar(st->source, c);
}

void skipSpace(ZTScanState *st)
{
    int c;
    do
        c = readChar(st);
    while (isSpace(c));
    unreadChar(st, c);
}

// Gathers the characters of a numeric field into a 32-byte buffer, charging
// each one against the field width.
class FieldText {
public:
    explicit FieldText(ZTScanState *st) : st_(st)
    {
        width_ = st->fieldWidth <= 0 || st->fieldWidth > kNumericWidth ? kNumericWidth
                                                                       : st->fieldWidth;
        current_ = readChar(st_);
    }

    int current() const { return current_; }

    void take()
    {
        text_[length_++] = static_cast<char>(current_);
        current_ = --width_ > 0 ? readChar(st_) : kWidthSpent;
    }

    // Pushes back the character that was read but not taken.
    void finish()
    {
        if (current_ != kWidthSpent)
            unreadChar(st_, current_);
        text_[length_] = '\0';
    }

    const char *text() const { return text_; }

private:
    ZTScanState *st_;
    int width_;
    int current_;
    int length_ = 0;
    char text_[kNumericWidth + 1];
};

// Reads a 64-bit integer in base 0, 8, 10 or 16, wrapping modulo 2^64.
ZTInt64 textToInt64(const char *s, int base)
{
    while (isSpace(static_cast<unsigned char>(*s)))
        s++;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+')
        s++;
    bool hexPrefix = s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    if (base == 16 && hexPrefix) {
        s += 2;
    } else if (base == 0) {
        if (hexPrefix) {
            base = 16;
            s += 2;
        } else {
            base = s[0] == '0' ? 8 : 10;
        }
    }
    ZTUint64 value = 0;
    for (;; s++) {
        int c = static_cast<unsigned char>(*s);
        if (c >= 'A' && c <= 'Z')
            c += 'a' - 'A';
        int digit = isDigit(c) ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : 99;
        if (digit >= base)
            break;
        value = value * static_cast<ZTUint64>(base) + static_cast<ZTUint64>(digit);
    }
    return static_cast<ZTInt64>(negative ? 0 - value : value);
}

bool validDigit(int c, int base)
{
    if (isDigit(c))
        return base != 8 || c <= '7';
    return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

bool scanInteger(ZTScanState *st, int conversion)
{
    int base = conversion == 'x' || conversion == 'X' || conversion == 'p' ? 16
               : conversion == 'o'                                         ? 8
               : conversion == 'i'                                         ? 0
                                                                           : 10;
    FieldText field(st);
    bool sawDigit = false;
    if (field.current() == '+' || field.current() == '-')
        field.take();
    if (field.current() == '0') {
        field.take();
        sawDigit = true;
        if ((base == 0 || base == 16) && (field.current() == 'x' || field.current() == 'X')) {
            field.take();
            base = 16;
        } else if (base == 0) {
            base = 8;
        }
    }
    while (validDigit(field.current(), base)) {
        field.take();
        sawDigit = true;
    }
    field.finish();
    if (!sawDigit)
        return false;
    if (!st->storeValue)
        return true;

    const char *text = field.text();
    if (st->sizeCode == kSizeLongLong) {
        *va_arg(st->args, ZTInt64 *) = textToInt64(text, base);
    } else if (st->sizeCode == kSizeLongDouble) {
        return false;
    } else if (conversion == 'p') {
        *va_arg(st->args, void **) = reinterpret_cast<void *>(strtoul(text, nullptr, 16));
    } else {
        long value = conversion == 'd' || conversion == 'i'
                         ? strtol(text, nullptr, base)
                         : static_cast<long>(strtoul(text, nullptr, base));
        if (st->sizeCode == kSizeShort)
            *va_arg(st->args, short *) = static_cast<short>(value);
        else if (st->sizeCode == kSizeChar)
            *va_arg(st->args, signed char *) = static_cast<signed char>(value);
        else if (st->sizeCode == kSizeLong || st->sizeCode == kSizeWide)
            *va_arg(st->args, long *) = value;
        else
            *va_arg(st->args, int *) = static_cast<int>(value);
    }
    st->didStore = 1;
    return true;
}

bool scanFloat(ZTScanState *st)
{
    FieldText field(st);
    bool sawDigit = false;
    if (field.current() == '+' || field.current() == '-')
        field.take();
    while (isDigit(field.current())) {
        field.take();
        sawDigit = true;
    }
    if (field.current() == '.') {
        field.take();
        while (isDigit(field.current())) {
            field.take();
            sawDigit = true;
        }
    }
    // An exponent letter without digits stays in the text and reads as
    // nothing: "1e" is 1.
    if (sawDigit && (field.current() == 'e' || field.current() == 'E')) {
        field.take();
        if (field.current() == '+' || field.current() == '-')
            field.take();
        while (isDigit(field.current()))
            field.take();
    }
    field.finish();
    if (!sawDigit)
        return false;
    if (!st->storeValue)
        return true;

    // A float is read directly rather than through a double, so that it is
    // the float nearest to the text and not a double rounded once more.
    const char *end;
    bool rangeError = false;
    if (st->sizeCode == kSizeLong)
        *va_arg(st->args, double *) = zt_dtoa::ReadDecimal<double>(field.text(), &end, &rangeError);
    else if (st->sizeCode == kSizeLongDouble)
        *va_arg(st->args, long double *) =
            zt_dtoa::ReadDecimal<double>(field.text(), &end, &rangeError);
    else
        *va_arg(st->args, float *) = zt_dtoa::ReadDecimal<float>(field.text(), &end, &rangeError);
    st->didStore = 1;
    return true;
}

// %[...]: fmt points after the '['. Returns where the format goes on, or
// null when the set has no closing ']'.
const unsigned char *scanSet(ZTScanState *st, const unsigned char *fmt)
{
    bool complement = false;
    if (*fmt == '^') {
        complement = true;
        fmt++;
    }
    bool member[256] = {};
    // A ']' first in the set is a member, not its end.
    if (*fmt == ']')
        member[*fmt++] = true;
    while (*fmt && *fmt != ']')
        member[*fmt++] = true;
    if (!*fmt)
        return nullptr;

    char *dst = st->storeValue ? va_arg(st->args, char *) : nullptr;
    for (int width = st->fieldWidth ? st->fieldWidth : INT_MAX; width > 0; width--) {
        int c = readChar(st);
        if (c == kEnd || member[c] == complement) {
            unreadChar(st, c);
            break;
        }
        if (dst)
            *dst++ = static_cast<char>(c);
    }
    if (dst) {
        *dst = '\0';
        st->didStore = 1;
    }
    return fmt + 1;
}

bool scanChars(ZTScanState *st)
{
    char *dst = st->storeValue ? va_arg(st->args, char *) : nullptr;
    for (int width = st->fieldWidth ? st->fieldWidth : 1; width > 0; width--) {
        int c = readChar(st);
        if (c == kEnd)
            return false;
        if (dst)
            *dst++ = static_cast<char>(c);
    }
    st->didStore = dst != nullptr;
    return true;
}

void scanString(ZTScanState *st)
{
    char *dst = st->storeValue ? va_arg(st->args, char *) : nullptr;
    for (int width = st->fieldWidth ? st->fieldWidth : INT_MAX; width > 0; width--) {
        int c = readChar(st);
        if (c == kEnd || isSpace(c)) {
            unreadChar(st, c);
            break;
        }
        if (dst)
            *dst++ = static_cast<char>(c);
    }
    if (dst) {
        *dst = '\0';
        st->didStore = 1;
    }
}

void storeCount(ZTScanState *st)
{
    if (!st->storeValue)
        return;
    switch (st->sizeCode) {
    case kSizeChar:
        *va_arg(st->args, signed char *) = static_cast<signed char>(st->consumed);
        break;
    case kSizeShort:
        *va_arg(st->args, short *) = static_cast<short>(st->consumed);
        break;
    case kSizeLong:
    case kSizeWide:
        *va_arg(st->args, long *) = st->consumed;
        break;
    case kSizeLongLong:
        *va_arg(st->args, ZTInt64 *) = st->consumed;
        break;
    case kSizeLongDouble:
        // Nothing is stored, but the pointer is used up so that the
        // conversions after this one get their own.
        (void)va_arg(st->args, void *);
        break;
    default:
        *va_arg(st->args, int *) = st->consumed;
        break;
    }
}

// Runs the conversion whose character fmt points at. Returns where the
// format goes on, or null when the conversion fails.
const unsigned char *convert(ZTScanState *st, const unsigned char *fmt)
{
    const int conversion = *fmt;
    st->didStore = 0;
    if (conversion != '[' && conversion != 'c' && conversion != 'n')
        skipSpace(st);
    switch (conversion) {
    case '%': {
        int c = readChar(st);
        if (c != '%') {
            unreadChar(st, c);
            return nullptr;
        }
        break;
    }
    case 'e':
    case 'f':
    case 'g':
    case 'E':
    case 'G':
        if (!scanFloat(st))
            return nullptr;
        break;
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
    case 'p':
        if (!scanInteger(st, conversion))
            return nullptr;
        break;
    case '[':
        return scanSet(st, fmt + 1);
    case 'c':
        if (!scanChars(st))
            return nullptr;
        break;
    case 'n':
        storeCount(st);
        break;
    case 's':
        scanString(st);
        break;
    default:
        return nullptr;
    }
    return fmt + 1;
}

int scanEngine(ZTScanState *st, const char *format)
{
    const unsigned char *fmt = reinterpret_cast<const unsigned char *>(format);
    int count = 0;
    st->consumed = 0;
    for (;;) {
        const int fc = *fmt;
        if (fc == '\0')
            return count;
        if (isSpace(fc)) {
            while (isSpace(*fmt))
                fmt++;
            skipSpace(st);
            continue;
        }
        if (fc != '%') {
            int c = readChar(st);
            if (c != fc) {
                unreadChar(st, c);
                return count;
            }
            fmt++;
            continue;
        }

        fmt++;
        st->storeValue = 1;
        if (*fmt == '*') {
            st->storeValue = 0;
            fmt++;
        }
        st->fieldWidth = 0;
        for (; isDigit(*fmt); fmt++)
            st->fieldWidth = st->fieldWidth < INT_MAX / 10 ? st->fieldWidth * 10 + (*fmt - '0')
                                                           : INT_MAX;
        st->sizeCode = kSizeNone;
        if (*fmt == 'h') {
            st->sizeCode = kSizeShort;
            fmt++;
            if (*fmt == 'h') {
                st->sizeCode = kSizeChar;
                fmt++;
            }
        } else if (*fmt == 'z' || *fmt == 'j' || *fmt == 't') {
            st->sizeCode = kSizeWide;
            fmt++;
        } else if (*fmt == 'l') {
            fmt++;
            st->sizeCode = kSizeLong;
            if (*fmt == 'l') {
                st->sizeCode = kSizeLongLong;
                fmt++;
            }
        } else if (*fmt == 'L') {
            st->sizeCode = kSizeLongDouble;
            fmt++;
        }

        const unsigned char *next = convert(st, fmt);
        if (!next)
            return count > 0 ? count : -1;
        if (st->didStore)
            count++;
        fmt = next;
    }
}

// The string source: the cursor stops at the terminating NUL.
int stringGetChar(void *source)
{
    const unsigned char **cursor = static_cast<const unsigned char **>(source);
    if (**cursor == '\0')
        return kEnd;
    return *(*cursor)++;
}

void stringUngetChar(void *source, int ch)
{
    if (ch != kEnd)
        --*static_cast<const unsigned char **>(source);
}

}  // namespace

ZTIntn ZT_sscanf(const char *buf, const char *fmt, ...)
{
    ZT_ENSURE_INIT();
    const unsigned char *cursor = reinterpret_cast<const unsigned char *>(buf);
    ZTScanState st;
    st.getChar = stringGetChar;
    st.ungetChar = stringUngetChar;
    st.source = &cursor;
    va_start(st.args, fmt);
    int count = scanEngine(&st, fmt);
    va_end(st.args);
    return count;
}
