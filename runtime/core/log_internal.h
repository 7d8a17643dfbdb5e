// Internals of the log that tests and the fuzzer reach: the scanner of
// ZOTA_LOG_MODULES and the size of the output buffer.
#ifndef ZOTA_CORE_LOG_INTERNAL_H
#define ZOTA_CORE_LOG_INTERNAL_H

#include <zota.h>

// Longest module name an item of ZOTA_LOG_MODULES carries.
constexpr int ZT_LOG_MAX_NAME = 64;

// Called once per item with its name (1 to 64 letters and digits) and its
// level (1 when the item gives none).
typedef void (*ZTLogItemFunc)(void *arg, const char *name, int level);

// Scans a ZOTA_LOG_MODULES value: items "name[:level]" separated by commas,
// each optionally surrounded by blanks. The scan stops at the end of the
// value, at an item that does not start with a letter or digit, or where an
// item is not followed by a comma. Returns the number of items found.
int _ZT_ScanLogModules(const char *value, ZTLogItemFunc fn, void *arg);

// The size of the log's output buffer; 0 when the log is unbuffered.
ZTIntn _ZT_LogBufferSize(void);

#endif  // ZOTA_CORE_LOG_INTERNAL_H
