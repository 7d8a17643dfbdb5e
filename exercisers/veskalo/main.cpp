// Wait groups: adding receive waits, cancelling one and the whole group,
// time-outs, interruption, enumeration, and an echo service in which server
// threads serve many client connections through one group. Every
// expectation is an assertion: the program either runs all its scenarios
// and returns 0 or ends in an assertion failure.
#include <stdint.h>
#include <stdlib.h>
#include <zutl.h>

// Runs five scenarios in sequence, each on its own group, which runScenario creates beforehand and
// destroys afterwards. A counted record is allocated, added to the group, handed back by
// ZT_WaitRecvReady, and then either added again or destroyed. The threads of a scenario meet in
// one Shared record and two atomic counters: ops_done tells the loops when to stop, and
// desc_allocated has to be back at zero before the group goes. Shutdown follows a fixed order:
// interrupt the threads, join them, then reclaim what is left in the group. The option variables
// are written by main before the first thread starts and are just read after that.
static int verbosity = 1;
static ZTThreadScope thread_scope = ZT_LOCAL_THREAD;
static ZTInt32 client_threads = 20;
static ZTInt32 operations = 1000;
static ZTUint16 default_port = 12273;
static ZTInt32 worker_threads = 2;
// How many records addRecvWaits puts into the group for the two time-out scenarios.
static ZTInt32 wait_objects = 50;
// Null runs all scenarios; otherwise runScenario compares it with each scenario's name.
static const char *only_scenario = NULL;

static ZTFileDesc *err;  // trace output; null when verbosity is 0

// Updated only with atomic operations and read without a lock.
static ZTInt32 desc_allocated;
// Set back to zero for every scenario. It can end above operations: two workers that both read 999
// of 1000 each do one more round, which leaves 1001.
static ZTInt32 ops_done;

// Indexed by outcome + 3, so an outcome of -3 picks the first name and 1 the last. The order here
// has to follow the numeric order of the outcomes.
static const char *const outcome_names[] = {"ZT_MW_INTERRUPT", "ZT_MW_TIMEOUT", "ZT_MW_FAILURE",
                                            "ZT_MW_SUCCESS", "ZT_MW_PENDING"};

// The record a scenario's threads share.
struct Shared {
    const char *testname;
    ZTLock *ml;
    // Holds the records waiting for data. A record belongs to the group from ZT_AddWaitFileDesc
    // until a wait or cancel call returns it, and to the thread that received it after that.
    ZTWaitGroup *group;
    // One second unless the scenario changes it. Besides limiting receive waits, it limits the
    // echo's send and sets the clients' pause between rounds.
    ZTIntervalTime timeout;
};

// Prints the library's last error before the assertion ends the program, provided there is trace
// output. The do/while wrapper makes the macro a single statement, which ServiceThread relies on
// where it stands unbraced between an if and its else.
#define MW_ASSERT_TEXT(_expr, _text)                  \
    do {                                              \
        if (!(_expr)) {                               \
            if (err)                                  \
                ZL_FPrintError(err, NULL);            \
            ZT_Assert(_text, "veskalo", __LINE__);    \
        }                                             \
    } while (0)
// The text is made at this level because an operand of # is not macro-expanded: the message shows
// the names as written at the call, even where they are macros.
#define MW_ASSERT(_expr) MW_ASSERT_TEXT(_expr, #_expr)

// Relaxed order is enough because the value serves purely as a count; the records themselves
// travel between threads through the group.
static ZTInt32 opsDone(void) { return __atomic_load_n(&ops_done, __ATOMIC_RELAXED); }
static ZTInt32 descsAllocated(void) { return __atomic_load_n(&desc_allocated, __ATOMIC_RELAXED); }

// Keeps the low 32 bits of the address, so with 64-bit pointers two objects could print alike. Fit
// for trace output, not for telling objects apart.
static unsigned hexOf(const void *p) { return (unsigned)(uintptr_t)p; }

static void printRecvWait(const char *label, const ZTRecvWait *desc)
{
    // A level above 2 also guarantees that err is set, since main fills it in for any level above
    // 0.
    if (verbosity > 2)
        ZT_fprintf(err, "%s: ZTRecvWait(@0x%x): {fd: 0x%x, outcome: %s, tmo: %u}\n", label,
                   hexOf(desc), hexOf(desc->fd), outcome_names[desc->outcome + 3],
                   (unsigned)desc->timeout);
}

static void progress(const char *fmt, const char *name)
{
    // The format may hold at most one %s. Callers with a fixed text such as "Aborted\n" pass a
    // null name, which is then not read.
    if (verbosity > 1)
        ZT_fprintf(err, fmt, name);
}

static ZTThread *startThread(void (*start)(void *), void *arg, ZTThreadPriority priority)
{
    // Joinable, so whoever starts a thread here also has to join it. Failure ends in the assertion
    // below, which is why callers use the result untested.
    ZTThread *thread =
        ZT_CreateThread(ZT_USER_THREAD, start, arg, priority, thread_scope, ZT_JOINABLE_THREAD, 16384);
    MW_ASSERT(NULL != thread);
    return thread;
}

static ZTRecvWait *allocateRecvWait(ZTFileDesc *fd, ZTIntervalTime timeout)
{
    // Builds a counted record that owns both the socket passed in and its buffer; destroyRecvWait
    // releases all three. A null socket is caught here, so callers can pass the result of
    // ZT_NewTCPSocket directly.
    ZTRecvWait *desc_out = (ZTRecvWait *)ZT_Calloc(1, sizeof(ZTRecvWait));
    MW_ASSERT(NULL != desc_out);
    MW_ASSERT(NULL != fd);
    desc_out->fd = fd;
    desc_out->timeout = timeout;
    desc_out->buffer.start = (char *)ZT_Calloc(1, 120);
    // Leaves room for a complete 100-byte block from ClientThread.
    desc_out->buffer.length = 120;
    MW_ASSERT(NULL != desc_out->buffer.start);
    ZT_AtomicIncrement(&desc_allocated);
    printRecvWait("Allocated", desc_out);
    return desc_out;
}

static void destroyRecvWait(ZTRecvWait *desc)
{
    // Call this just for records the group has handed back, because the memory is gone afterwards.
    // The trace comes first, as it reads the record, and the socket and buffer are released before
    // the record that points to them.
    printRecvWait("Destroying", desc);
    ZT_Close(desc->fd);
    ZT_Free(desc->buffer.start);
    ZT_Free(desc);
    ZT_AtomicDecrement(&desc_allocated);
}

// Cancels the whole group and destroys every record it hands back.
static void reclaimRecvWaits(Shared *shared)
{
    if (verbosity > 1)
        ZT_fprintf(err, "%s Reclaiming wait descriptors\n", shared->testname);
    ZTRecvWait *desc;
    // Each call cancels and returns one record, and null ends the loop. Other threads must be
    // finished with the group by now: a record still in a worker's hands would not be returned
    // here and would keep the count above zero.
    while ((desc = ZT_CancelWaitGroup(shared->group)) != NULL)
        destroyRecvWait(desc);
    MW_ASSERT(0 == descsAllocated());
    // Tells an emptied group apart from a cancel call that failed for another reason. The error
    // still stems from the call that ended the loop.
    MW_ASSERT(ZT_GROUP_EMPTY_ERROR == ZT_GetError());
}

static ZTRecvWait *uncountedRecvWait(ZTIntervalTime timeout)
{
    // Unlike allocateRecvWait, this leaves the record without a buffer and out of desc_allocated.
    // The caller therefore closes the socket and frees the record itself, and the zero check in
    // runScenario does not cover it.
    ZTRecvWait *desc_in = (ZTRecvWait *)ZT_Calloc(1, sizeof(ZTRecvWait));
    MW_ASSERT(NULL != desc_in);
    desc_in->fd = ZT_NewTCPSocket();
    MW_ASSERT(NULL != desc_in->fd);
    desc_in->timeout = timeout;
    return desc_in;
}

static void addRecvWaits(Shared *shared)
{
    if (verbosity > 1)
        ZT_fprintf(err, "%s: adding %d descs\n", shared->testname, (int)wait_objects);
    for (ZTInt32 i = 0; i < wait_objects; i++) {
        // The socket is fresh and is not connected to anything, so no data can arrive and the
        // scenarios expect a time-out from each record.
        ZTRecvWait *desc = allocateRecvWait(ZT_NewTCPSocket(), shared->timeout);
        printRecvWait("Adding desc", desc);
        ZTStatus rv = ZT_AddWaitFileDesc(shared->group, desc);
        MW_ASSERT(ZT_SUCCESS == rv);
    }
}

static void sleepUntilOpsDone(Shared *shared)
{
    progress("%s: sleeping\n", shared->testname);
    // Looks at the counter once a second, so it may return up to about a second after the goal was
    // reached.
    while (opsDone() < operations)
        ZT_Sleep(ZT_SecondsToInterval(1));
}

// --- 1 and 2: one record ---------------------------------------------------------------

static void OneInThenCancelled(Shared *shared)
{
    // Without a time limit the cancel call is what ends the wait, so a time-out cannot be mistaken
    // for it.
    shared->timeout = ZT_INTERVAL_NO_TIMEOUT;
    progress("%s: creating desc\n", shared->testname);
    ZTRecvWait *desc_in = uncountedRecvWait(shared->timeout);
    printRecvWait("Adding desc", desc_in);
    ZTStatus rv = ZT_AddWaitFileDesc(shared->group, desc_in);
    MW_ASSERT(ZT_SUCCESS == rv);
    printRecvWait("Cancelling", desc_in);
    rv = ZT_CancelWaitFileDesc(shared->group, desc_in);
    MW_ASSERT(ZT_SUCCESS == rv);
    // Cancelling does not give the record back by itself. It still has to be collected here,
    // marked as interrupted, before its memory may be freed.
    ZTRecvWait *desc_out = ZT_WaitRecvReady(shared->group);
    MW_ASSERT(desc_out == desc_in);
    printRecvWait("Ready", desc_out);
    MW_ASSERT(ZT_MW_INTERRUPT == desc_out->outcome);
    MW_ASSERT(ZT_PENDING_INTERRUPT_ERROR == ZT_GetError());
    ZT_Close(desc_in->fd);
    ZT_Free(desc_in);
}

static void OneOpOneThread(Shared *shared)
{
    progress("%s: creating desc\n", shared->testname);
    ZTRecvWait *desc_in = uncountedRecvWait(shared->timeout);
    printRecvWait("Adding desc", desc_in);
    ZTStatus rv = ZT_AddWaitFileDesc(shared->group, desc_in);
    MW_ASSERT(ZT_SUCCESS == rv);
    // Blocks until the scenario's one-second limit runs out, as nothing is ever sent to this
    // socket. The record must come back as the same pointer, marked as timed out.
    ZTRecvWait *desc_out = ZT_WaitRecvReady(shared->group);
    MW_ASSERT(desc_out == desc_in);
    printRecvWait("Ready", desc_out);
    MW_ASSERT(ZT_MW_TIMEOUT == desc_out->outcome);
    MW_ASSERT(ZT_IO_TIMEOUT_ERROR == ZT_GetError());
    ZT_Close(desc_in->fd);
    ZT_Free(desc_in);
}

// --- 3 and 4: many records timing out ---------------------------------------------------

static void ManyOpOneThread(Shared *shared)
{
    addRecvWaits(shared);
    // With the defaults, 1000 operations over 50 records mean 20 time-outs per record on average.
    while (opsDone() < operations) {
        ZTRecvWait *desc_out = ZT_WaitRecvReady(shared->group);
        MW_ASSERT(NULL != desc_out);
        MW_ASSERT(ZT_MW_TIMEOUT == desc_out->outcome);
        printRecvWait("Ready/readding", desc_out);
        ZTStatus rv = ZT_AddWaitFileDesc(shared->group, desc_out);
        MW_ASSERT(ZT_SUCCESS == rv);
        // Counted after the record is back in the group, so when the loop ends the group holds all
        // records again and reclaimRecvWaits can find them.
        ZT_AtomicIncrement(&ops_done);
    }
    reclaimRecvWaits(shared);
}

static void SomeOpsThread(void *arg)
{
    Shared *shared = (Shared *)arg;
    // A worker leaves in one of two ways: it sees the goal reached between two records, or an
    // interrupt makes its wait return null. Either way it holds no record when it ends.
    while (opsDone() < operations) {
        ZTRecvWait *desc_out = ZT_WaitRecvReady(shared->group);
        if (NULL == desc_out) {
            MW_ASSERT(ZT_PENDING_INTERRUPT_ERROR == ZT_GetError());
            progress("Aborted\n", NULL);
            return;
        }
        printRecvWait("Ready", desc_out);
        MW_ASSERT(ZT_MW_TIMEOUT == desc_out->outcome);
        // Sets the limit afresh before the record goes back for another wait.
        desc_out->timeout = shared->timeout;
        printRecvWait("Re-Adding", desc_out);
        ZTStatus rv = ZT_AddWaitFileDesc(shared->group, desc_out);
        MW_ASSERT(ZT_SUCCESS == rv);
        ZT_AtomicIncrement(&ops_done);
    }
}

static void SomeOpsSomeThreads(Shared *shared)
{
    progress("%s: creating threads\n", shared->testname);
    ZTThread **threads = (ZTThread **)ZT_Calloc(worker_threads, sizeof(ZTThread *));
    MW_ASSERT(NULL != threads);
    // The workers start before any record exists, so their first wait may well be on an empty
    // group.
    for (ZTInt32 i = 0; i < worker_threads; i++)
        threads[i] = startThread(SomeOpsThread, shared, ZT_PRIORITY_HIGH);
    addRecvWaits(shared);
    sleepUntilOpsDone(shared);
    progress("%s: interrupting/joining threads\n", shared->testname);
    for (ZTInt32 i = 0; i < worker_threads; i++) {
        // Another worker may have taken the last records, leaving this one blocked in
        // ZT_WaitRecvReady; the interrupt releases it so that the join can return.
        ZT_Interrupt(threads[i]);
        ZT_JoinThread(threads[i]);
    }
    ZT_Free(threads);
    // Has to follow the joins, since only then is no record outside the group.
    reclaimRecvWaits(shared);
}

// --- 5: an echo service through one group ---------------------------------------------

static void ServiceThread(void *arg)
{
    Shared *shared = (Shared *)arg;
    for (;;) {
        // Takes whichever connection has data next, so a few workers can serve many clients. From
        // here until the record is added again this thread owns it, and each way out of the loop
        // that holds one has to destroy it.
        ZTRecvWait *desc = ZT_WaitRecvReady(shared->group);
        if (NULL == desc) {
            MW_ASSERT(ZT_PENDING_INTERRUPT_ERROR == ZT_GetError());
            progress("Aborted\n", NULL);
            return;
        }
        printRecvWait("Service ready", desc);
        switch (desc->outcome) {
        case ZT_MW_SUCCESS: {
            ZT_AtomicIncrement(&ops_done);
            if (verbosity > 2)
                ZT_fprintf(err, "%s: Service received %d bytes\n", shared->testname,
                           (int)desc->bytesRecv);
            // ClientThread closes its socket after leaving its loop, which normally happens once
            // the goal is reached or an interrupt arrives, so end of stream belongs to the
            // shutdown and the worker ends with it. It has already been counted as an operation
            // above.
            if (desc->bytesRecv == 0) {  // end of stream
                destroyRecvWait(desc);
                return;
            }
            ZTInt32 bytes_out =
                ZT_Send(desc->fd, desc->buffer.start, desc->bytesRecv, 0, shared->timeout);
            // The interrupt caught the worker while it held the record, so reclaimRecvWaits could
            // not find it in the group; it is destroyed here.
            if (bytes_out < 0 && ZT_GetError() == ZT_PENDING_INTERRUPT_ERROR) {
                destroyRecvWait(desc);
                return;
            }
            // The send has to take the whole block; a short count or any other error ends the
            // program.
            MW_ASSERT(bytes_out == desc->bytesRecv);
            if (verbosity > 2)
                ZT_fprintf(err, "%s: Service sent %d bytes\n", shared->testname, (int)bytes_out);
            // An idle connection may wait for its next block as long as it likes, since the
            // clients pause between rounds.
            desc->timeout = ZT_INTERVAL_NO_TIMEOUT;
            printRecvWait("Service re-adding", desc);
            ZTStatus rv = ZT_AddWaitFileDesc(shared->group, desc);
            MW_ASSERT(ZT_SUCCESS == rv);
            break;
        }
        // A cancelled record was handed to this worker. Dropping it without destroying it would
        // leave desc_allocated above zero.
        case ZT_MW_INTERRUPT:
            MW_ASSERT(ZT_PENDING_INTERRUPT_ERROR == ZT_GetError());
            destroyRecvWait(desc);
            return;
        default: {
            if (ZT_MW_TIMEOUT == desc->outcome)
                MW_ASSERT(ZT_IO_TIMEOUT_ERROR == ZT_GetError());
            else if (ZT_GetError() == ZT_PENDING_INTERRUPT_ERROR) {
                // The receive itself was interrupted.
                destroyRecvWait(desc);
                return;
            }
            if (err)
                ZL_FPrintError(err, "RecvReady failure");
            desc->timeout = ZT_INTERVAL_NO_TIMEOUT;
            printRecvWait("Service re-adding", desc);
            ZTStatus rv = ZT_AddWaitFileDesc(shared->group, desc);
            MW_ASSERT(ZT_SUCCESS == rv);
            break;
        }
        }
    }
}

static void ServerThread(void *arg)
{
    Shared *shared = (Shared *)arg;
    progress("%s: Server creating worker_threads\n", shared->testname);
    ZTThread **workers = (ZTThread **)ZT_Calloc(worker_threads, sizeof(ZTThread *));
    MW_ASSERT(NULL != workers);
    // The workers run before the first connection is added and wait on the group in the meantime.
    for (ZTInt32 i = 0; i < worker_threads; i++)
        workers[i] = startThread(ServiceThread, shared, ZT_PRIORITY_HIGH);

    ZTFileDesc *listener = ZT_NewTCPSocket();
    MW_ASSERT(NULL != listener);
    if (verbosity > 2)
        ZT_fprintf(err, "%s: Server listener socket @0x%x\n", shared->testname, hexOf(listener));
    ZTNetAddr server_address;
    // Binding to the any-address lets the clients reach the listener through the loopback address
    // on the same port.
    ZTStatus rv = ZT_InitializeNetAddr(ZT_IpAddrAny, default_port, &server_address);
    MW_ASSERT(ZT_SUCCESS == rv);
    rv = ZT_Bind(listener, &server_address);
    MW_ASSERT(ZT_SUCCESS == rv);
    rv = ZT_Listen(listener, 10);
    MW_ASSERT(ZT_SUCCESS == rv);

    // The goal is tested just between two accepts. Once the last client has connected, the thread
    // normally sits in ZT_Accept until RealOneGroupIO interrupts it, which is the break below.
    while (opsDone() < operations) {
        progress("%s: Server accepting connection\n", shared->testname);
        ZTFileDesc *server = ZT_Accept(listener, NULL, ZT_INTERVAL_NO_TIMEOUT);
        if (NULL == server) {
            if (ZT_GetError() == ZT_PENDING_INTERRUPT_ERROR)
                break;
            ZL_PrintError("Accept failed");
            ZT_Assert("!\"Accept failed\"", "veskalo", __LINE__);
        }
        if (verbosity > 2)
            ZT_fprintf(err, "%s: Server socket @0x%x\n", shared->testname, hexOf(server));
        // The accepted socket passes to the record, and destroyRecvWait closes it later. Nothing
        // else here may close it.
        ZTRecvWait *desc = allocateRecvWait(server, ZT_INTERVAL_NO_TIMEOUT);
        printRecvWait("Service adding", desc);
        rv = ZT_AddWaitFileDesc(shared->group, desc);
        MW_ASSERT(ZT_SUCCESS == rv);
    }

    progress("%s: Server interrupting worker_threads\n", shared->testname);
    // The workers go first, so that no connection record is in use when reclaimRecvWaits empties
    // the group and expects a count of zero.
    for (ZTInt32 i = 0; i < worker_threads; i++) {
        ZT_Interrupt(workers[i]);
        ZT_JoinThread(workers[i]);
    }
    ZT_Free(workers);
    ZT_Close(listener);
    reclaimRecvWaits(shared);
}

static void ClientThread(void *arg)
{
    Shared *shared = (Shared *)arg;
    char buffer[100] = {0};
    ZTFileDesc *server = ZT_NewTCPSocket();
    // The interrupt can arrive before the client has done anything, so even creating the socket
    // may report it.
    if (NULL == server && ZT_GetError() == ZT_PENDING_INTERRUPT_ERROR)
        return;
    MW_ASSERT(NULL != server);
    progress("%s: Client opening connection\n", shared->testname);
    ZTNetAddr server_address;
    ZT_InitializeNetAddr(ZT_IpAddrLoopback, default_port, &server_address);
    // A failed connect ends this client alone; there is no second try and no assertion.
    if (ZT_Connect(server, &server_address, ZT_INTERVAL_NO_TIMEOUT) != ZT_SUCCESS) {
        if (err)
            ZL_FPrintError(err, "Client connect failed");
        ZT_Close(server);
        return;
    }
    while (opsDone() < operations) {
        ZTInt32 bytes = ZT_Send(server, buffer, sizeof(buffer), 0, ZT_INTERVAL_NO_TIMEOUT);
        if (bytes < 0 && ZT_GetError() == ZT_PENDING_INTERRUPT_ERROR)
            break;
        // The comparison is unsigned, so a negative result turns into a huge number and fails it
        // as well.
        MW_ASSERT(sizeof(buffer) == bytes);
        if (verbosity > 2)
            ZT_fprintf(err, "%s: Client sent %d bytes\n", shared->testname, (int)bytes);
        // One receive has to bring all 100 bytes back. The content is not compared, just the
        // length.
        bytes = ZT_Recv(server, buffer, sizeof(buffer), 0, ZT_INTERVAL_NO_TIMEOUT);
        if (bytes < 0 && ZT_GetError() == ZT_PENDING_INTERRUPT_ERROR)
            break;
        MW_ASSERT(sizeof(buffer) == bytes);
        if (verbosity > 2)
            ZT_fprintf(err, "%s: Client received %d bytes\n", shared->testname, (int)bytes);
        // Limits each client to roughly one round a second: 20 clients give about 20 operations a
        // second, hence some 50 seconds for 1000. An interrupt makes the sleep fail and ends the
        // loop.
        if (ZT_Sleep(shared->timeout) != ZT_SUCCESS)
            break;
    }
    ZT_Close(server);
}

static void EnumerationThread(void *arg)
{
    Shared *shared = (Shared *)arg;
    ZTMWaitEnumerator *enumerator = ZT_CreateMWaitEnumerator(shared->group);
    MW_ASSERT(NULL != enumerator);
    // The sleep is both the pause between two walks and the exit test, as it stops succeeding when
    // RealOneGroupIO interrupts the thread.
    while (ZT_Sleep(ZT_SecondsToInterval(5)) == ZT_SUCCESS) {
        int count = 0;
        // Null starts a walk from the beginning, and passing the previous record moves on to the
        // next. The records stay in the group and are merely read.
        for (ZTRecvWait *desc = ZT_EnumerateWaitGroup(enumerator, NULL); desc != NULL;
             desc = ZT_EnumerateWaitGroup(enumerator, desc)) {
            printRecvWait(shared->testname, desc);
            count++;
        }
        if (verbosity > 0)
            ZT_fprintf(err, "%s Enumerated %d objects\n", shared->testname, count);
    }
    // The enumerator refers to the group, so it goes first; this thread is joined before
    // runScenario destroys the group.
    ZTStatus rv = ZT_DestroyMWaitEnumerator(enumerator);
    MW_ASSERT(ZT_SUCCESS == rv);
}

static void RealOneGroupIO(Shared *shared)
{
    progress("%s: creating server_thread\n", shared->testname);
    ZTThread *server_thread = startThread(ServerThread, shared, ZT_PRIORITY_HIGH);
    progress("%s: creating enumeration_thread\n", shared->testname);
    ZTThread *enumeration_thread = startThread(EnumerationThread, shared, ZT_PRIORITY_HIGH);

    progress("%s: snoozing before creating clients\n", shared->testname);
    // Five times the one-second limit gives the server about five seconds to start listening,
    // which matters because clients do not retry a refused connect.
    ZT_Sleep(5 * shared->timeout);
    progress("%s: creating client_threads\n", shared->testname);
    ZTThread **clients = (ZTThread **)ZT_Calloc(client_threads, sizeof(ZTThread *));
    MW_ASSERT(NULL != clients);
    for (ZTInt32 i = 0; i < client_threads; i++)
        clients[i] = startThread(ClientThread, shared, ZT_PRIORITY_NORMAL);

    sleepUntilOpsDone(shared);

    progress("%s: interrupting/joining client_threads\n", shared->testname);
    // Clients stop first, while the server can still answer them. The server comes last because it
    // reclaims the records the others were using.
    for (ZTInt32 i = 0; i < client_threads; i++) {
        ZT_Interrupt(clients[i]);
        ZT_JoinThread(clients[i]);
    }
    ZT_Free(clients);
    progress("%s: interrupting/joining enumeration_thread\n", shared->testname);
    ZT_Interrupt(enumeration_thread);
    ZT_JoinThread(enumeration_thread);
    progress("%s: interrupting/joining server_thread\n", shared->testname);
    ZT_Interrupt(server_thread);
    // After this join the server's cleanup is complete, which the record count check in
    // runScenario depends on.
    ZT_JoinThread(server_thread);
}

// --- the driver ------------------------------------------------------------------------

static void runScenario(const char *name, void (*scenario)(Shared *))
{
    if (only_scenario && ZL_strcmp(only_scenario, name) != 0)
        return;
    if (verbosity > 0)
        ZT_fprintf(err, "%s()\n", name);
    Shared *shared = (Shared *)ZT_Calloc(1, sizeof(Shared));
    MW_ASSERT(NULL != shared);
    shared->testname = name;
    shared->ml = ZT_NewLock();
    MW_ASSERT(NULL != shared->ml);
    shared->group = ZT_CreateWaitGroup(1);
    MW_ASSERT(NULL != shared->group);
    shared->timeout = ZT_SecondsToInterval(1);
    // Reset before the scenario starts its threads; a count left from the previous one would end
    // their loops at once.
    ZT_AtomicSet(&ops_done, 0);

    scenario(shared);

    // By now the scenario must have joined its threads and destroyed all counted records, so the
    // group being destroyed is empty and unused.
    MW_ASSERT(0 == descsAllocated());
    progress("%s: destroying group\n", name);
    ZTStatus rv = ZT_DestroyWaitGroup(shared->group);
    MW_ASSERT(ZT_SUCCESS == rv);
    ZT_DestroyLock(shared->ml);
    ZT_Free(shared);
}

int main(int argc, char **argv)
{
    ZLOptState *opt = ZL_CreateOptState(argc, argv, "dqGc:o:p:t:w:");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        if (st == ZL_OPT_BAD)
            continue;
        switch (opt->option) {
        // Option 0 stands for an argument without an option letter, taken here as the scenario
        // name.
        case 0:
            only_scenario = opt->value;
            break;
        case 'd':
            // Keeps the level between 0 and 3. It starts at 1, so giving d twice reaches 3 and
            // with it the trace of single records.
            if (verbosity < 3)
                verbosity++;
            break;
        case 'q':
            if (verbosity > 0)
                verbosity--;
            break;
        case 'G':
            thread_scope = ZT_GLOBAL_THREAD;
            break;
        case 'c':
            client_threads = opt->value ? atoi(opt->value) : client_threads;
            break;
        case 'o':
            operations = opt->value ? atoi(opt->value) : operations;
            break;
        case 'p':
            // The cast keeps 16 bits, so 70000 would become port 4464.
            default_port = opt->value ? (ZTUint16)atoi(opt->value) : default_port;
            break;
        case 't':
            worker_threads = opt->value ? atoi(opt->value) : worker_threads;
            break;
        case 'w':
            wait_objects = opt->value ? atoi(opt->value) : wait_objects;
            break;
        default:
            break;
        }
    }
    ZL_DestroyOptState(opt);
    // Done after the options are read, as q may have lowered the level to 0, in which case err
    // stays null.
    if (verbosity > 0)
        err = ZT_GetSpecialFD(ZT_StandardError);

    // The scenarios must not overlap, because they share ops_done and desc_allocated.
    runScenario("OneInThenCancelled", OneInThenCancelled);
    runScenario("OneOpOneThread", OneOpOneThread);
    runScenario("ManyOpOneThread", ManyOpOneThread);
    runScenario("SomeOpsSomeThreads", SomeOpsSomeThreads);
    runScenario("RealOneGroupIO", RealOneGroupIO);
    return 0;
}
