/* Wait groups: waiting for receives on many descriptors at once. */
#ifndef ZOTA_ZT_WAITGROUP_H
#define ZOTA_ZT_WAITGROUP_H

#include "zt_types.h"

ZT_BEGIN_EXTERN_C

/* The outcome of a receive-wait descriptor. */
typedef enum ZTMWStatus {
    ZT_MW_PENDING = 1,    /* registered, not finished yet */
    ZT_MW_SUCCESS = 0,    /* readable; the data is in the buffer */
    ZT_MW_FAILURE = -1,   /* readable, but the receive failed */
    ZT_MW_TIMEOUT = -2,   /* the time-out passed first */
    ZT_MW_INTERRUPT = -3  /* cancelled, or the group was stopped */
} ZTMWStatus;

/* The group's link of a descriptor; the caller leaves it alone. */
typedef struct ZTRecvWaitLink {
    struct ZTRecvWaitLink *next;
    struct ZTRecvWaitLink *prev;
} ZTRecvWaitLink;

/* A receive wait, owned by the caller; the group only links it. Fill in fd
 * (not null), timeout and buffer; the group sets outcome and bytesRecv. A
 * null buffer start or zero length receives nothing. */
typedef struct ZTRecvWait {
    ZTRecvWaitLink internal;
    ZTFileDesc *fd;
    ZTMWStatus outcome;
    ZTIntervalTime timeout; /* counted down while the descriptor waits */
    ZTInt32 bytesRecv;
    struct {
        char *start;
        ZTUint32 length;
    } buffer;
} ZTRecvWait;

typedef struct ZTWaitGroup ZTWaitGroup;
typedef struct ZTMWaitEnumerator ZTMWaitEnumerator;

/* In every call a null group means the process's default group, which
 * ZT_AddWaitFileDesc and ZT_WaitRecvReady create on first use; the other
 * calls fail with ZT_INVALID_ARGUMENT_ERROR while it does not exist. */

/* A new, empty group (size is not used). Null with ZT_OUT_OF_MEMORY_ERROR. */
ZT_EXTERN(ZTWaitGroup *) ZT_CreateWaitGroup(ZTIntn size);
/* Frees a group no thread waits in, with no descriptor registered or ready;
 * otherwise ZT_INVALID_STATE_ERROR. */
ZT_EXTERN(ZTStatus) ZT_DestroyWaitGroup(ZTWaitGroup *group);
/* Registers desc (outcome becomes ZT_MW_PENDING). Fails with
 * ZT_INVALID_ARGUMENT_ERROR when desc is already registered,
 * ZT_INVALID_STATE_ERROR when the group is being or has been cancelled (the
 * outcome is then ZT_MW_INTERRUPT), ZT_OUT_OF_MEMORY_ERROR. */
ZT_EXTERN(ZTStatus) ZT_AddWaitFileDesc(ZTWaitGroup *group, ZTRecvWait *desc);
/* Waits for the next finished descriptor and returns it. On ZT_MW_SUCCESS
 * the data has been received into its buffer (bytesRecv; a failed receive
 * turns the outcome into ZT_MW_FAILURE); a timed-out descriptor comes with
 * ZT_IO_TIMEOUT_ERROR and a cancelled one with ZT_PENDING_INTERRUPT_ERROR as
 * the thread's error. Null on failure: ZT_PENDING_INTERRUPT_ERROR when the
 * thread is interrupted, ZT_INVALID_STATE_ERROR when the group is cancelled.
 * Any number of threads may wait in one group. */
ZT_EXTERN(ZTRecvWait *) ZT_WaitRecvReady(ZTWaitGroup *group);
/* Finishes a registered descriptor with ZT_MW_INTERRUPT; a waiting thread
 * returns it. Succeeds without change when it is already finished and not
 * yet handed out; ZT_INVALID_ARGUMENT_ERROR when the group does not know it. */
ZT_EXTERN(ZTStatus) ZT_CancelWaitFileDesc(ZTWaitGroup *group, ZTRecvWait *desc);
/* Stops the group (waiting threads return null) and hands back its
 * descriptors one per call, the unfinished ones with ZT_MW_INTERRUPT. Null
 * with ZT_GROUP_EMPTY_ERROR when none is left; the group can then be
 * destroyed. */
ZT_EXTERN(ZTRecvWait *) ZT_CancelWaitGroup(ZTWaitGroup *group);

/* Enumeration of the registered, unfinished descriptors. Null with
 * ZT_OUT_OF_MEMORY_ERROR. */
ZT_EXTERN(ZTMWaitEnumerator *) ZT_CreateMWaitEnumerator(ZTWaitGroup *group);
/* With previous null, starts an enumeration and returns the first
 * descriptor; otherwise the one after. Null with no error at the end, and
 * with ZT_INVALID_ARGUMENT_ERROR for a destroyed enumerator or a thread
 * other than the one that started the enumeration. An enumeration that sees
 * the table rebuilt starts again from the beginning. */
ZT_EXTERN(ZTRecvWait *) ZT_EnumerateWaitGroup(ZTMWaitEnumerator *enumerator,
                                              const ZTRecvWait *previous);
ZT_EXTERN(ZTStatus) ZT_DestroyMWaitEnumerator(ZTMWaitEnumerator *enumerator);

ZT_END_EXTERN_C

#endif /* ZOTA_ZT_WAITGROUP_H */
