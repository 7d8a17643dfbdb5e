// Log modules, the log file and its buffer, assertions and abort.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "core/runtime.h"
#include "threads/thread_internal.h"

namespace {

// The "WinDebug" log target: output that this platform discards.
FILE *const kDiscardMarker = reinterpret_cast<FILE *>(static_cast<ZTUword>(1));

// Guards the list of modules while one is added; levels are plain words
// written at start-up (and rewritten only when they change).
std::mutex moduleListLock;
ZTLogModule *logModules;  // newest first

// Serialises output and the buffer. The log takes its platform lock
// directly, without the owner bookkeeping of ZT_Lock, so that any thread
// (known or not) can log, also from inside the lock code.
ZTLock *logLock;
FILE *logFile;
char *logBuf;
char *logBufFill;
char *logBufEnd;

constexpr int kLineSize = 200;
constexpr int kDefaultBufferSize = 16384;

bool isAlnum(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Scans ZOTA_LOG_MODULES: items "name[:level]" separated by commas with
// optional blanks; a name is 1 to 64 letters and digits, a missing level is
// 1. The scan stops at the end or at an item that does not start with a
// letter or digit.
template <typename F>
void scanSettings(const char *ev, F &&onItem)
{
    const char *p = ev;
    while (isAlnum(*p)) {
        char name[65];
        int n = 0;
        while (n < 64 && isAlnum(p[n])) {
            name[n] = p[n];
            n++;
        }
        name[n] = '\0';
        p += n;
        long level = 1;
        if (*p == ':') {
            const char *q = p + 1;
            while (isBlank(*q))
                q++;
            bool neg = false;
            if (*q == '+' || *q == '-')
                neg = *q++ == '-';
            if (*q >= '0' && *q <= '9') {
                long v = 0;
                while (*q >= '0' && *q <= '9') {
                    if (v < 100000000)
                        v = v * 10 + (*q - '0');
                    q++;
                }
                level = neg ? -v : v;
                p = q;
            }
        }
        onItem(name, static_cast<int>(level));
        while (isBlank(*p))
            p++;
        if (*p != ',')
            break;
        p++;
        while (isBlank(*p))
            p++;
    }
}

void setLevel(ZTLogModule *m, int level)
{
    ZTUint32 l = static_cast<ZTUint32>(level);
    if (m->level != l)
        m->level = l;
}

// Applies the module settings (names and "all") to the modules in the list.
void applyModuleSettings()
{
    const char *ev = ZT_GetEnv("ZOTA_LOG_MODULES");
    if (!ev || !*ev)
        return;
    scanSettings(ev, [](const char *name, int level) {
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
    });
}

void writeOut(const char *data, size_t len)
{
    if (logFile && logFile != kDiscardMarker && len > 0)
        fwrite(data, 1, len, logFile);
}

bool isStdStream(FILE *f) { return f == stdout || f == stderr || f == kDiscardMarker || !f; }

}  // namespace

ZTLogModule *ZT_NewLogModule(const char *name)
{
    ZT_ENSURE_INIT();
    ZTLogModule *m = static_cast<ZTLogModule *>(ZT_Calloc(1, sizeof(ZTLogModule)));
    char *copy = m ? static_cast<char *>(ZT_Malloc(static_cast<ZTUint32>(strlen(name)) + 1)) : nullptr;
    std::lock_guard<std::mutex> hold(moduleListLock);
    if (m && copy) {
        strcpy(copy, name);
        m->name = copy;
        m->next = logModules;
        logModules = m;
    } else {
        ZT_Free(m);
        m = nullptr;
    }
    applyModuleSettings();
    return m;
}

void ZT_LogFlush(void)
{
    if (!logBuf || !logFile || !logLock)
        return;
    _ZT_MD_LOCK(&logLock->md);
    if (logBufFill > logBuf) {
        writeOut(logBuf, static_cast<size_t>(logBufFill - logBuf));
        logBufFill = logBuf;
    }
    _ZT_MD_UNLOCK(&logLock->md);
}

void ZT_LogPrint(const char *fmt, ...)
{
    ZT_ENSURE_INIT();
    if (!logFile || !logLock)
        return;

    // Prefix and message together hold at most 198 characters; a newline is
    // added when the text does not end with one.
    char line[kLineSize];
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

    _ZT_MD_LOCK(&logLock->md);
    if (!logBuf) {
        writeOut(line, n);
    } else {
        if (logBufFill + n > logBufEnd) {
            writeOut(logBuf, static_cast<size_t>(logBufFill - logBuf));
            logBufFill = logBuf;
        }
        memcpy(logBufFill, line, n);
        logBufFill += n;
    }
    _ZT_MD_UNLOCK(&logLock->md);
    ZT_LogFlush();
}

void ZT_SetLogBuffering(ZTIntn bufferSize)
{
    ZT_LogFlush();
    if (logLock)
        _ZT_MD_LOCK(&logLock->md);
    ZT_Free(logBuf);
    logBuf = logBufFill = logBufEnd = nullptr;
    if (bufferSize >= kLineSize) {
        logBuf = static_cast<char *>(ZT_Malloc(static_cast<ZTUint32>(bufferSize)));
        if (logBuf) {
            logBufFill = logBuf;
            logBufEnd = logBuf + bufferSize;
        }
    }
    if (logLock)
        _ZT_MD_UNLOCK(&logLock->md);
}

ZTBool ZT_SetLogFile(const char *name)
{
    FILE *newFile;
    if (strcmp(name, "WinDebug") == 0) {
        newFile = kDiscardMarker;
    } else {
        newFile = fopen(name, "w");
        if (!newFile)
            return ZT_FALSE;
        // Lines are formatted whole and written at once; the stream keeps no
        // buffer of its own, so each line is in the file when the call returns.
        setvbuf(newFile, nullptr, _IONBF, 0);
    }
    ZT_LogFlush();
    if (logLock)
        _ZT_MD_LOCK(&logLock->md);
    FILE *old = logFile;
    logFile = newFile;
    if (logLock)
        _ZT_MD_UNLOCK(&logLock->md);
    if (!isStdStream(old))
        fclose(old);
    return ZT_TRUE;
}

void _ZT_InitLog(void)
{
    if (!logLock)
        logLock = ZT_NewLock();
    const char *ev = ZT_GetEnv("ZOTA_LOG_MODULES");
    if (!ev || !*ev)
        return;

    int bufSize = kDefaultBufferSize;
    bool sync = false;
    {
        std::lock_guard<std::mutex> hold(moduleListLock);
        scanSettings(ev, [&](const char *name, int level) {
            if (strcmp(name, "sync") == 0) {
                sync = true;
            } else if (strcmp(name, "bufsize") == 0) {
                if (level >= kLineSize)
                    bufSize = level;
            } else if (strcmp(name, "all") == 0) {
                for (ZTLogModule *m = logModules; m; m = m->next)
                    setLevel(m, level);
            } else {
                for (ZTLogModule *m = logModules; m; m = m->next) {
                    if (strcmp(m->name, name) == 0) {
                        setLevel(m, level);
                        break;
                    }
                }
            }
        });
    }
    ZT_SetLogBuffering(sync ? bufSize : 0);

    const char *file = ZT_GetEnv("ZOTA_LOG_FILE");
    if (file && *file) {
        // A file that cannot be created leaves logging off.
        ZT_SetLogFile(file);
    } else {
        logFile = stderr;
    }
}

void _ZT_LogCleanup(void)
{
    ZT_LogFlush();
    if (!isStdStream(logFile)) {
        // The closed stream must not be written again: a later line would
        // go through a dangling stream. Logging to it ends here.
        if (logLock)
            _ZT_MD_LOCK(&logLock->md);
        FILE *f = logFile;
        logFile = nullptr;
        if (logLock)
            _ZT_MD_UNLOCK(&logLock->md);
        fclose(f);
    }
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
