// Log modules, the log file and its buffer, assertions and abort.
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>

#include "core/log_internal.h"
#include "core/runtime.h"
#include "threads/thread_internal.h"

namespace {

// The "WinDebug" log target: output that this platform discards.
FILE *const kDiscardMarker = reinterpret_cast<FILE *>(static_cast<ZTUword>(1));

// Guards the module list while a module is added or settings are applied to
// it. Taken alone (nothing else is taken while it is held). A std::mutex,
// because the runtime's own modules are made before its locks exist.
std::mutex moduleListLock;
ZTLogModule *logModules;  // newest first

// _zt_logLock: guards the log file pointer's changes, the output buffer and
// the writes. The innermost lock of the runtime: nothing is taken while it
// is held. The log takes its platform lock directly, without the owner
// bookkeeping of ZT_Lock, so that any thread (known or not) can log, also
// from inside the lock code.
ZTLock *logLock;
// Where lines go: null (logging off), a stream, or the discard marker.
// Written under logLock; read without it only to skip formatting a line
// when logging is off.
std::atomic<FILE *> logFile;
char *logBuf;      // null when unbuffered
char *logBufFill;  // next free byte of logBuf
char *logBufEnd;
// Whether a log file is opened for appending rather than replaced, and
// whether each line starts with the time.
std::atomic<bool> appendToFile;
std::atomic<bool> stampLines;

// A line: prefix and message hold at most 198 characters, then a newline
// and the NUL.
constexpr int kLineSize = 200;
constexpr int kDefaultBufferSize = 16384;
// A line's time stamp, "2026-12-18T04:30:20.123Z ", in front of the prefix.
constexpr int kStampSize = 25;

bool isAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

const char *skipBlanks(const char *p)
{
    while (isBlank(*p))
        p++;
    return p;
}

// Reads an optionally signed decimal level after blanks, saturating at the
// int range. Returns null when there are no digits.
const char *readLevel(const char *p, int *level)
{
    p = skipBlanks(p);
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (*p < '0' || *p > '9')
        return nullptr;
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        if (v <= INT_MAX)
            v = v * 10 + (*p - '0');
    }
    if (negative)
        v = -v;
    *level = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    return p;
}

// Levels are plain words read without a lock by every log call site; a
// value that does not change is not written again, so that applying the
// settings to a new module does not touch the words others are reading.
void setLevel(ZTLogModule *m, int level)
{
    ZTUint32 l = static_cast<ZTUint32>(level);
    if (m->level != l)
        m->level = l;
}

// Gives level to every module ("all") or to the first one of that name.
// Called with moduleListLock held.
void applyItem(const char *name, int level)
{
    if (strcmp(name, "all") == 0) {
        for (ZTLogModule *m = logModules; m; m = m->next)
            setLevel(m, level);
        return;
    }
    for (ZTLogModule *m = logModules; m; m = m->next) {
        if (strcmp(m->name, name) == 0) {
            setLevel(m, level);
            return;
        }
    }
}

// Items of ZOTA_LOG_MODULES that set the output, not a module's level.
bool isOutputSetting(const char *name)
{
    return strcmp(name, "sync") == 0 || strcmp(name, "bufsize") == 0 || strcmp(name, "append") == 0 ||
           strcmp(name, "timestamp") == 0;
}

// Writes n digits of v, most significant first.
char *putDigits(char *p, int v, int n)
{
    for (int i = n - 1; i >= 0; i--, v /= 10)
        p[i] = static_cast<char>('0' + v % 10);
    return p + n;
}

// Writes the UTC time, "YYYY-MM-DDThh:mm:ss.mmmZ ", into the kStampSize
// bytes at p. Called with logLock held, so that the stamps in the file never
// go backwards.
void stamp(char *p)
{
    ZTExplodedTime t;
    ZT_ExplodeTime(ZT_Now(), ZT_GMTParameters, &t);
    const int year = t.tm_year < 0 ? 0 : t.tm_year > 9999 ? 9999 : t.tm_year;
    p = putDigits(p, year, 4);
    *p++ = '-';
    p = putDigits(p, t.tm_month + 1, 2);
    *p++ = '-';
    p = putDigits(p, t.tm_mday, 2);
    *p++ = 'T';
    p = putDigits(p, t.tm_hour, 2);
    *p++ = ':';
    p = putDigits(p, t.tm_min, 2);
    *p++ = ':';
    p = putDigits(p, t.tm_sec, 2);
    *p++ = '.';
    p = putDigits(p, t.tm_microsec / 1000, 3);
    *p++ = 'Z';
    *p = ' ';
}

void writeOut(FILE *f, const char *data, size_t len)
{
    if (f && f != kDiscardMarker && len > 0)
        fwrite(data, 1, len, f);
}

// Writes out and empties the buffer. Called with logLock held.
void flushLocked()
{
    if (logBuf && logBufFill > logBuf) {
        FILE *f = logFile.load(std::memory_order_relaxed);
        if (!f)
            return;
        writeOut(f, logBuf, static_cast<size_t>(logBufFill - logBuf));
        logBufFill = logBuf;
    }
}

// Streams the log never closes: the standard ones, the marker and none.
bool isOwnedStream(FILE *f) { return f && f != stdout && f != stderr && f != kDiscardMarker; }

// Installs f as the log file, after writing the buffer to the old one, and
// closes the old one when it is a file of the log's own.
void installLogFile(FILE *f)
{
    FILE *old;
    if (logLock) {
        _ZT_MD_LOCK(&logLock->md);
        flushLocked();
        old = logFile.exchange(f, std::memory_order_relaxed);
        _ZT_MD_UNLOCK(&logLock->md);
    } else {
        old = logFile.exchange(f, std::memory_order_relaxed);
    }
    if (old != f && isOwnedStream(old))
        fclose(old);
}

}  // namespace

int _ZT_ScanLogModules(const char *value, ZTLogItemFunc fn, void *arg)
{
    int items = 0;
    const char *p = skipBlanks(value);
    while (isAlnum(*p)) {
        char name[ZT_LOG_MAX_NAME + 1];
        int n = 0;
        while (n < ZT_LOG_MAX_NAME && isAlnum(p[n])) {
            name[n] = p[n];
            n++;
        }
        name[n] = '\0';
        p += n;
        int level = 1;
        if (*p == ':') {
            const char *after = readLevel(p + 1, &level);
            if (after)
                p = after;
        }
        fn(arg, name, level);
        items++;
        p = skipBlanks(p);
        if (*p != ',')
            break;
        p = skipBlanks(p + 1);
    }
    return items;
}

ZTIntn _ZT_LogBufferSize(void)
{
    if (!logLock)
        return 0;
    _ZT_MD_LOCK(&logLock->md);
    ZTIntn size = logBuf ? static_cast<ZTIntn>(logBufEnd - logBuf) : 0;
    _ZT_MD_UNLOCK(&logLock->md);
    return size;
}

ZTLogModule *ZT_NewLogModule(const char *name)
{
    ZT_ENSURE_INIT();
    ZTLogModule *m = static_cast<ZTLogModule *>(ZT_Calloc(1, sizeof(ZTLogModule)));
    char *copy = m ? static_cast<char *>(ZT_Malloc(static_cast<ZTUint32>(strlen(name)) + 1)) : nullptr;
    if (m && !copy) {
        ZT_Free(m);
        m = nullptr;
    }
    const char *settings = ZT_GetEnv("ZOTA_LOG_MODULES");

    std::lock_guard<std::mutex> hold(moduleListLock);
    if (m) {
        strcpy(copy, name);
        m->name = copy;
        m->next = logModules;
        logModules = m;
    }
    // The settings apply to the whole list, also when the new module could
    // not be made; the output settings only matter at start-up.
    if (settings && *settings) {
        _ZT_ScanLogModules(
            settings,
            [](void *, const char *item, int level) {
                if (!isOutputSetting(item))
                    applyItem(item, level);
            },
            nullptr);
    }
    return m;
}

void ZT_LogFlush(void)
{
    if (!logLock)
        return;
    _ZT_MD_LOCK(&logLock->md);
    flushLocked();
    _ZT_MD_UNLOCK(&logLock->md);
}

void ZT_LogPrint(const char *fmt, ...)
{
    ZT_ENSURE_INIT();
    if (!logFile.load(std::memory_order_relaxed) || !logLock)
        return;

    // Formatted on the caller's stack, outside the lock, after room for the
    // time stamp.
    char stamped[kStampSize + kLineSize];
    char *const line = stamped + kStampSize;
    ZTThread *me = _ZT_MD_CURRENT_THREAD();
    ZTUint32 n = ZT_snprintf(line, kLineSize - 1, "%ld[%p]: ", me ? static_cast<long>(me->id) : 0L,
                             static_cast<void *>(me));
    va_list ap;
    va_start(ap, fmt);
    n += ZT_vsnprintf(line + n, kLineSize - 1 - n, fmt, ap);
    va_end(ap);
    if (n == 0 || line[n - 1] != '\n') {
        line[n++] = '\n';
        line[n] = '\0';
    }

    // The line is in the file (or the buffer written out) before the call
    // returns.
    _ZT_MD_LOCK(&logLock->md);
    FILE *f = logFile.load(std::memory_order_relaxed);
    const char *out = line;
    if (stampLines.load(std::memory_order_relaxed)) {
        stamp(stamped);
        out = stamped;
        n += kStampSize;
    }
    if (!logBuf) {
        writeOut(f, out, n);
    } else if (f) {
        if (static_cast<size_t>(logBufEnd - logBufFill) < n)
            flushLocked();
        // A stamped line may be longer than the smallest buffer.
        if (static_cast<size_t>(logBufEnd - logBuf) < n) {
            writeOut(f, out, n);
        } else {
            memcpy(logBufFill, out, n);
            logBufFill += n;
        }
        flushLocked();
    }
    _ZT_MD_UNLOCK(&logLock->md);
}

void ZT_SetLogBuffering(ZTIntn bufferSize)
{
    ZT_ENSURE_INIT();
    char *buf = nullptr;
    if (bufferSize >= kLineSize)
        buf = static_cast<char *>(ZT_Malloc(static_cast<ZTUint32>(bufferSize)));
    // The old buffer is written out and replaced in one hold of the lock, so
    // that no line added in between is lost with it.
    if (logLock)
        _ZT_MD_LOCK(&logLock->md);
    flushLocked();
    char *old = logBuf;
    logBuf = logBufFill = buf;
    logBufEnd = buf ? buf + bufferSize : nullptr;
    if (logLock)
        _ZT_MD_UNLOCK(&logLock->md);
    ZT_Free(old);
}

namespace {

// Opens name ("WinDebug": the discard marker) and makes it the log file,
// appending to what it holds or replacing it. The file is closed in
// programs the process starts, as every handle of the runtime is.
ZTBool openLogFile(const char *name, bool append)
{
    FILE *f;
    if (strcmp(name, "WinDebug") == 0) {
        f = kDiscardMarker;
    } else {
        f = fopen(name, append ? "ae" : "we");
        if (!f)
            return ZT_FALSE;
        // Lines are formatted whole and written at once; the stream keeps no
        // buffer of its own, so each line is in the file when the call returns.
        setvbuf(f, nullptr, _IONBF, 0);
    }
    installLogFile(f);
    return ZT_TRUE;
}

// The ZOTA_LOG_FILE that an earlier start-up of this process opened. Read
// and written only by initialisation, which runs on one thread at a time.
char *startupLogFile;

}  // namespace

ZTBool ZT_SetLogFile(const char *name)
{
    ZT_ENSURE_INIT();
    if (!name)
        return ZT_FALSE;
    return openLogFile(name, appendToFile.load(std::memory_order_relaxed));
}

void ZT_SetLogAppend(ZTBool append)
{
    ZT_ENSURE_INIT();
    appendToFile.store(append != ZT_FALSE, std::memory_order_relaxed);
}

void ZT_SetLogTimestamps(ZTBool on)
{
    ZT_ENSURE_INIT();
    stampLines.store(on != ZT_FALSE, std::memory_order_relaxed);
}

void _ZT_InitLog(void)
{
    // A later initialisation keeps the lock: threads may be logging.
    if (!logLock)
        logLock = ZT_NewLock();
    ZT_ASSERT(logLock != NULL);
    const char *settings = ZT_GetEnv("ZOTA_LOG_MODULES");
    if (!settings || !*settings)
        return;

    struct {
        int bufSize = kDefaultBufferSize;
        bool sync = false;
    } buffering;
    {
        std::lock_guard<std::mutex> hold(moduleListLock);
        _ZT_ScanLogModules(
            settings,
            [](void *arg, const char *name, int level) {
                auto *b = static_cast<decltype(buffering) *>(arg);
                if (strcmp(name, "sync") == 0) {
                    b->sync = true;
                } else if (strcmp(name, "append") == 0) {
                    appendToFile.store(level != 0, std::memory_order_relaxed);
                } else if (strcmp(name, "timestamp") == 0) {
                    stampLines.store(level != 0, std::memory_order_relaxed);
                } else if (strcmp(name, "bufsize") == 0) {
                    if (level >= kLineSize)
                        b->bufSize = level;
                } else {
                    applyItem(name, level);
                }
            },
            &buffering);
    }
    ZT_SetLogBuffering(buffering.sync ? buffering.bufSize : 0);

    const char *file = ZT_GetEnv("ZOTA_LOG_FILE");
    if (file && *file) {
        // A start-up after ZT_Cleanup continues the file that an earlier one
        // of this process wrote, instead of wiping that log. A file that
        // cannot be created leaves logging off (or as it was).
        bool again = startupLogFile && strcmp(startupLogFile, file) == 0;
        if (openLogFile(file, again || appendToFile.load(std::memory_order_relaxed)) && !again) {
            ZT_Free(startupLogFile);
            startupLogFile = static_cast<char *>(ZT_Malloc(static_cast<ZTUint32>(strlen(file)) + 1));
            if (startupLogFile)
                strcpy(startupLogFile, file);
        }
    } else {
        installLogFile(stderr);
    }
}

void _ZT_LogCleanup(void)
{
    if (!logLock)
        return;
    // A closed stream must not be written again: a later line would go
    // through a dangling stream. Logging to a file ends here.
    _ZT_MD_LOCK(&logLock->md);
    flushLocked();
    FILE *f = logFile.load(std::memory_order_relaxed);
    if (isOwnedStream(f))
        logFile.store(nullptr, std::memory_order_relaxed);
    _ZT_MD_UNLOCK(&logLock->md);
    if (isOwnedStream(f))
        fclose(f);
}

void ZT_Assert(const char *s, const char *file, ZTIntn ln)
{
    ZT_LogPrint("Assertion failure: %s, at %s:%d\n", s, file, ln);
    fprintf(stderr, "Assertion failure: %s, at %s:%d\n", s, file, ln);
    fflush(stderr);
    abort();
}

void ZT_Abort(void)
{
    ZT_LogPrint("Aborting");
    abort();
}
