/* Basic types, status values and the export macros of the runtime. */
#ifndef ZOTA_ZT_TYPES_H
#define ZOTA_ZT_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZT_BEGIN_EXTERN_C extern "C" {
#define ZT_END_EXTERN_C }
#else
#define ZT_BEGIN_EXTERN_C
#define ZT_END_EXTERN_C
#endif

/* Names the runtime exports from its shared object; everything else is
 * hidden. */
#define ZT_EXPORT __attribute__((visibility("default")))
#define ZT_EXTERN(type) extern ZT_EXPORT type
#define ZT_EXTERN_DATA(type) extern ZT_EXPORT type
/* The companion libraries export their names the same way. */
#define ZL_EXTERN(type) extern ZT_EXPORT type
#define ZL_EXTERN_DATA(type) extern ZT_EXPORT type

#if defined(__GNUC__)
#define ZT_NORETURN __attribute__((noreturn))
#define ZT_PRINTF_LIKE(f, a) __attribute__((format(printf, f, a)))
#else
#define ZT_NORETURN
#define ZT_PRINTF_LIKE(f, a)
#endif

ZT_BEGIN_EXTERN_C

typedef uint8_t ZTUint8;
typedef int8_t ZTInt8;
typedef uint16_t ZTUint16;
typedef int16_t ZTInt16;
typedef uint32_t ZTUint32;
typedef int32_t ZTInt32;
typedef int64_t ZTInt64;
typedef uint64_t ZTUint64;
typedef int ZTIntn;
typedef unsigned int ZTUintn;
typedef float ZTFloat32;
typedef double ZTFloat64;
typedef size_t ZTSize;
typedef intptr_t ZTWord;
typedef uintptr_t ZTUword;
typedef ptrdiff_t ZTPtrdiff;

typedef ZTIntn ZTBool;
#define ZT_TRUE 1
#define ZT_FALSE 0

typedef enum { ZT_FAILURE = -1, ZT_SUCCESS = 0 } ZTStatus;

/* Unsigned count of clock ticks; see zt_interval.h. */
typedef ZTUint32 ZTIntervalTime;

/* Microseconds since 1970-01-01 00:00:00 UTC. */
typedef ZTInt64 ZTTime;

typedef ZTInt32 ZTErrorCode;

/* Opaque records owned by the runtime or by the caller that created them. */
typedef struct ZTThread ZTThread;
typedef struct ZTThreadStack ZTThreadStack;
typedef struct ZTLock ZTLock;
typedef struct ZTCondVar ZTCondVar;
typedef struct ZTMonitor ZTMonitor;
typedef struct ZTSemaphore ZTSemaphore;
typedef struct ZTFileDesc ZTFileDesc;
typedef struct ZTLogModule ZTLogModule;

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_TYPES_H */
