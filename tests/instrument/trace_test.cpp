// Trace: entries recorded from several threads and written by the recording
// routine to the file ZOTA_TRACE_LOG names, read back entry by entry; points
// enabled and disabled, tracing suspended; fetching across the wrap and the
// lost-data flag; the recorder's suspension, lost segments and missing file;
// buffer size changes while threads record.
#include <gtest/gtest.h>
#include <zota.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "instrument/trace_reader.h"

namespace {

// On this platform pointers take 8 bytes, so an entry is 56.
static_assert(sizeof(void *) != 8 || sizeof(ZTTraceEntry) == 56, "entry layout");
static_assert(offsetof(ZTTraceEntry, handle) == sizeof(void *), "entry layout");
static_assert(offsetof(ZTTraceEntry, time) == 2 * sizeof(void *), "entry layout");
static_assert(offsetof(ZTTraceEntry, data) == 2 * sizeof(void *) + 8, "entry layout");

constexpr ZTInt32 kEntry = sizeof(ZTTraceEntry);

ZTIntervalTime ms(ZTUint32 n) { return ZT_MillisecondsToInterval(n); }

template <typename P>
bool eventually(P pred, int limitMs = 10000)
{
    for (int i = 0; i < limitMs && !pred(); i++)
        ZT_Sleep(ms(1));
    return pred();
}

// A buffer of two segments of perSegment entries each.
void setSegments(ZTInt32 perSegment)
{
    ZTInt32 size = 2 * perSegment * kEntry;
    ZT_SetTraceOption(ZTTraceBufSize, &size);
}

void trace(ZTTraceHandle h, ZTUint32 a, ZTUint32 b = 0) { ZT_Trace(h, a, b, 0, 0, 0, 0, 0, 7); }

std::vector<ZTTraceEntry> fetch(ZTInt32 capacity, ZTBool *lost = nullptr)
{
    std::vector<ZTTraceEntry> out(capacity > 0 ? capacity : 1);
    ZTInt32 found = -1;
    ZTBool l = ZT_GetTraceEntries(out.data(), capacity, &found);
    if (lost)
        *lost = l;
    out.resize(found);
    return out;
}

std::vector<ZTUint32> firstWords(const std::vector<ZTTraceEntry> &entries)
{
    std::vector<ZTUint32> v;
    for (auto &e : entries)
        v.push_back(e.data[0]);
    return v;
}

long fileSize(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

std::string readText(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

size_t occurrences(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

// A scratch folder with the trace file path, and the recorder on a thread.
class TraceFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/zota-trace-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        path_ = dir_ + "/trace.bin";
        logPath_ = dir_ + "/log.txt";
    }
    void TearDown() override
    {
        if (recorder_)
            stopRecorder();  // a test that failed half-way
        unlink(path_.c_str());
        unlink(logPath_.c_str());
        rmdir(dir_.c_str());
    }

    static void record(void *) { ZT_RecordTraceEntries(); }

    void startRecorder()
    {
        setenv("ZOTA_TRACE_LOG", path_.c_str(), 1);
        recorder_ = ZT_CreateThread(ZT_USER_THREAD, record, nullptr, ZT_PRIORITY_NORMAL,
                                    ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
        ASSERT_NE(recorder_, nullptr);
    }

    void stopRecorder()
    {
        ZT_SetTraceOption(ZTTraceStopRecording, nullptr);
        ZTThread *t = recorder_;
        recorder_ = nullptr;
        ASSERT_EQ(ZT_JoinThread(t), ZT_SUCCESS);
    }

    // Waits until the trace file holds exactly that many bytes.
    bool fileReaches(long bytes)
    {
        return eventually([&] { return fileSize(path_) == bytes; });
    }

    // Logging for the whole test: read when the runtime starts, so set
    // before the first call.
    void logTraceModule()
    {
        setenv("ZOTA_LOG_MODULES", "trace:4", 1);
        setenv("ZOTA_LOG_FILE", logPath_.c_str(), 1);
    }

    std::string dir_, path_, logPath_;
    ZTThread *recorder_ = nullptr;
};

// Threads that record rounds of entries, waiting between rounds until the
// main thread lets them on, so the recorder keeps up and nothing is lost.
struct Rounds {
    ZTTraceHandle handle = nullptr;
    ZTUint32 perRound = 0;
    int rounds = 0;
    std::atomic<int> roundOpen{0};
    std::atomic<int> doneInRound{0};
};

struct Tracer {
    Rounds *r;
    ZTUint32 id;
    ZTThread *self = nullptr;
};

void traceRounds(void *arg)
{
    auto *t = static_cast<Tracer *>(arg);
    t->self = ZT_GetCurrentThread();
    ZTUint32 seq = 0;
    for (int round = 1; round <= t->r->rounds; round++) {
        while (t->r->roundOpen.load() < round)
            ZT_Sleep(ms(1));
        for (ZTUint32 i = 0; i < t->r->perRound; i++, seq++)
            ZT_Trace(t->r->handle, t->id, seq, 0xA5A5A5A5u, 3, 4, 5, 6, ~seq);
        t->r->doneInRound++;
    }
}

}  // namespace

TEST_F(TraceFileTest, RecorderWritesFullSegmentsThatReadBackEntryByEntry)
{
    ZTTraceHandle h = ZT_CreateTrace("Trace tests", "rounds", "entries from several threads");
    ASSERT_NE(h, nullptr);
    constexpr int kThreads = 4, kRounds = 3;
    constexpr ZTUint32 kPerRound = 250;
    setSegments(kThreads * kPerRound);  // one round fills one segment
    startRecorder();

    ZTTime before = ZT_Now();
    Rounds r;
    r.handle = h;
    r.perRound = kPerRound;
    r.rounds = kRounds;
    // Half of them are threads the runtime does not know: their entries
    // carry no thread record, and they complete segments all the same.
    Tracer tracers[kThreads];
    ZTThread *threads[kThreads / 2];
    std::thread foreign[kThreads / 2];
    for (int i = 0; i < kThreads; i++) {
        tracers[i] = {&r, static_cast<ZTUint32>(i)};
        if (i % 2) {
            foreign[i / 2] = std::thread(traceRounds, &tracers[i]);
            continue;
        }
        threads[i / 2] = ZT_CreateThread(ZT_USER_THREAD, traceRounds, &tracers[i],
                                         ZT_PRIORITY_NORMAL, ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
        ASSERT_NE(threads[i / 2], nullptr);
    }
    for (int round = 1; round <= kRounds; round++) {
        r.roundOpen = round;
        ASSERT_TRUE(eventually([&] { return r.doneInRound.load() == kThreads * round; }));
        ASSERT_TRUE(fileReaches(long(round) * kThreads * kPerRound * kEntry)) << "round " << round;
    }
    for (ZTThread *t : threads)
        ASSERT_EQ(ZT_JoinThread(t), ZT_SUCCESS);
    for (std::thread &t : foreign)
        t.join();
    // A part-filled segment is not written.
    trace(h, 99);
    stopRecorder();
    ZTTime after = ZT_Now();

    TraceFile f = readTraceFile(path_);
    EXPECT_EQ(f.trailing, 0u);
    ASSERT_EQ(f.entries.size(), size_t(kThreads * kRounds * kPerRound));
    std::map<ZTUint32, ZTUint32> nextSeq;  // per tracer, entries arrive in its order
    for (const ZTTraceEntry &e : f.entries) {
        ASSERT_LT(e.data[0], ZTUint32(kThreads));
        const Tracer &t = tracers[e.data[0]];
        EXPECT_EQ(e.thread, t.self);
        EXPECT_EQ(e.thread == nullptr, e.data[0] % 2 == 1);
        EXPECT_EQ(e.handle, h);
        EXPECT_GE(e.time, before);
        EXPECT_LE(e.time, after);
        EXPECT_EQ(e.data[1], nextSeq[e.data[0]]++);
        EXPECT_EQ(e.data[2], 0xA5A5A5A5u);
        EXPECT_EQ(e.data[3] + e.data[4] + e.data[5] + e.data[6], 18u);
        EXPECT_EQ(e.data[7], ~e.data[1]);
    }
    for (auto &[id, n] : nextSeq)
        EXPECT_EQ(n, kRounds * kPerRound) << "tracer " << id;
    ZT_DestroyTrace(h);
}

TEST_F(TraceFileTest, RecorderWritesTheNewestTwoSegmentsOldestFirstAfterFallingBehind)
{
    ZTTraceHandle h = ZT_CreateTrace("Trace tests", "behind", "");
    // Segments completed before any recorder runs: beyond two, the oldest
    // were overwritten.
    for (int completed : {3, 4, 5}) {
        constexpr ZTInt32 kPer = 8;
        setSegments(kPer);
        for (ZTUint32 i = 0; i < ZTUint32(completed * kPer); i++)
            trace(h, i);
        unlink(path_.c_str());
        startRecorder();
        ASSERT_TRUE(fileReaches(2 * kPer * kEntry)) << completed;
        stopRecorder();
        std::vector<ZTUint32> expected;
        for (ZTUint32 i = (completed - 2) * kPer; i < ZTUint32(completed * kPer); i++)
            expected.push_back(i);
        EXPECT_EQ(firstWords(readTraceFile(path_).entries), expected) << completed;
    }
    ZT_DestroyTrace(h);
}

TEST_F(TraceFileTest, SuspendedRecorderDropsSegmentsUntilResumed)
{
    logTraceModule();
    ZTTraceHandle h = ZT_CreateTrace("Trace tests", "suspend", "");
    constexpr ZTInt32 kPer = 16;
    setSegments(kPer);
    startRecorder();
    ZT_SetTraceOption(ZTTraceSuspendRecording, nullptr);
    for (ZTUint32 i = 0; i < 2 * kPer; i++)
        trace(h, i);
    ASSERT_TRUE(eventually([&] {
        ZT_LogFlush();
        return occurrences(readText(logPath_), "RecordTraceEntries: ZT_Write(): is suspended") == 2;
    }));
    EXPECT_EQ(fileSize(path_), 0);

    ZT_SetTraceOption(ZTTraceResumeRecording, nullptr);
    for (ZTUint32 i = 100; i < 100 + kPer; i++)
        trace(h, i);
    ASSERT_TRUE(fileReaches(kPer * kEntry));
    stopRecorder();
    std::vector<ZTUint32> expected;
    for (ZTUint32 i = 100; i < 100 + kPer; i++)
        expected.push_back(i);
    EXPECT_EQ(firstWords(readTraceFile(path_).entries), expected);

    ZT_LogFlush();
    std::string log = readText(logPath_);
    for (const char *line : {"ZT_RecordTraceEntries: begins\n", "RecordTraceEntries: LogSuspend\n",
                             "RecordTraceEntries: LogResume\n", "RecordTraceEntries: LogStop\n",
                             "RecordTraceEntries: exiting\n"})
        EXPECT_EQ(occurrences(log, line), 1u) << line << "\nin:\n" << log;
    ZT_DestroyTrace(h);
}

TEST_F(TraceFileTest, StopGivenBeforeTheRecorderRunsEndsItAndALaterOneEmptiesTheFileAndRuns)
{
    ZTTraceHandle h = ZT_CreateTrace("Trace tests", "restart", "");
    setSegments(2);
    ZT_SetTraceOption(ZTTraceStopRecording, nullptr);
    startRecorder();
    ZTThread *first = recorder_;
    recorder_ = nullptr;
    ASSERT_EQ(ZT_JoinThread(first), ZT_SUCCESS);  // ends without waiting for segments

    // Old contents longer than what this run writes. The recorder runs on
    // a thread of the program's own this time.
    {
        std::ofstream old(path_, std::ios::binary);
        old << std::string(10 * kEntry, 'x');
    }
    std::thread own(ZT_RecordTraceEntries);
    trace(h, 1);
    trace(h, 2);
    ASSERT_TRUE(fileReaches(2 * kEntry));
    ZT_SetTraceOption(ZTTraceStopRecording, nullptr);
    own.join();
    EXPECT_EQ(firstWords(readTraceFile(path_).entries), (std::vector<ZTUint32>{1, 2}));
    ZT_DestroyTrace(h);
}

TEST_F(TraceFileTest, RecorderReturnsAtOnceWithoutAFileToWrite)
{
    logTraceModule();
    struct Case {
        const char *what;
        const char *path;  // null: ZOTA_TRACE_LOG unset
        const char *logged;
    } cases[] = {
        {"unset", nullptr, "RecordTraceEntries: Environment variable not defined. Exiting\n"},
        {"missing folder", "/nonexistent-zota-dir/trace.bin",
         "RecordTraceEntries: Cannot open /nonexistent-zota-dir/trace.bin as trace log file. OS "
         "error: "},
    };
    for (const Case &c : cases) {
        if (c.path)
            setenv("ZOTA_TRACE_LOG", c.path, 1);
        else
            unsetenv("ZOTA_TRACE_LOG");
        ZT_RecordTraceEntries();  // returns instead of waiting for segments
        ZT_LogFlush();
        std::string log = readText(logPath_);
        EXPECT_NE(log.find(c.logged), std::string::npos) << c.what << "\nin:\n" << log;
    }
    EXPECT_EQ(occurrences(readText(logPath_), "ZT_RecordTraceEntries: Failed to initialize\n"), 2u);

    // Tracing goes on without a recorder.
    ZTTraceHandle h = ZT_CreateTrace("Trace tests", "no recorder", "");
    trace(h, 1);
    EXPECT_EQ(firstWords(fetch(10)), std::vector<ZTUint32>{1});
    ZT_DestroyTrace(h);
}

TEST(Trace, DisabledPointsAndSuspendedTracingRecordNothing)
{
    ZTTraceHandle a = ZT_CreateTrace("Switches", "a", "");
    ZTTraceHandle b = ZT_CreateTrace("Switches", "b", "");
    ASSERT_TRUE(a && b);
    fetch(100);  // the flag a new buffer raises

    ZT_SetTraceOption(ZTTraceDisable, &a);
    trace(a, 1);
    trace(b, 2);
    ZT_SetTraceOption(ZTTraceEnable, &a);
    trace(a, 3);
    ZT_SetTraceOption(ZTTraceSuspend, nullptr);
    trace(a, 4);
    trace(b, 5);
    ZT_SetTraceOption(ZTTraceResume, nullptr);
    trace(b, 6);

    std::vector<ZTTraceEntry> got = fetch(100);
    EXPECT_EQ(firstWords(got), (std::vector<ZTUint32>{2, 3, 6}));
    EXPECT_EQ(got[0].handle, b);
    EXPECT_EQ(got[1].handle, a);
    EXPECT_EQ(got[0].thread, ZT_GetCurrentThread());
    ZT_DestroyTrace(a);
    ZT_DestroyTrace(b);
}

TEST(Trace, FetchReturnsOlderPartFirstAfterWrapAndReportsOverwrittenEntriesOnce)
{
    ZTTraceHandle h = ZT_CreateTrace("Fetch", "wrap", "");
    setSegments(5);  // ten slots
    ZTBool lost = ZT_FALSE;
    fetch(100, &lost);
    EXPECT_TRUE(lost);  // a new buffer discards whatever was recorded

    for (ZTUint32 i = 0; i < 7; i++)
        trace(h, i);
    EXPECT_EQ(firstWords(fetch(100, &lost)), (std::vector<ZTUint32>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(lost);

    // Slots 7, 8, 9, then 0 to 2: the fetch crosses the end, limited to 4.
    for (ZTUint32 i = 7; i < 13; i++)
        trace(h, i);
    EXPECT_EQ(firstWords(fetch(4, &lost)), (std::vector<ZTUint32>{7, 8, 9, 10}));
    EXPECT_FALSE(lost);
    EXPECT_EQ(firstWords(fetch(100, &lost)), (std::vector<ZTUint32>{11, 12}));
    EXPECT_FALSE(lost);
    EXPECT_TRUE(fetch(100, &lost).empty());
    EXPECT_FALSE(lost);

    // Twelve more with ten slots: recording passed the fetch position, so
    // only the two newest remain to be copied, and the loss is told once.
    for (ZTUint32 i = 13; i < 25; i++)
        trace(h, i);
    EXPECT_EQ(firstWords(fetch(100, &lost)), (std::vector<ZTUint32>{23, 24}));
    EXPECT_TRUE(lost);
    trace(h, 25);
    EXPECT_EQ(firstWords(fetch(100, &lost)), (std::vector<ZTUint32>{25}));
    EXPECT_FALSE(lost);

    // A capacity of zero copies nothing and keeps the entries for later.
    trace(h, 26);
    EXPECT_TRUE(fetch(0).empty());
    EXPECT_EQ(firstWords(fetch(100)), (std::vector<ZTUint32>{26}));
    ZT_DestroyTrace(h);
}

TEST(Trace, BufferTooSmallForASegmentRecordsNothingUntilResized)
{
    ZTTraceHandle h = ZT_CreateTrace("Size", "small", "");
    ZTInt32 size = 0;
    ZT_GetTraceOption(ZTTraceBufSize, &size);
    EXPECT_EQ(size, ZTTRACE_DEFAULT_BUFFER_SIZE);

    for (ZTInt32 tiny : {2 * kEntry - 1, 0, -5}) {
        ZT_SetTraceOption(ZTTraceBufSize, &tiny);
        ZT_GetTraceOption(ZTTraceBufSize, &size);
        EXPECT_EQ(size, tiny);
        trace(h, 1);
        EXPECT_TRUE(fetch(10).empty()) << tiny;
    }
    setSegments(1);
    trace(h, 2);
    trace(h, 3);
    trace(h, 4);
    EXPECT_EQ(firstWords(fetch(10)), (std::vector<ZTUint32>{4}));  // two slots: 2 and 3 gone
    ZT_DestroyTrace(h);
}

namespace {

struct Churn {
    ZTTraceHandle handle;
    std::atomic<bool> stop{false};
    std::atomic<long> recorded{0};
};

void traceUntilStopped(void *arg)
{
    auto *c = static_cast<Churn *>(arg);
    for (ZTUint32 i = 0; !c->stop.load(); i++) {
        ZT_Trace(c->handle, i, i, i, i, i, i, i, i);
        c->recorded++;
    }
}

void fetchUntilStopped(void *arg)
{
    auto *c = static_cast<Churn *>(arg);
    std::vector<ZTTraceEntry> room(64);
    while (!c->stop.load()) {
        ZTInt32 found = 0;
        ZT_GetTraceEntries(room.data(), 64, &found);
        for (ZTInt32 i = 0; i < found; i++) {
            // Entries are filled while being copied, so one may be partly
            // written, but never from another buffer's memory.
            EXPECT_TRUE(room[i].handle == c->handle || room[i].handle == nullptr);
        }
    }
}

}  // namespace

TEST_F(TraceFileTest, BufferResizedWhileThreadsRecordAndTheRecorderWrites)
{
    Churn c;
    c.handle = ZT_CreateTrace("Churn", "resize", "");
    setSegments(64);
    startRecorder();
    constexpr int kTracers = 4;
    ZTThread *threads[kTracers + 1];
    for (int i = 0; i < kTracers; i++)
        threads[i] = ZT_CreateThread(ZT_USER_THREAD, traceUntilStopped, &c, ZT_PRIORITY_NORMAL,
                                     ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
    threads[kTracers] = ZT_CreateThread(ZT_USER_THREAD, fetchUntilStopped, &c, ZT_PRIORITY_NORMAL,
                                        ZT_GLOBAL_THREAD, ZT_JOINABLE_THREAD, 0);
    for (int i = 0; i < 60; i++) {
        long before = c.recorded.load();
        ASSERT_TRUE(eventually([&] { return c.recorded.load() > before + 50; }));
        setSegments(1 + (i * 37) % 200);
    }
    c.stop = true;
    for (ZTThread *t : threads)
        ASSERT_EQ(ZT_JoinThread(t), ZT_SUCCESS);
    stopRecorder();

    // Whatever was written is whole entries of this trace point. Recording
    // here outruns the recorder by whole laps of tiny buffers, so a written
    // segment may also hold slots claimed but not yet filled (still zero).
    TraceFile f = readTraceFile(path_);
    EXPECT_EQ(f.trailing, 0u);
    EXPECT_GT(f.entries.size(), 0u);
    for (const ZTTraceEntry &e : f.entries)
        ASSERT_TRUE(e.handle == c.handle || e.handle == nullptr);
    ZT_DestroyTrace(c.handle);
}

TEST(Trace, PointsAreNamedWalkedAndLookedUpLikeCounters)
{
    ZTTraceHandle t1 = ZT_CreateTrace("TraceTest", "tt1", "A description for the trace test");
    ZTTraceHandle t2 = ZT_CreateTrace("TraceTest", "tt2", "A description for the trace test");
    ZTTraceHandle t0 = ZT_CreateTrace("Trace Test", "tt0", "QName is Trace Test, not TraceTest");
    ASSERT_TRUE(t1 && t2 && t0);
    EXPECT_EQ(ZT_CreateTrace("TraceTest", "tt1", ""), nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_INVALID_ARGUMENT_ERROR);
    EXPECT_EQ(ZT_CreateTrace("TraceTest", std::string(32, 'x').c_str(), ""), nullptr);

    std::vector<std::string> walked;
    for (ZTTraceHandle q = ZT_FindNextTraceQname(nullptr); q; q = ZT_FindNextTraceQname(q)) {
        for (ZTTraceHandle r = ZT_FindNextTraceRname(nullptr, q); r; r = ZT_FindNextTraceRname(r, q)) {
            const char *qn, *rn, *desc;
            ZT_GetTraceNameFromHandle(r, &qn, &rn, &desc);
            walked.push_back(std::string(qn) + "/" + rn + ": " + desc);
        }
    }
    EXPECT_EQ(walked, (std::vector<std::string>{
                          "TraceTest/tt1: A description for the trace test",
                          "TraceTest/tt2: A description for the trace test",
                          "Trace Test/tt0: QName is Trace Test, not TraceTest",
                      }));
    EXPECT_EQ(ZT_GetTraceHandleFromName("TraceTest", "tt1"), t1);
    EXPECT_EQ(ZT_GetTraceHandleFromName("Trace Test", "tt0"), t0);
    EXPECT_EQ(ZT_GetTraceHandleFromName("Trace Test", "tt1"), nullptr);

    // Holding the trace lock keeps the names still while the caller walks.
    ZT_SetTraceOption(ZTTraceLockTraceHandles, nullptr);
    EXPECT_EQ(ZT_GetTraceHandleFromName("TraceTest", "tt2"), t2);
    ZT_SetTraceOption(ZTTraceUnLockHandles, nullptr);

    ZT_DestroyTrace(t1);
    ZT_DestroyTrace(t2);
    EXPECT_EQ(ZT_FindNextTraceQname(ZT_FindNextTraceQname(nullptr)), nullptr);
    ZT_DestroyTrace(t0);
    EXPECT_EQ(ZT_FindNextTraceQname(nullptr), nullptr);
}
