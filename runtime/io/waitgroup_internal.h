// Records of wait groups: the group, its table of registered descriptors
// and the enumerator.
#ifndef ZOTA_IO_WAITGROUP_INTERNAL_H
#define ZOTA_IO_WAITGROUP_INTERNAL_H

#include <zota.h>

#include "core/clist.h"

// Open-addressing table of registered descriptors, keyed by their socket.
// Its length is always one of the sizes in _zt_mwTableSizes.
struct _ZTWaiterHash {
    ZTUint16 count;          // descriptors in the table
    ZTUint16 length;         // slots
    ZTRecvWait **recv_wait;  // the slots; null when empty
    // One byte per slot, set for a descriptor whose socket was found never
    // connected: it is not polled again and leaves by time-out or cancel.
    ZTUint8 *idle;
};

enum ZTMWGroupState : ZTInt32 {
    _zt_mw_running = 0,
    _zt_mw_stopping = 1,
    _zt_mw_stopped = 2,
};

struct ZTWaitGroup {
    ZTCList group_link;  // in mw_state.group_list; guarded by mw_lock
    // Everything below is guarded by ml. ml comes after mw_lock in the lock
    // order (the two are never held together here) and before the locks of
    // the descriptors polled or received from, which are taken with ml
    // released.
    ZTLock *ml;
    ZTRecvWaitLink io_ready;  // finished descriptors not yet handed out, oldest first
    ZTMWGroupState state;
    ZTCondVar *io_taken;      // a thread took a ready descriptor
    ZTCondVar *io_complete;   // a descriptor became ready, or the poller role is free
    ZTCondVar *new_business;  // the poller waits here while nothing is registered
    ZTCondVar *mw_manage;     // the group became stopped
    ZTThread *poller;         // the thread polling for the group, or null
    ZTUint16 waiting_threads; // threads inside ZT_WaitRecvReady, the poller included
    ZTUint16 polling_count;   // capacity of polling_list
    ZTUint32 p_timestamp;     // raised each time the table is rebuilt
    ZTPollDesc *polling_list;
    ZTIntervalTime last_poll;
    _ZTWaiterHash waiter;
};

enum : ZTUint32 {
    _ZT_ENUM_SEALED = 0x0EADFACE,
    _ZT_ENUM_UNSEALED = 0,
};

struct ZTMWaitEnumerator {
    ZTWaitGroup *group;  // null: the default group, resolved per enumeration
    ZTThread *thread;    // the thread enumerating
    ZTUint32 seal;
    ZTUint32 p_timestamp;  // the group's counter when the enumeration began
    ZTUintn waiter;        // next slot to look at
    ZTUintn index;         // slots passed
    ZTWaitGroup *current;  // the group of the enumeration under way
};

// The sizes the table grows through.
inline constexpr ZTUint16 _zt_mwTableSizes[] = {59,    179,   521,   907,   1427,  2711,  3917,
                                                5021,  8219,  11549, 18911, 26711, 33749, 44771};
// Slots probed for one socket before an insert gives up (and the table grows).
inline constexpr int _zt_mwMaxProbes = 11;

#endif  // ZOTA_IO_WAITGROUP_INTERNAL_H
