/* Polling, the obsolete select with its descriptor sets, and pollable
 * events. */
#ifndef ZOTA_ZT_POLL_H
#define ZOTA_ZT_POLL_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

/* Events asked for (in_flags) and found (out_flags). ZT_POLL_NVAL: the
 * descriptor is not an open descriptor of the runtime, or its native handle
 * is no longer open. ZT_POLL_ERR is never reported. */
#define ZT_POLL_READ 0x1
#define ZT_POLL_WRITE 0x2
#define ZT_POLL_EXCEPT 0x4
#define ZT_POLL_ERR 0x8
#define ZT_POLL_NVAL 0x10

/* One element of a poll. fd may be null; such an element, and one with
 * in_flags 0, is skipped and ends with out_flags 0. */
typedef struct ZTPollDesc {
    ZTFileDesc *fd;
    ZTInt16 in_flags;
    ZTInt16 out_flags;
} ZTPollDesc;

/* Waits until at least one element is ready or the time-out passes. Each
 * descriptor's top layer is asked first (a layer holding buffered data is
 * ready without waiting); only when none is ready does the call wait on the
 * native sockets. Returns the number of elements with non-zero out_flags, 0
 * on time-out (all out_flags 0), or -1: ZT_PENDING_INTERRUPT_ERROR when the
 * thread was interrupted before or during the wait. Any number of
 * descriptors, with native handles of any value, can be polled. */
ZT_EXTERN(ZTInt32) ZT_Poll(ZTPollDesc *pds, ZTIntn npds, ZTIntervalTime timeout);

/* --- the obsolete select ------------------------------------------------------ */

#define ZT_MAX_SELECT_DESC 1024

/* A select set: runtime descriptors in harray, native handles in narray
 * (which take no part in ZT_Select). */
typedef struct ZT_fd_set {
    ZTUint32 hsize;
    ZTFileDesc *harray[ZT_MAX_SELECT_DESC];
    ZTUint32 nsize;
    ZTInt32 narray[ZT_MAX_SELECT_DESC];
} ZT_fd_set;

/* Obsolete: use ZT_Poll. The first argument is ignored; any set may be
 * null. On a positive result each given set holds exactly its ready
 * descriptors; on 0 (time-out) or -1 the sets are as they were. A descriptor
 * that is not open fails the call with ZT_BAD_DESCRIPTOR_ERROR. */
ZT_EXTERN(ZTInt32) ZT_Select(ZTIntn unused, ZT_fd_set *readfds, ZT_fd_set *writefds,
                             ZT_fd_set *exceptfds, ZTIntervalTime timeout);

/* Set operations. ZT_FD_SET and ZT_FD_NSET on a full set are caller errors:
 * an assertion, and the set stays unchanged. ZT_FD_CLR removes the first
 * occurrence. The ISSET calls return 1 or 0. */
ZT_EXTERN(void) ZT_FD_ZERO(ZT_fd_set *set);
ZT_EXTERN(void) ZT_FD_SET(ZTFileDesc *fd, ZT_fd_set *set);
ZT_EXTERN(void) ZT_FD_CLR(ZTFileDesc *fd, ZT_fd_set *set);
ZT_EXTERN(ZTInt32) ZT_FD_ISSET(ZTFileDesc *fd, ZT_fd_set *set);
ZT_EXTERN(void) ZT_FD_NSET(ZTInt32 osfd, ZT_fd_set *set);
ZT_EXTERN(void) ZT_FD_NCLR(ZTInt32 osfd, ZT_fd_set *set);
ZT_EXTERN(ZTInt32) ZT_FD_NISSET(ZTInt32 osfd, ZT_fd_set *set);

/* --- pollable events ------------------------------------------------------------ */

/* A descriptor that polls as readable (ZT_POLL_READ) exactly while it is
 * set. Null on failure. Destroy it with ZT_DestroyPollableEvent, not
 * ZT_Close. */
ZT_EXTERN(ZTFileDesc *) ZT_NewPollableEvent(void);
ZT_EXTERN(ZTStatus) ZT_DestroyPollableEvent(ZTFileDesc *event);
/* Sets the event; any thread may call it. Setting a set event is allowed. */
ZT_EXTERN(ZTStatus) ZT_SetPollableEvent(ZTFileDesc *event);
/* Waits until the event is set and clears it; one wait consumes any number
 * of earlier sets (up to 1024). Interruptible. */
ZT_EXTERN(ZTStatus) ZT_WaitForPollableEvent(ZTFileDesc *event);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_POLL_H */
