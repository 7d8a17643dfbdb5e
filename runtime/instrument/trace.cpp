// Trace points and the process-wide trace buffer: recording entries, copying
// them out, and the recording routine that writes full segments to the trace
// file.
//
// The buffer is a ring of two equal segments. A recording thread claims a
// slot under the trace lock and fills it outside the lock; the fill that
// completes a segment hands it to the recorder through the log lock and its
// condition variable. Slots are written and read with relaxed atomic word
// accesses, so that a copy racing with a fill is well defined (it may see a
// half-written entry, which is accepted) rather than undefined behaviour.
#include <string.h>

#include <atomic>
#include <mutex>

#include "core/runtime.h"
#include "instrument/namelist.h"
#include "threads/thread_internal.h"

namespace {

// Trace state and trace point state.
constexpr ZTInt32 kRunning = 1;
constexpr ZTInt32 kSuspended = 2;

constexpr ZTInt32 kSegments = 2;

// Recording states: the log order (what the program asked for), the log state
// (what the recorder has acted on) and the recorder state (its own mode).
enum : ZTInt32 {
    kNotRunning = 0,
    kReset = 1,
    kActive = 2,
    kSuspend = 3,
    kResume = 4,
    kStop = 5,
};

struct TracePoint {
    ZTCList link;  // in its group's members
    zt_names::Group *qName;
    std::atomic<ZTInt32> state;  // kRunning or kSuspended; read by ZT_Trace without a lock
    char name[zt_names::kNameMax + 1];
    char description[zt_names::kDescMax + 1];
};

struct TraceState {
    // names.lock is the trace lock: guards the group list, the buffer with its
    // sizes, next, the fetch position and flag, and the buffer generation.
    // Taken before the log lock, never while holding it;
    // ZTTraceLockTraceHandles holds it for a caller.
    zt_names::NameList names;
    std::atomic<ZTInt32> traceState;     // kRunning or kSuspended
    std::atomic<ZTInt32> requestedSize;  // bytes; read without a lock by ZT_GetTraceOption

    ZTTraceEntry *buffer;  // null when it could not be made
    ZTInt32 perSegment;    // entries per segment
    ZTInt32 last;          // index of the last slot
    ZTInt32 next;          // the slot the next entry goes to
    ZTInt32 fetchPos;      // the first slot ZT_GetTraceEntries has not copied
    bool fetchLost;        // entries were overwritten before a fetch copied them
    ZTUint32 generation;   // counts new buffers; written under both locks

    // Threads using the buffer outside the trace lock (a recording thread
    // filling its slot, the recorder copying a segment). They register under
    // the trace lock; a new buffer waits, holding it, until none is left
    // before it frees the old one.
    std::atomic<ZTInt32> users;
    // Fills per segment; the fill that brings one to perSegment completes
    // the segment.
    std::atomic<ZTUint32> filled[kSegments];

    // The log lock: guards what passes between recording threads and the
    // recorder: the log count, order and state, the recorder state and the
    // lost-segment count. Innermost.
    ZTLock *logLock;
    ZTCondVar *logCV;   // bound to logLock; the recorder waits on it
    ZTInt32 logCount;   // full segments not yet taken by the recorder
    ZTInt32 logOrder;
    ZTInt32 logState;
    ZTInt32 recorderState;
    ZTInt32 lostSegments;
};

constexpr zt_names::Texts kTexts = {
    "ZTTrace: Create: QName: %s %p, RName: %s %p\n\t",
    "ZTTrace: Deleting: QName: %s, RName: %s",
    "ZTTrace: Deleting RName: %s, %p",
    "ZTTrace: Deleting unused QName: %s, %p",
    "ZTTrace: GetConterNameFromHandle: QNp: %p, RNp: %p,\n\tQName: %s, RName: %s, Desc: %s",
    "ZTTrace: FindNextQname: Handle: %p, Returns: %p",
    "ZTTrace: FindNextRname: Rhandle: %p, QHandle: %p, Returns: %p",
};

// Set once, by the first call that needs the state, and kept for the process.
std::atomic<TraceState *> traceState;

TraceState *existing() { return traceState.load(std::memory_order_acquire); }

TracePoint *asPoint(ZTTraceHandle h) { return static_cast<TracePoint *>(h); }

// Notifies the log condition variable, whose lock the caller holds. The
// internal call, since recording threads need not be known to the runtime.
void wakeRecorder(TraceState *s) { _ZT_NotifyCondVar(s->logCV, _ZT_MD_CURRENT_THREAD()); }

// --- slots -----------------------------------------------------------------------

template <typename T>
void put(T *field, T value)
{
    __atomic_store_n(field, value, __ATOMIC_RELAXED);
}

template <typename T>
T get(const T *field)
{
    return __atomic_load_n(field, __ATOMIC_RELAXED);
}

void fillSlot(ZTTraceEntry *slot, ZTTraceHandle handle, const ZTUint32 (&data)[8])
{
    put(&slot->thread, _ZT_MD_CURRENT_THREAD());
    put(&slot->handle, handle);
    put(&slot->time, ZT_Now());
    for (int i = 0; i < 8; i++)
        put(&slot->data[i], data[i]);
}

void copySlots(ZTTraceEntry *out, const ZTTraceEntry *from, ZTInt32 n)
{
    for (ZTInt32 k = 0; k < n; k++) {
        out[k].thread = get(&from[k].thread);
        out[k].handle = get(&from[k].handle);
        out[k].time = get(&from[k].time);
        for (int i = 0; i < 8; i++)
            out[k].data[i] = get(&from[k].data[i]);
    }
}

// --- the buffer ------------------------------------------------------------------

// Replaces the buffer by one of the requested size. Called with the trace
// lock held; waits until nobody uses the old buffer any more.
void newBuffer(TraceState *s)
{
    while (s->users.load(std::memory_order_acquire) != 0)
        _ZT_MD_YIELD();
    ZT_Free(s->buffer);
    s->buffer = nullptr;

    ZTInt32 requested = s->requestedSize.load(std::memory_order_relaxed);
    ZTInt32 perSegment = requested > 0 ? requested / (kSegments * ZTInt32(sizeof(ZTTraceEntry))) : 0;
    ZTInt32 entries = kSegments * perSegment;
    ZT_LOG(s->names.log, ZT_LOG_ERROR,
           ("NewTraceBuffer: logSegments: %ld, logEntries: %ld, logEntriesPerSegment: %ld, "
            "logSegSize: %ld",
            static_cast<long>(kSegments), static_cast<long>(entries), static_cast<long>(perSegment),
            static_cast<long>(perSegment * sizeof(ZTTraceEntry))));
    // Zeroed, so that a slot claimed but not yet filled never shows old heap
    // contents to a fetch.
    if (perSegment > 0)
        s->buffer = static_cast<ZTTraceEntry *>(
            ZT_Calloc(static_cast<ZTUint32>(entries), sizeof(ZTTraceEntry)));
    if (!s->buffer) {
        ZT_LOG(s->names.log, ZT_LOG_ERROR, ("ZTTrace: Failed to get trace buffer"));
        perSegment = entries = 0;
    } else {
        ZT_LOG(s->names.log, ZT_LOG_DEBUG,
               ("ZTTrace: Got trace buffer of size: %ld, at %p",
                static_cast<long>(entries * sizeof(ZTTraceEntry)), static_cast<void *>(s->buffer)));
    }
    s->perSegment = perSegment;
    s->last = entries - 1;
    s->next = 0;
    s->fetchPos = 0;
    s->fetchLost = true;
    for (auto &f : s->filled)
        f.store(0, std::memory_order_relaxed);

    ZTLockGuard hold(s->logLock);
    s->generation++;
    s->logCount = 0;
    // A stop the recorder has not acted on yet must still reach it.
    if (s->logOrder != kStop)
        s->logOrder = kReset;
    wakeRecorder(s);
}

// The state, made on first use; null (ZT_OUT_OF_MEMORY_ERROR) while memory
// for it cannot be had, and a later call tries again.
TraceState *setUp()
{
    if (TraceState *s = existing())
        return s;
    // Serialises the set-up; taken before any runtime lock. The pieces made
    // before a failure are kept for the next attempt.
    static std::mutex setUpLock;
    static ZTLock *traceLock;
    static ZTLock *logLock;
    static ZTCondVar *logCV;
    static ZTLogModule *log;
    std::lock_guard<std::mutex> hold(setUpLock);
    if (TraceState *s = traceState.load(std::memory_order_relaxed))
        return s;
    if (!traceLock)
        traceLock = ZT_NewLock();
    if (!logLock)
        logLock = ZT_NewLock();
    if (logLock && !logCV)
        logCV = ZT_NewCondVar(logLock);
    if (!log)
        log = ZT_NewLogModule("trace");
    auto *s = traceLock && logCV && log
                  ? static_cast<TraceState *>(ZT_Calloc(1, sizeof(TraceState)))
                  : nullptr;
    if (!s) {
        ZT_SetError(ZT_OUT_OF_MEMORY_ERROR, 0);
        return nullptr;
    }
    s->logLock = logLock;
    s->logCV = logCV;
    zt_names::init(&s->names, traceLock, log, &kTexts);
    s->traceState.store(kRunning, std::memory_order_relaxed);
    s->requestedSize.store(ZTTRACE_DEFAULT_BUFFER_SIZE, std::memory_order_relaxed);
    s->logOrder = kReset;
    s->logState = kNotRunning;
    s->recorderState = kNotRunning;
    {
        ZTLockGuard holdNames(s->names.lock);
        newBuffer(s);
    }
    traceState.store(s, std::memory_order_release);
    return s;
}

// Under the log lock: sets the log order and wakes the recorder.
void signalRecorder(TraceState *s, ZTInt32 order)
{
    ZTLockGuard hold(s->logLock);
    s->logOrder = order;
    wakeRecorder(s);
}

// --- the recorder ------------------------------------------------------------------

// Acts on a new log order. Called by the recorder with the log lock held.
void processOrder(TraceState *s)
{
    switch (s->logOrder) {
    case kReset:
        s->logState = s->logOrder = s->recorderState;
        ZT_LOG(s->names.log, ZT_LOG_DEBUG, ("RecordTraceEntries: LogReset"));
        break;
    case kSuspend:
        s->logState = s->recorderState = kSuspend;
        ZT_LOG(s->names.log, ZT_LOG_DEBUG, ("RecordTraceEntries: LogSuspend"));
        break;
    case kResume:
        s->logOrder = s->logState = s->recorderState = kActive;
        ZT_LOG(s->names.log, ZT_LOG_DEBUG, ("RecordTraceEntries: LogResume"));
        break;
    case kStop:
        s->logState = kStop;
        ZT_LOG(s->names.log, ZT_LOG_DEBUG, ("RecordTraceEntries: LogStop"));
        break;
    default:
        ZT_LOG(s->names.log, ZT_LOG_ERROR,
               ("RecordTraceEntries: Invalid logOrder: %ld", static_cast<long>(s->logOrder)));
        // Taken as acted on, so that the recorder waits again.
        s->logState = s->logOrder;
        break;
    }
}

// The recorder's private copy of a segment, written to the file outside every
// lock.
struct Staging {
    ZTTraceEntry *entries = nullptr;
    ZTInt32 capacity = 0;
};

// Copies segment seg of buffer generation gen into the staging area and
// returns its number of entries; 0 when that buffer is gone or no memory is
// left for the copy.
ZTInt32 copySegment(TraceState *s, ZTUint32 gen, ZTInt32 seg, Staging *st)
{
    const ZTTraceEntry *from;
    ZTInt32 n;
    {
        ZTLockGuard hold(s->names.lock);
        if (s->generation != gen || !s->buffer)
            return 0;
        n = s->perSegment;
        from = s->buffer + seg * n;
        s->users.fetch_add(1, std::memory_order_relaxed);
    }
    if (st->capacity < n) {
        ZT_Free(st->entries);
        st->entries =
            static_cast<ZTTraceEntry *>(ZT_Malloc(static_cast<ZTUint32>(n * sizeof(ZTTraceEntry))));
        st->capacity = st->entries ? n : 0;
    }
    if (st->entries)
        copySlots(st->entries, from, n);
    s->users.fetch_sub(1, std::memory_order_release);
    return st->entries ? n : 0;
}

void writeSegment(TraceState *s, ZTFileDesc *fd, const Staging &st, ZTInt32 n)
{
    ZTInt32 amount = n * static_cast<ZTInt32>(sizeof(ZTTraceEntry));
    ZT_LOG(s->names.log, ZT_LOG_ERROR,
           ("WriteTraceSegment: Buffer: %p, Amount: %ld", static_cast<void *>(st.entries),
            static_cast<long>(amount)));
    ZTInt32 wrote = ZT_Write(fd, st.entries, amount);
    if (wrote == -1) {
        ZT_LOG(s->names.log, ZT_LOG_ERROR,
               ("RecordTraceEntries: ZT_Write() failed. Error: %ld", static_cast<long>(ZT_GetError())));
    } else if (wrote != amount) {
        ZT_LOG(s->names.log, ZT_LOG_ERROR,
               ("RecordTraceEntries: ZT_Write() Tried to write: %ld, Wrote: %ld",
                static_cast<long>(amount), static_cast<long>(wrote)));
    } else {
        ZT_LOG(s->names.log, ZT_LOG_DEBUG,
               ("RecordTraceEntries: ZT_Write(): Buffer: %p, bytes: %ld",
                static_cast<void *>(st.entries), static_cast<long>(wrote)));
    }
}

// Opens the trace file for writing, emptied when it exists, so that no
// entries of an earlier run follow this run's. Opening with creation keeps an
// existing file's contents, so an existing file is opened with truncation
// first and only a missing one is created.
ZTFileDesc *openEmptied(const char *path)
{
    ZTFileDesc *fd = ZT_Open(path, ZT_WRONLY | ZT_TRUNCATE, 0666);
    return fd ? fd : ZT_Open(path, ZT_WRONLY | ZT_CREATE_FILE, 0666);
}

}  // namespace

// --- trace points ---------------------------------------------------------------------

ZTTraceHandle ZT_CreateTrace(const char *qName, const char *rName, const char *description)
{
    ZT_ENSURE_INIT();
    TraceState *s = setUp();
    if (!s)
        return nullptr;
    ZT_LOG(s->names.log, ZT_LOG_DEBUG,
           ("ZTTRACE: CreateTrace: Qname: %s, RName: %s", qName ? qName : "", rName ? rName : ""));
    return zt_names::create<TracePoint>(
        &s->names, qName, rName, description,
        [](TracePoint *p) {
            p->state.store(kRunning, std::memory_order_relaxed);
            return true;
        },
        [](TracePoint *) {});
}

void ZT_DestroyTrace(ZTTraceHandle handle)
{
    if (TracePoint *p = asPoint(handle))
        zt_names::destroy(&existing()->names, p, [](TracePoint *) {});
}

ZTTraceHandle ZT_GetTraceHandleFromName(const char *qName, const char *rName)
{
    ZT_ENSURE_INIT();
    TraceState *s = existing();
    if (!s)
        return nullptr;
    ZT_LOG(s->names.log, ZT_LOG_DEBUG,
           ("ZTTrace: GetTraceHandleFromName:\n\tQName: %s, RName: %s", qName ? qName : "",
            rName ? rName : ""));
    // Without the trace lock, so that a caller holding it through
    // ZTTraceLockTraceHandles can look names up.
    return zt_names::lookup<TracePoint>(&s->names, qName, rName);
}

void ZT_GetTraceNameFromHandle(ZTTraceHandle handle, const char **qName, const char **rName,
                               const char **description)
{
    zt_names::names(&existing()->names, asPoint(handle), qName, rName, description);
}

ZTTraceHandle ZT_FindNextTraceQname(ZTTraceHandle handle)
{
    TraceState *s = existing();
    return s ? zt_names::nextGroup(&s->names, static_cast<zt_names::Group *>(handle)) : nullptr;
}

ZTTraceHandle ZT_FindNextTraceRname(ZTTraceHandle rhandle, ZTTraceHandle qhandle)
{
    TraceState *s = existing();
    return s ? zt_names::nextMember(&s->names, asPoint(rhandle),
                                    static_cast<zt_names::Group *>(qhandle))
             : nullptr;
}

// --- recording -----------------------------------------------------------------------------

void ZT_Trace(ZTTraceHandle handle, ZTUint32 userData0, ZTUint32 userData1, ZTUint32 userData2,
              ZTUint32 userData3, ZTUint32 userData4, ZTUint32 userData5, ZTUint32 userData6,
              ZTUint32 userData7)
{
    TraceState *s = existing();
    TracePoint *p = asPoint(handle);
    if (s->traceState.load(std::memory_order_relaxed) == kSuspended ||
        p->state.load(std::memory_order_relaxed) == kSuspended)
        return;

    ZTTraceEntry *slot;
    ZTInt32 index, perSegment;
    ZTUint32 gen;
    {
        ZTLockGuard hold(s->names.lock);
        if (!s->buffer)
            return;
        index = s->next;
        s->next = index == s->last ? 0 : index + 1;
        if (!s->fetchLost && s->next == s->fetchPos)
            s->fetchLost = true;
        slot = s->buffer + index;
        perSegment = s->perSegment;
        gen = s->generation;
        s->users.fetch_add(1, std::memory_order_relaxed);
    }

    const ZTUint32 data[8] = {userData0, userData1, userData2, userData3,
                              userData4, userData5, userData6, userData7};
    fillSlot(slot, handle, data);
    // A segment is handed over once its slots are filled, not merely claimed,
    // so the recorder never writes an entry that is still being filled.
    std::atomic<ZTUint32> &filled = s->filled[index / perSegment];
    bool full = filled.fetch_add(1, std::memory_order_acq_rel) + 1 == ZTUint32(perSegment);
    if (full)
        filled.fetch_sub(ZTUint32(perSegment), std::memory_order_relaxed);
    s->users.fetch_sub(1, std::memory_order_release);

    if (full) {
        ZTLockGuard hold(s->logLock);
        if (s->generation == gen) {
            s->logCount++;
            wakeRecorder(s);
        }
    }
}

ZTBool ZT_GetTraceEntries(ZTTraceEntry *buffer, ZTInt32 count, ZTInt32 *found)
{
    ZT_ENSURE_INIT();
    TraceState *s = existing();
    if (!s) {
        *found = 0;
        return ZT_FALSE;
    }
    ZTLockGuard hold(s->names.lock);
    ZT_LOG(s->names.log, ZT_LOG_ERROR,
           ("ZT_GetTraceEntries: Next: %ld, LastSeen: %ld", static_cast<long>(s->next),
            static_cast<long>(s->fetchPos)));
    ZTInt32 copied = 0;
    auto copyUpTo = [&](ZTInt32 end) {
        ZTInt32 n = end - s->fetchPos;
        if (n > count - copied)
            n = count - copied;
        if (n <= 0)
            return;
        copySlots(buffer + copied, s->buffer + s->fetchPos, n);
        copied += n;
        s->fetchPos += n;
    };
    if (s->buffer) {
        if (s->fetchPos <= s->next) {
            copyUpTo(s->next);
        } else {
            // The ring wrapped since the last fetch: the older part first.
            copyUpTo(s->last + 1);
            if (s->fetchPos > s->last) {
                s->fetchPos = 0;
                ZT_LOG(s->names.log, ZT_LOG_DEBUG,
                       ("ZT_GetTraceEntries: Copied: %ld, LastSeen: %ld", static_cast<long>(copied),
                        static_cast<long>(s->fetchPos)));
                copyUpTo(s->next);
            }
        }
    }
    ZT_LOG(s->names.log, ZT_LOG_DEBUG,
           ("ZT_GetTraceEntries: Copied: %ld, LastSeen: %ld", static_cast<long>(copied),
            static_cast<long>(s->fetchPos)));
    *found = copied;
    ZTBool lost = s->fetchLost ? ZT_TRUE : ZT_FALSE;
    s->fetchLost = false;
    return lost;
}

// --- options --------------------------------------------------------------------------------

void ZT_SetTraceOption(ZTTraceOption command, void *value)
{
    ZT_ENSURE_INIT();
    TraceState *s = setUp();
    if (!s)
        return;
    switch (command) {
    case ZTTraceBufSize: {
        ZTInt32 size = *static_cast<ZTInt32 *>(value);
        ZTLockGuard hold(s->names.lock);
        s->requestedSize.store(size, std::memory_order_relaxed);
        newBuffer(s);
        ZT_LOG(s->names.log, ZT_LOG_DEBUG, ("ZTSetTraceOption: ZTTraceBufSize: %ld", static_cast<long>(size)));
        break;
    }
    case ZTTraceEnable:
    case ZTTraceDisable: {
        ZTTraceHandle h = *static_cast<ZTTraceHandle *>(value);
        bool enable = command == ZTTraceEnable;
        asPoint(h)->state.store(enable ? kRunning : kSuspended, std::memory_order_relaxed);
        ZT_LOG(s->names.log, ZT_LOG_DEBUG,
               (enable ? "ZTSetTraceOption: ZTTraceEnable: %p" : "ZTSetTraceOption: ZTTraceDisable: %p",
                h));
        break;
    }
    case ZTTraceSuspend:
        s->traceState.store(kSuspended, std::memory_order_relaxed);
        ZT_LOG(s->names.log, ZT_LOG_DEBUG, ("ZTSetTraceOption: ZTTraceSuspend"));
        break;
    case ZTTraceResume:
        s->traceState.store(kRunning, std::memory_order_relaxed);
        ZT_LOG(s->names.log, ZT_LOG_DEBUG, ("ZTSetTraceOption: ZTTraceResume"));
        break;
    case ZTTraceSuspendRecording:
        signalRecorder(s, kSuspend);
        ZT_LOG(s->names.log, ZT_LOG_DEBUG, ("ZTSetTraceOption: ZTTraceSuspendRecording"));
        break;
    case ZTTraceResumeRecording: {
        ZTLockGuard hold(s->logLock);
        if (s->logState == kSuspend) {
            s->logOrder = kResume;
            wakeRecorder(s);
        }
        ZT_LOG(s->names.log, ZT_LOG_DEBUG, ("ZTSetTraceOption: ZTTraceResumeRecording"));
        break;
    }
    case ZTTraceLockTraceHandles:
        ZT_Lock(s->names.lock);
        ZT_LOG(s->names.log, ZT_LOG_DEBUG, ("ZTSetTraceOption: ZTTraceLockTraceHandles"));
        break;
    case ZTTraceUnLockHandles:
        ZT_Unlock(s->names.lock);
        ZT_LOG(s->names.log, ZT_LOG_DEBUG, ("ZTSetTraceOption: ZTTraceUnLockHandles"));
        break;
    case ZTTraceStopRecording:
        signalRecorder(s, kStop);
        ZT_LOG(s->names.log, ZT_LOG_DEBUG, ("ZTSetTraceOption: ZTTraceStopRecording"));
        break;
    default:
        ZT_LOG(s->names.log, ZT_LOG_ERROR,
               ("ZTSetTraceOption: Invalid command %ld", static_cast<long>(command)));
        break;
    }
}

void ZT_GetTraceOption(ZTTraceOption command, void *value)
{
    ZT_ENSURE_INIT();
    TraceState *s = setUp();
    if (!s)
        return;
    if (command == ZTTraceBufSize) {
        ZTInt32 size = s->requestedSize.load(std::memory_order_relaxed);
        *static_cast<ZTInt32 *>(value) = size;
        ZT_LOG(s->names.log, ZT_LOG_DEBUG, ("ZTGetTraceOption: ZTTraceBufSize: %ld", static_cast<long>(size)));
    } else {
        ZT_LOG(s->names.log, ZT_LOG_ERROR,
               ("ZTGetTraceOption: Invalid command %ld", static_cast<long>(command)));
    }
}

// --- the recording routine ----------------------------------------------------------------

namespace {

// The recording routine proper, on a thread the runtime knows.
void recordEntries(TraceState *s)
{
    ZT_LOG(s->names.log, ZT_LOG_DEBUG, ("ZT_RecordTraceEntries: begins"));
    {
        ZTLockGuard hold(s->logLock);
        s->lostSegments = 0;
        s->logState = kReset;
    }

    const char *path = ZT_GetEnv("ZOTA_TRACE_LOG");
    ZTFileDesc *fd = nullptr;
    if (!path) {
        ZT_LOG(s->names.log, ZT_LOG_ERROR,
               ("RecordTraceEntries: Environment variable not defined. Exiting"));
    } else {
        fd = openEmptied(path);
        if (!fd) {
            ZT_LOG(s->names.log, ZT_LOG_ERROR,
                   ("RecordTraceEntries: Cannot open %s as trace log file. OS error: %ld", path,
                    static_cast<long>(ZT_GetOSError())));
        }
    }
    if (!fd) {
        ZT_LOG(s->names.log, ZT_LOG_DEBUG, ("ZT_RecordTraceEntries: Failed to initialize"));
        return;
    }

    Staging staging;
    ZTInt32 current = 0;  // the segment the recorder takes next
    ZTUint32 gen;         // the buffer generation current refers to
    {
        ZTLockGuard hold(s->logLock);
        gen = s->generation;
    }
    for (;;) {
        ZTInt32 take = -1;
        ZTInt32 mode;
        {
            ZTLockGuard hold(s->logLock);
            if (s->logState == kStop) {
                // The stop is used up, so that a recorder started later runs;
                // one given before any recorder acted on it stays pending.
                s->logOrder = kReset;
                break;
            }
            while (s->logCount == 0 && s->logOrder == s->logState)
                ZT_WaitCondVar(s->logCV, ZT_INTERVAL_NO_TIMEOUT);
            if (s->logOrder != s->logState)
                processOrder(s);
            // A new buffer starts filling at its first segment.
            if (s->generation != gen) {
                gen = s->generation;
                current = 0;
            }
            if (s->logCount > 0) {
                if (s->logCount > kSegments) {
                    // Segments completed more than a lap ago were overwritten:
                    // of the rest, the oldest comes first.
                    s->lostSegments += s->logCount - kSegments;
                    current = (current + s->logCount) % kSegments;
                    s->logCount = kSegments;
                    ZT_LOG(s->names.log, ZT_LOG_DEBUG,
                           ("ZT_RecordTraceEntries: LostData segments: %ld",
                            static_cast<long>(s->lostSegments)));
                }
                s->logCount--;
                take = current;
                current = (current + 1) % kSegments;
            }
            mode = s->recorderState;
        }
        if (take < 0)
            continue;
        if (mode == kSuspend) {
            ZT_LOG(s->names.log, ZT_LOG_DEBUG, ("RecordTraceEntries: ZT_Write(): is suspended"));
            continue;
        }
        if (ZTInt32 n = copySegment(s, gen, take, &staging))
            writeSegment(s, fd, staging, n);
    }

    ZT_Close(fd);
    ZT_Free(staging.entries);
    ZT_LOG(s->names.log, ZT_LOG_DEBUG, ("RecordTraceEntries: exiting"));
}

}  // namespace

void ZT_RecordTraceEntries(void)
{
    ZT_ENSURE_INIT();
    TraceState *s = setUp();
    if (!s)
        return;
    // The recorder waits on a condition variable, which needs a thread the
    // runtime knows: a thread of the program's own is made known meanwhile.
    bool attached = false;
    if (!_ZT_MD_CURRENT_THREAD()) {
        if (!_ZTI_AttachThread(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, nullptr, 0)) {
            ZT_LOG(s->names.log, ZT_LOG_DEBUG, ("ZT_RecordTraceEntries: Failed to initialize"));
            return;
        }
        attached = true;
    }
    recordEntries(s);
    if (attached)
        _ZTI_DetachThread();
}
