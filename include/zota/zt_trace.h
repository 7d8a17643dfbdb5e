/* Trace buffers and their recording.
 *
 * Trace points are named like counters (a group name and a trace name, with a
 * description). ZT_Trace records a timestamped entry with eight words of the
 * caller's data into one process-wide ring buffer made of two segments. A
 * monitoring thread can copy new entries out with ZT_GetTraceEntries; a
 * recording thread that the program runs (ZT_RecordTraceEntries) writes every
 * full segment to the file named by ZOTA_TRACE_LOG. Diagnostics go to the
 * log module "trace". */
#ifndef ZOTA_ZT_TRACE_H
#define ZOTA_ZT_TRACE_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

/* Longest group or trace name and longest description, in characters. */
#define ZTTRACE_NAME_MAX 31
#define ZTTRACE_DESC_MAX 255

/* A trace point (or, for the walking calls, a group); opaque. */
typedef void *ZTTraceHandle;

/* One buffer slot, and one record of the trace file, which holds the entries
 * exactly as they are in memory (native byte order and field sizes; on this
 * platform 56 bytes: thread 8, handle 8, time 8, data 32). */
typedef struct ZTTraceEntry {
    ZTThread *thread;     /* the thread that recorded the entry */
    ZTTraceHandle handle; /* its trace point */
    ZTTime time;          /* ZT_Now when it was recorded */
    ZTUint32 data[8];     /* the caller's words */
} ZTTraceEntry;

typedef enum ZTTraceOption {
    ZTTraceBufSize = 0,          /* ZTInt32 *: the requested buffer size in bytes */
    ZTTraceEnable = 1,           /* ZTTraceHandle *: start recording that point */
    ZTTraceDisable = 2,          /* ZTTraceHandle *: stop recording that point */
    ZTTraceSuspend = 3,          /* stop all recording */
    ZTTraceResume = 4,           /* record again */
    ZTTraceSuspendRecording = 5, /* the recorder drops full segments */
    ZTTraceResumeRecording = 6,  /* the recorder writes them again */
    ZTTraceLockTraceHandles = 7, /* hold the trace lock until option 8 */
    ZTTraceUnLockHandles = 8,    /* release the lock that option 7 took */
    ZTTraceStopRecording = 9     /* end ZT_RecordTraceEntries */
} ZTTraceOption;

/* The default requested buffer size in bytes. The buffer holds two segments
 * of size / (2 * sizeof(ZTTraceEntry)) entries each. */
#define ZTTRACE_DEFAULT_BUFFER_SIZE 1048576

/* Creates a running trace point rName in group qName. Returns null with
 * ZT_INVALID_ARGUMENT_ERROR when a name or the description is too long or the
 * group already has a point rName, and with ZT_OUT_OF_MEMORY_ERROR when
 * memory runs out. */
ZT_EXTERN(ZTTraceHandle) ZT_CreateTrace(const char *qName, const char *rName,
                                        const char *description);

/* Destroys a trace point; its group goes with its last point. Entries already
 * recorded keep the handle's value. */
ZT_EXTERN(void) ZT_DestroyTrace(ZTTraceHandle handle);

/* Records an entry unless the point is disabled or tracing is suspended. */
ZT_EXTERN(void) ZT_Trace(ZTTraceHandle handle, ZTUint32 userData0, ZTUint32 userData1,
                         ZTUint32 userData2, ZTUint32 userData3, ZTUint32 userData4,
                         ZTUint32 userData5, ZTUint32 userData6, ZTUint32 userData7);

/* Applies an option; value points to its argument (see ZTTraceOption), or is
 * ignored for options that take none. Unknown options are logged and
 * ignored. */
ZT_EXTERN(void) ZT_SetTraceOption(ZTTraceOption command, void *value);

/* Only ZTTraceBufSize: stores the requested size in *(ZTInt32 *)value. */
ZT_EXTERN(void) ZT_GetTraceOption(ZTTraceOption command, void *value);

/* The trace point rName of group qName, or null. */
ZT_EXTERN(ZTTraceHandle) ZT_GetTraceHandleFromName(const char *qName, const char *rName);

/* Points the out arguments at the point's group name, name and description. */
ZT_EXTERN(void) ZT_GetTraceNameFromHandle(ZTTraceHandle handle, const char **qName,
                                          const char **rName, const char **description);

/* Walk the groups (null gives the first) and the points of one group (a null
 * point gives the first); null after the last. They take no lock: a caller
 * that walks while other threads create or destroy points must keep them
 * apart itself (or hold ZTTraceLockTraceHandles). */
ZT_EXTERN(ZTTraceHandle) ZT_FindNextTraceQname(ZTTraceHandle handle);
ZT_EXTERN(ZTTraceHandle) ZT_FindNextTraceRname(ZTTraceHandle rhandle, ZTTraceHandle qhandle);

/* The recording routine, for a thread of the program's own: writes every full
 * segment to the file named by ZOTA_TRACE_LOG (created, or emptied when it
 * exists) until ZTTraceStopRecording. Returns at once, logging why, when the
 * variable is not set or the file cannot be opened. Segments overwritten
 * before it took them are counted as lost; when recording outruns it by a
 * whole lap, a written segment may also hold entries of the next lap or
 * entries not yet filled (all zero). */
ZT_EXTERN(void) ZT_RecordTraceEntries(void);

/* Copies the entries recorded since the last call, oldest first, at most
 * count of them, into buffer and stores how many in *found. Returns ZT_TRUE
 * when entries were overwritten before a call could copy them. An entry being
 * recorded while it is copied may come out half-written. */
ZT_EXTERN(ZTBool) ZT_GetTraceEntries(ZTTraceEntry *buffer, ZTInt32 count, ZTInt32 *found);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_TRACE_H */
