// The records of monitors (plain and cached) and of semaphores.
#ifndef ZOTA_THREADS_MONITOR_H
#define ZOTA_THREADS_MONITOR_H

#include "threads/thread_internal.h"

struct ZTMonitor {
    const char *name;  // ZT_NewNamedMonitor's name, not copied; or null
    // The monitor's lock: its owner is the thread inside the monitor. Taken
    // after the monitor-cache lock when both are held.
    ZTLock *lock;
    ZTCondVar *cvar;  // bound to lock
    // How often the owner has entered; meaningful only to the owner.
    ZTInt32 entryCount;
};

struct ZTSemaphore {
    // Its lock guards count and waiters; a leaf lock.
    ZTCondVar *cvar;
    ZTUint32 count;
    ZTInt32 waiters;  // threads blocked in ZT_WaitSem
};

// "[%p] owner=%d[%p] count=%ld" while held, "[%p]" when free.
void _ZT_MonitorToString(ZTMonitor *mon, char *buf, ZTUint32 buflen);

// The monitor cache's free entries and bucket count, read under its lock.
void _ZT_MonitorCacheCounts(ZTUint32 *freeEntries, ZTUint32 *buckets);

#endif  // ZOTA_THREADS_MONITOR_H
