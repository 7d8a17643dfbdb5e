/* Process creation, waiting and killing.
 *
 * A child runs the program named by path with the argument vector given (no
 * shell is involved) and, optionally, its own environment, its standard
 * input, output and error on descriptors of the caller and its own current
 * directory. The parent's standard descriptors are never touched. */
#ifndef ZOTA_ZT_PROCESS_H
#define ZOTA_ZT_PROCESS_H

#include "zt_types.h"
#include "zt_io.h"

ZT_BEGIN_EXTERN_C

/* Attributes of processes to be created, owned by the caller. */
typedef struct ZTProcessAttr ZTProcessAttr;
/* A started child, from creation until it is waited for or detached. */
typedef struct ZTProcess ZTProcess;

/* Empty attributes, or null with ZT_OUT_OF_MEMORY_ERROR. */
ZT_EXTERN(ZTProcessAttr *) ZT_NewProcessAttr(void);
/* Empties the attributes. */
ZT_EXTERN(void) ZT_ResetProcessAttr(ZTProcessAttr *attr);
ZT_EXTERN(void) ZT_DestroyProcessAttr(ZTProcessAttr *attr);

/* Makes redirectFd the child's standard input, output or error (null: the
 * parent's). Other values of stdioFd are ignored. The descriptor is not
 * copied: it must stay open until the process is created. */
ZT_EXTERN(void) ZT_ProcessAttrSetStdioRedirect(ZTProcessAttr *attr, ZTSpecialFD stdioFd,
                                               ZTFileDesc *redirectFd);
/* Obsolete spelling of ZT_ProcessAttrSetStdioRedirect. */
ZT_EXTERN(void) ZT_SetStdioRedirect(ZTProcessAttr *attr, ZTSpecialFD stdioFd,
                                    ZTFileDesc *redirectFd);

/* The directory the child starts in (a copy is kept; null: the parent's).
 * ZT_FAILURE with ZT_OUT_OF_MEMORY_ERROR, leaving no directory set. */
ZT_EXTERN(ZTStatus) ZT_ProcessAttrSetCurrentDirectory(ZTProcessAttr *attr, const char *dir);

/* Starts the program at path (argv[0] when path is null; the PATH variable
 * is not searched) with argv, a null-terminated vector whose first element
 * is the program's name. envp, a null-terminated vector of "NAME=value"
 * strings, becomes the child's environment, sorted; null passes on the
 * parent's. attr may be null. Returns the child, or null: with
 * ZT_OUT_OF_MEMORY_ERROR, or ZT_UNKNOWN_ERROR and the system's error number
 * when the program could not be started (ENOENT for a missing program). */
ZT_EXTERN(ZTProcess *) ZT_CreateProcess(const char *path, char *const *argv, char *const *envp,
                                        const ZTProcessAttr *attr);
/* Creates the process and detaches from it at once. */
ZT_EXTERN(ZTStatus) ZT_CreateProcessDetached(const char *path, char *const *argv,
                                             char *const *envp, const ZTProcessAttr *attr);

/* Lets the child run on its own and frees the record. The runtime collects
 * the child's exit in passing, so it does not linger as a zombie. */
ZT_EXTERN(ZTStatus) ZT_DetachProcess(ZTProcess *process);

/* Waits until the child ends and frees the record. *exitCode (when exitCode
 * is not null) receives the status it exited with, or 128 plus the signal
 * number when a signal ended it. On failure, ZT_UNKNOWN_ERROR with the
 * system's error number, and the record is kept. */
ZT_EXTERN(ZTStatus) ZT_WaitProcess(ZTProcess *process, ZTInt32 *exitCode);

/* Ends the child at once (SIGKILL). The record stays: wait for or detach
 * from the process afterwards. ZT_UNKNOWN_ERROR with the system's error
 * number on failure. */
ZT_EXTERN(ZTStatus) ZT_KillProcess(ZTProcess *process);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_PROCESS_H */
