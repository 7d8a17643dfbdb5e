/* Initialisation, version check, call-once and shutdown.
 *
 * Any public call that may come first initialises the runtime; the thread
 * that does so becomes the primordial thread, and only it may call
 * ZT_Cleanup. */
#ifndef ZOTA_ZT_INIT_H
#define ZOTA_ZT_INIT_H

#include "zt_types.h"
#include "zt_thread.h"

ZT_BEGIN_EXTERN_C

/* The one version string ZT_VersionCheck accepts. */
#define ZOTA_VERSION "3.0 19981002"
#define ZOTA_VMAJOR 3
#define ZOTA_VMINOR 0
#define ZOTA_VPATCH 0

typedef ZTIntn (*ZTPrimaryFn)(ZTIntn argc, char **argv);
typedef ZTStatus (*ZTCallOnceFn)(void);

/* Caller-owned; must be all zero before the first ZT_CallOnce. */
typedef struct ZTOnceControl {
    ZTIntn done;      /* non-zero once func has run and status is stored */
    ZTInt32 claimed;  /* set atomically to 1 by the caller that runs func */
    ZTStatus status;  /* what func returned */
} ZTOnceControl;

/* The arguments are accepted and ignored. */
ZT_EXTERN(void) ZT_Init(ZTThreadType type, ZTThreadPriority priority, ZTUintn maxPTDs);
/* Initialises, runs prmain(argc, argv), cleans up and returns prmain's result. */
ZT_EXTERN(ZTIntn) ZT_Initialize(ZTPrimaryFn prmain, ZTIntn argc, char **argv, ZTUintn maxPTDs);
ZT_EXTERN(ZTBool) ZT_Initialized(void);
/* Waits for every other user thread to end, then shuts the runtime down.
 * Only the primordial thread may call it; others get ZT_FAILURE. */
ZT_EXTERN(ZTStatus) ZT_Cleanup(void);
/* Ends the process at once with status. */
ZT_EXTERN(ZT_NORETURN void) ZT_ProcessExit(ZTIntn status);
/* Runs func exactly once over all callers sharing once; each gets its status. */
ZT_EXTERN(ZTStatus) ZT_CallOnce(ZTOnceControl *once, ZTCallOnceFn func);
/* True only for exactly ZOTA_VERSION. */
ZT_EXTERN(ZTBool) ZT_VersionCheck(const char *importedVersion);

/* There is no clock interrupt: these do nothing (the first two initialise). */
ZT_EXTERN(void) ZT_DisableClockInterrupts(void);
ZT_EXTERN(void) ZT_EnableClockInterrupts(void);
ZT_EXTERN(void) ZT_BlockClockInterrupts(void);
ZT_EXTERN(void) ZT_UnblockClockInterrupts(void);

/* Warns on standard error that a call is obsolete; returns 0. Callers keep a
 * flag so each obsolete call warns once per process. */
ZT_EXTERN(ZTIntn) _ZT_Obsolete(const char *obsolete, const char *preferred);

/* Runs the initialisation when the runtime is not initialised. */
ZT_EXTERN(void) _ZT_ImplicitInitialization(void);
ZT_EXTERN_DATA(ZTBool) _zt_initialized;

/* The version record every library of the system returns. */
typedef struct ZTVersionDescription {
    ZTInt32 recordVersion;     /* layout version of this record: 2 */
    ZTUint32 buildTime;        /* low 32 bits of the build instant in microseconds */
    const char *buildTimeText; /* the build instant as text */
    ZTUint8 major, minor, patch;
    ZTBool beta;
    ZTBool debug;              /* the build runs its assertions */
    ZTBool special;
    const char *fileName;      /* the library's own file name */
    const char *description;
    const char *security;
    const char *legalNotice;
    const char *comment;
    const char *specialText;
} ZTVersionDescription;

typedef const ZTVersionDescription *(*ZTVersionEntryPointType)(void);

/* Each library of the system exports its own. */
ZT_EXTERN(const ZTVersionDescription *) libVersionPoint(void);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_INIT_H */
