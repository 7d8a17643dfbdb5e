/* Logging and assertions.
 *
 * Diagnostics go through named modules, each with a level chosen at start-up
 * by ZOTA_LOG_MODULES: items "name[:level]" separated by commas (a missing
 * level is 1). "all" sets every module, also those made later; "sync"
 * buffers the log (16384 bytes, or "bufsize:<n>" when n is above 199);
 * "append" makes ZOTA_LOG_FILE and ZT_SetLogFile append to the file instead
 * of replacing it; "timestamp" starts each line with the UTC time (both
 * extensions; "append:0" and "timestamp:0" leave them off). ZOTA_LOG_FILE
 * names the output (standard error by default). Logging is off unless
 * ZOTA_LOG_MODULES is set or a log file is chosen with ZT_SetLogFile.
 *
 * A program may also set a module's level itself, at any time, by assigning
 * its public level field (appLog->level = ZT_LOG_DEBUG); the word is read
 * without a lock, so a thread logging meanwhile sees the old level or the
 * new one.
 *
 * A line is "<thread id>[<thread record>]: <message>", cut so that the two
 * hold at most 198 characters, and ends in a newline. With time stamps it
 * starts with "2026-12-18T04:30:20.123Z ": the UTC date and time to the
 * millisecond, taken as the line is written, so the stamps in a file never
 * go backwards. */
#ifndef ZOTA_ZT_LOG_H
#define ZOTA_ZT_LOG_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

typedef enum ZTLogModuleLevel {
    ZT_LOG_NONE = 0,
    ZT_LOG_ALWAYS = 1,
    ZT_LOG_ERROR = 2,
    ZT_LOG_WARNING = 3,
    ZT_LOG_DEBUG = 4
} ZTLogModuleLevel;

/* Created by ZT_NewLogModule and never freed. */
struct ZTLogModule {
    const char *name;          /* the runtime's own copy */
    ZTUint32 level;            /* most detailed level printed; 0 prints nothing */
    struct ZTLogModule *next;  /* runtime-wide list, newest first */
};

/* True when a message of level _level on _module would be printed. */
#define ZT_LOG_TEST(_module, _level) ((_module)->level >= (ZTUint32)(_level))

/* ZT_LOG(module, level, (format, args...)): tests the level first, so a
 * disabled message costs one comparison. */
#define ZT_LOG(_module, _level, _args)     \
    do {                                   \
        if (ZT_LOG_TEST(_module, _level))  \
            ZT_LogPrint _args;             \
    } while (0)

ZT_EXTERN(ZTLogModule *) ZT_NewLogModule(const char *name);
/* Writes one line to the log; it is in the file when the call returns. */
ZT_EXTERN(void) ZT_LogPrint(const char *fmt, ...) ZT_PRINTF_LIKE(1, 2);
ZT_EXTERN(void) ZT_LogFlush(void);
/* Sizes above 199 buffer the log; smaller ones make it unbuffered. What
 * the old buffer held is written out first. */
ZT_EXTERN(void) ZT_SetLogBuffering(ZTIntn bufferSize);
/* Sends the log to the named file, replacing its content or, after
 * ZT_SetLogAppend(ZT_TRUE), appending to it ("WinDebug" discards the log).
 * The file is not inherited by programs the process starts. False, with the
 * log unchanged, when the file cannot be opened. */
ZT_EXTERN(ZTBool) ZT_SetLogFile(const char *name);
/* Extension. Whether the log files opened from now on are appended to (as
 * the "append" item of ZOTA_LOG_MODULES does for ZOTA_LOG_FILE at start-up)
 * or replaced (the default). Appended lines of several processes sharing a
 * file do not mix: each line is written whole. */
ZT_EXTERN(void) ZT_SetLogAppend(ZTBool append);
/* Extension. Whether each line from now on starts with the UTC time to the
 * millisecond, "2026-12-18T04:30:20.123Z " (as the "timestamp" item of
 * ZOTA_LOG_MODULES does). */
ZT_EXTERN(void) ZT_SetLogTimestamps(ZTBool on);

/* Logs and prints "Assertion failure: <s>, at <file>:<ln>" and aborts. */
ZT_EXTERN(ZT_NORETURN void) ZT_Assert(const char *s, const char *file, ZTIntn ln);
/* Logs "Aborting" and aborts the process. */
ZT_EXTERN(ZT_NORETURN void) ZT_Abort(void);

/* ZT_ASSERT(expr): checked in builds with ZT_DEBUG defined (the default
 * build), compiled out otherwise. */
#ifdef ZT_DEBUG
#define ZT_ASSERT(_expr) ((_expr) ? ((void)0) : ZT_Assert(#_expr, __FILE__, __LINE__))
#define ZT_NOT_REACHED(_reason) ZT_Assert(_reason, __FILE__, __LINE__)
#else
#define ZT_ASSERT(_expr) ((void)0)
#define ZT_NOT_REACHED(_reason)
#endif

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_LOG_H */
