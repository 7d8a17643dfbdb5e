// A TCP server with a self-growing pool of worker threads and client threads
// that keep it busy for a fixed time. Each client operation sends a 64-byte
// request descriptor and up to 999 bytes of data; the server stores the data
// in the file the descriptor names, reads it back, returns it and deletes the
// file. The program prints per-thread statistics and ends with status 0; a
// runtime call that must not fail ends it through an assertion.
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zutl.h>

namespace {

// Used for the listener of the local server and for the address the clients connect to, local or
// remote.
constexpr ZTUint16 kPort = 12848;
// Larger than the 999 bytes a client operation can carry, so one buffer holds a whole transfer.
constexpr ZTInt32 kBufferSize = 1024;
// Applies to one socket call, not to a whole operation. Accept has no time-out; a worker waiting
// there is released by an interrupt.
constexpr ZTUint32 kOperationTimeoutMs = 4000;
constexpr ZTInt32 kStreamSocket = 1;
constexpr ZTIntn kShutdownBoth = 2;

// The thread concerned sets kRunning and kStopped, main sets kStopping. kInitial must stay 0
// because Server and Client are allocated zeroed, and main waits for the state to leave it.
enum State { kInitial = 0, kRunning = 1, kStopping = 2, kStopped = 3 };

// The request on the wire: the data size in network byte order and the name
// of the file to store the data in, zero-terminated within its 60 bytes.
struct Descriptor {
    ZTInt32 size;
    char filename[60];
};
static_assert(sizeof(Descriptor) == 64, "the descriptor is 64 bytes on the wire");

struct Server;

// A node of the server's circular worker list; the head is a node without a
// thread.
struct Worker {
    // A node outside the list is linked to itself, which is the form UnlinkWorker leaves behind.
    Worker *next;
    Worker *prev;
    // Null until the worker itself fills it in, in the same locked step that links the node. Nodes
    // found in the list therefore have a thread to interrupt.
    ZTThread *thread;
    Server *server;
};

// Allocated zeroed and freed by main. The free comes after the server thread is joined, and that
// thread finishes only once workers has dropped to 0.
struct Server {
    Worker list;  // circular; list.next == &list when empty
    // Guards every field below and the worker list. No other lock is taken
    // while it is held.
    ZTLock *ml;
    ZTThread *thread;
    ZTCondVar *stateChange;
    ZTUint16 port;
    ZTIntn backlog;
    ZTFileDesc *listener;       // cleared once closed
    ZTCondVar *exiting;         // a worker left
    ZTCondVar *acceptComplete;  // a worker returned from accept
    ZTUint32 accepting;         // workers inside accept
    ZTUint32 active;            // workers serving a connection
    ZTUint32 workers;           // live workers, and those being created
    State state;
    // Both limits are set to 0 at shutdown to stop the pool from growing.
    ZTUint32 minimum;
    ZTUint32 maximum;
    // Upper limit for accepting. main makes it at least 1 and no less than minimum.
    ZTUint32 acceptSlots;
    ZTIntervalTime started;
    ZTIntervalTime stopped;
    // Counted when the data of a request has been stored, before it is sent back.
    ZTUint32 operations;
    // Data in both directions, without the descriptors.
    ZTUint32 bytes;
};

// One element of an array owned by main. main and the client thread meet through ml and
// stateChange, first for the start and later for the stop.
struct Client {
    // Guards state, operations and bytes. No other lock is taken while it
    // is held.
    ZTLock *ml;
    ZTThread *thread;
    ZTCondVar *stateChange;
    // Filled in before the thread is created, so the client reads it without the lock.
    ZTNetAddr serverAddress;
    State state;
    ZTIntervalTime started;
    ZTIntervalTime stopped;
    ZTUint32 operations;
    ZTUint32 bytes;
};

// Written only while main reads its options, before any thread exists, and read freely afterwards.
struct Settings {
    ZTInt32 family = ZT_AF_INET;
    ZTInt32 protocol = 6;  // TCP; 36 (XTP) with -X
    ZTThreadScope scope = ZT_LOCAL_THREAD;
    bool debug = false;
    int verbosity = 0;
    bool pthreadStats = false;  // -p: accepted, not used
};

Settings settings;

// Each -v raises the verbosity by one, so -vvv shows levels 0 to 3, while -d shows them all.
bool Shows(int level) { return settings.debug || settings.verbosity >= level; }

// Progress messages: level 0 always, higher levels in debug mode or with
// enough -v.
#define MSG(level, ...)                \
    do {                               \
        if (Shows(level))              \
            printf(__VA_ARGS__);       \
    } while (0)

// A runtime call that must not fail: print the runtime's error, then stop
// through an assertion that names the expectation.
#define CHECK(expr)                                  \
    do {                                             \
        if (!(expr)) {                               \
            ZL_PrintError(NULL);                     \
            ZT_Assert(#expr, __FILE__, __LINE__);    \
        }                                            \
    } while (0)

// Threads and other pointers appear in the messages as hexadecimal numbers.
#define PTR "0x%" PRIxPTR
// The PTR format is built from PRIxPTR, which needs an integer of type uintptr_t, not a pointer.
uintptr_t P(const void *p) { return reinterpret_cast<uintptr_t>(p); }
uintptr_t Self() { return P(ZT_GetCurrentThread()); }

// Both tests look at the last error of the calling thread. They mean something only right after a
// failed call, before another call can replace that error.
bool Interrupted() { return ZT_GetError() == ZT_PENDING_INTERRUPT_ERROR; }
bool TimedOut() { return ZT_GetError() == ZT_IO_TIMEOUT_ERROR; }

void Stamp(const char *label)
{
    char text[100];
    ZTExplodedTime now;
    ZT_ExplodeTime(ZT_Now(), ZT_LocalTimeParameters, &now);
    ZT_FormatTime(text, sizeof text, "%T", &now);
    printf("%s(" PTR "): %s\n", label, Self(), text);
}

// A name the server stores data under must stay in its directory: a plain
// file name, zero-terminated within the descriptor.
bool PlainFileName(const char *name, size_t room)
{
    // This test comes first because strchr and strcmp need a terminated string; without a zero
    // byte within room they would read beyond the field.
    if (memchr(name, 0, room) == NULL || name[0] == 0)
        return false;
    if (strchr(name, '/') != NULL)
        return false;
    // These two contain no slash but name directories.
    return strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

// --- client ------------------------------------------------------------------

void ClientThread(void *arg)
{
    Client *client = static_cast<Client *>(arg);
    const ZTIntervalTime timeout = ZT_MillisecondsToInterval(kOperationTimeoutMs);
    char pattern[kBufferSize];
    char reply[kBufferSize];
    Descriptor request;
    Descriptor *descriptor = &request;
    ZTFileDesc *fd = NULL;

    // The same data serves every operation: the values 0 to 255, repeated four times.
    for (ZTInt32 i = 0; i < kBufferSize; i++)
        pattern[i] = static_cast<char>(i % 256);

    client->started = ZT_IntervalNow();
    // main holds this lock from before the thread's creation until its wait, so the notification
    // cannot come too early to be noticed.
    ZT_Lock(client->ml);
    client->state = kRunning;
    ZT_NotifyCondVar(client->stateChange);
    ZT_Unlock(client->ml);
    Stamp("Client started at");

    bool running = true;
    ZTUint32 operation = 0;
    // One operation per pass: connect, send the descriptor, send the data, receive it back,
    // disconnect, pause. A time-out during the transfers gives up that operation only, while an
    // interrupt or a failed connect ends the client.
    while (running) {
        char address[32];
        ZT_NetAddrToString(&client->serverAddress, address, sizeof address);
        MSG(4, "\tClient(" PTR "): connecting to server at %s\n", Self(), address);
        fd = ZT_Socket(settings.family, kStreamSocket, settings.protocol);
        CHECK(NULL != fd);
        // The client ends instead of retrying. fd is still set and is closed after the loop, and
        // the state becomes kStopped, so main only has to join.
        if (ZT_Connect(fd, &client->serverAddress, timeout) != ZT_SUCCESS) {
            if (!Interrupted())
                MSG(1, "\tClient(" PTR "): conection failed\n", Self());
            break;
        }

        // Between 0 and 999. With 0 both transfers are skipped and just the descriptor travels.
        ZTInt32 size = rand() % 1000;
        memset(descriptor, 0, sizeof(*descriptor));
        descriptor->size = static_cast<ZTInt32>(ZT_htonl(static_cast<ZTUint32>(size)));
        // Start time, thread and operation number together keep apart the files of clients running
        // at the same time and of successive operations. The numbers are cast to pointers to suit
        // %p.
        ZT_snprintf(descriptor->filename, sizeof descriptor->filename, "CS%p%p-%p.dat",
                    reinterpret_cast<void *>(static_cast<uintptr_t>(client->started)),
                    static_cast<void *>(ZT_GetCurrentThread()),
                    reinterpret_cast<void *>(static_cast<uintptr_t>(operation)));
        operation++;

        bool abandoned = false;
        MSG(6, "\tClient(" PTR "): sending descriptor for %u bytes\n", Self(),
            static_cast<unsigned>(size));
        ZTInt32 sent = ZT_Send(fd, descriptor, sizeof(*descriptor), 0, timeout);
        if (sent < 0 && Interrupted())
            break;
        if (sent < 0 && TimedOut()) {
            MSG(1, "\tClient(" PTR "): send descriptor timeout\n", Self());
            abandoned = true;
        } else {
            // An error becomes 0 so that a negative result is not turned into a huge size_t.
            // Either way a count other than 64 fails the check, so a short send is not tolerated.
            size_t bytes = sent < 0 ? 0 : static_cast<size_t>(sent);
            CHECK(sizeof(*descriptor) == bytes);
        }
        ZTInt32 bytes;

        if (!abandoned && size > 0) {
            MSG(6, "\tClient(" PTR "): sending %d bytes\n", Self(), size);
            for (ZTInt32 sent = 0; sent < size;) {
                // The smaller of what is left and the buffer size. As size is at most 999, the
                // first pass asks for everything.
                ZTInt32 filebytes = size - sent < kBufferSize ? size - sent : kBufferSize;
                bytes = ZT_Send(fd, pattern, filebytes, 0, timeout);
                if (bytes < 0 && Interrupted()) {
                    running = false;
                    break;
                }
                if (bytes < 0 && TimedOut()) {
                    MSG(1, "\tClient(" PTR "): send data timeout\n", Self());
                    abandoned = true;
                    break;
                }
                CHECK(bytes == filebytes);
                sent += bytes;
            }
            if (!running)
                break;
        }

        if (!abandoned && size > 0) {
            MSG(6, "\tClient(" PTR "): receiving %d bytes\n", Self(), size);
            // The stream may deliver the data in pieces. If 300 of 700 bytes arrive first, the
            // next call asks for 400. Each piece overwrites the start of reply, as only the count
            // is used.
            for (ZTInt32 received = 0; received < size;) {
                ZTInt32 want = size - received < kBufferSize ? size - received : kBufferSize;
                bytes = ZT_Recv(fd, reply, want, 0, timeout);
                if (bytes == 0) {
                    MSG(1, "\t\tClient(" PTR "): unexpected end of stream\n", Self());
                    break;
                }
                if (bytes < 0) {
                    if (Interrupted()) {
                        MSG(1, "\tClient(" PTR "): receive data aborted\n", Self());
                        running = false;
                    } else if (TimedOut()) {
                        MSG(1, "\tClient(" PTR "): receive data timeout\n", Self());
                    } else {
                        MSG(1, "\tClient(" PTR "): receive error (%d, %d)\n", Self(),
                            static_cast<int>(ZT_GetError()), static_cast<int>(ZT_GetOSError()));
                    }
                    abandoned = true;
                    break;
                }
                received += bytes;
            }
            if (!running)
                break;
        }

        // The check on the shutdown is strict, so it is left out once a time-out or a receive
        // error has spoilt the connection.
        if (!abandoned) {
            ZTStatus rv = ZT_Shutdown(fd, kShutdownBoth);
            if (rv != ZT_SUCCESS && Interrupted())
                break;
            CHECK(ZT_SUCCESS == rv);
        }
        ZT_Close(fd);
        // Marks the socket as closed, so that the code after the loop does not close it a second
        // time.
        fd = NULL;
        if (!abandoned)
            MSG(4, "\tClient(" PTR "): disconnected from server\n", Self());

        ZT_Lock(client->ml);
        client->operations += 1;
        // Counts the data out and back: a size of 700 adds 1400.
        client->bytes += 2 * static_cast<ZTUint32>(size);
        // A pause of random length, at most 999 ticks, that a stop can cut short. Interrupted is
        // asked only when the wait has failed, so an old error is not mistaken for a new one.
        if (ZT_WaitCondVar(client->stateChange, static_cast<ZTIntervalTime>(rand() % 1000)) !=
                ZT_SUCCESS &&
            Interrupted())
            running = false;
        // main changes the state under this same lock, so a stop is noticed here even if the wait
        // did not report an interrupt.
        if (client->state != kRunning)
            running = false;
        ZT_Unlock(client->ml);
    }

    client->stopped = ZT_IntervalNow();
    // A pending interrupt could otherwise disturb the calls that follow.
    ZT_ClearInterrupt();
    if (fd != NULL)
        ZT_Close(fd);
    ZT_Lock(client->ml);
    // Reached from every way out of the loop. main waits for this change after asking for the
    // stop, and a client that ended by itself is recognised by it.
    client->state = kStopped;
    ZT_NotifyCondVar(client->stateChange);
    ZTUint32 operations = client->operations;
    ZTUint32 bytes = client->bytes;
    ZT_Unlock(client->ml);
    printf("\tClient(" PTR "): stopped after %u operations and %u bytes\n", Self(), operations,
           bytes);
}

// --- server --------------------------------------------------------------------

void LinkWorker(Server *server, Worker *worker)
{
    // Appends at the tail; the caller holds the server's lock. list.prev must be read for the old
    // tail before it is overwritten. In an empty list it is the head itself, so the third
    // assignment sets list.next as well.
    worker->prev = server->list.prev;
    worker->next = &server->list;
    server->list.prev->next = worker;
    server->list.prev = worker;
}

// Unlinks and leaves the node linked to itself, so unlinking twice is
// harmless.
void UnlinkWorker(Worker *worker)
{
    // The caller holds the server's lock. For a node already linked to itself the first two
    // assignments only store its own address again.
    worker->prev->next = worker->next;
    worker->next->prev = worker->prev;
    worker->next = worker->prev = worker;
}

void WorkerThread(void *arg);

// Starts one worker. The caller has already counted it in server->workers
// (under the lock, with the decision to create it), so that the server never
// sees the count reach 0 while a worker is still being born; a worker that
// cannot be started is uncounted again.
ZTStatus CreateWorker(Server *server)
{
    Worker *worker = static_cast<Worker *>(ZT_Calloc(1, sizeof(Worker)));
    if (worker != NULL) {
        worker->next = worker->prev = worker;
        worker->server = server;
        // The worker records its own thread when it joins the list: it may
        // be running before this call returns.
        ZTThread *thread = ZT_CreateThread(ZT_USER_THREAD, WorkerThread, worker, ZT_PRIORITY_HIGH,
                                           settings.scope, ZT_UNJOINABLE_THREAD, 0);
        if (thread != NULL) {
            MSG(5, "\tCreateWorker(" PTR "): create new worker (" PTR ")\n", Self(), P(thread));
            return ZT_SUCCESS;
        }
        // The thread never started, so the node still belongs to this function. After a successful
        // start the worker frees it at its end.
        ZT_Free(worker);
    }
    ZT_Lock(server->ml);
    server->workers -= 1;
    // The server thread may be waiting for the count to reach 0, and this worker was part of it.
    ZT_NotifyCondVar(server->exiting);
    ZT_Unlock(server->ml);
    return ZT_FAILURE;
}

// Receives exactly amount bytes. Returns amount, 0 at the end of the stream
// before that, or -1 with the runtime's error.
ZTInt32 RecvAll(ZTFileDesc *fd, char *buf, ZTInt32 amount, ZTIntervalTime timeout)
{
    // A 64-byte descriptor may arrive as 40 and then 24 bytes, so the rest is asked for at the
    // right offset. Each call gets the full time-out, which means the whole can take longer than
    // one.
    ZTInt32 got = 0;
    while (got < amount) {
        ZTInt32 bytes = ZT_Recv(fd, buf + got, amount - got, 0, timeout);
        if (bytes <= 0)
            return bytes;
        got += bytes;
    }
    return got;
}

// Says why a call of a request failed: the time-out message (level 1), nothing
// for an interruption (the server is stopping), or the other message with the
// runtime's error and the platform's.
void ReportFailure(const char *timedOut, int level, const char *other)
{
    // Both strings are used as printf formats. timedOut must take the thread alone, other the
    // thread and two error numbers in this order. Call this straight after the failure, while the
    // error is still the one to report.
    if (TimedOut())
        MSG(1, timedOut, Self());
    else if (!Interrupted())
        MSG(level, other, Self(), static_cast<int>(ZT_GetError()),
            static_cast<int>(ZT_GetOSError()));
}

// Formats for the thread and two error numbers, as ReportFailure and the direct messages supply
// them.
const char kUnexpected[] = "\t\tProcessRequest(" PTR "): unexpected error (%d, %d)\n";
const char kOtherOpen[] = "\t\tProcessRequest(" PTR "): other file open error (%u, %u)\n";
const char kOtherFile[] = "\t\tProcessRequest(" PTR "): other file error (%d, %d)\n";

// Serves one request on a connection: stores the data in the named file,
// sends the file back and deletes it. 0 on success, -1 otherwise.
int ProcessRequest(ZTFileDesc *fd, Server *server)
{
    const ZTIntervalTime timeout = ZT_MillisecondsToInterval(kOperationTimeoutMs);
    // What the code after done needs is declared before the first goto. C++ does not allow a jump
    // forward past an initialised variable into its scope, which is also why the later steps with
    // their own variables stand in braces.
    char buffer[kBufferSize];
    ZTFileDesc *file = NULL;
    bool created = false;
    // Each early jump to done reports a failure; only the last step before the label changes this
    // to 0.
    int result = -1;
    ZTInt32 bytes;
    ZTInt32 size;

    Descriptor *descriptor = static_cast<Descriptor *>(ZT_Malloc(sizeof(Descriptor)));
    CHECK(NULL != descriptor);

    MSG(6, "\tProcessRequest(" PTR "): receiving desciptor\n", Self());
    bytes = RecvAll(fd, reinterpret_cast<char *>(descriptor), sizeof(Descriptor), timeout);
    if (bytes < 0) {
        ReportFailure("\tProcessRequest(" PTR "): receive timeout\n", 2, kUnexpected);
        goto done;
    }
    if (bytes == 0) {
        MSG(1, "\tProcessRequest(" PTR "): unexpected end of file\n", Self());
        goto done;
    }
    size = static_cast<ZTInt32>(ZT_ntohl(static_cast<ZTUint32>(descriptor->size)));
    // Checked before the name is printed or opened, since both need it to be terminated.
    if (!PlainFileName(descriptor->filename, sizeof descriptor->filename)) {
        MSG(1, "\tProcessRequest(" PTR "): refused file name\n", Self());
        goto done;
    }
    MSG(6, "\t\tProcessRequest(" PTR "): read descriptor {%d, %s}\n", Self(), size,
        descriptor->filename);

    MSG(6, "\t\tProcessRequest(" PTR "): opening %s\n", Self(), descriptor->filename);
    file = ZT_Open(descriptor->filename, ZT_CREATE_FILE | ZT_WRONLY, 0666);
    if (file == NULL) {
        ReportFailure("\tProcessRequest(" PTR "): open file timeout\n", 1, kOtherOpen);
        goto done;
    }
    created = true;

    {
        MSG(6, "\tProcessRequest(" PTR "): receive %d bytes\n", Self(), size);
        ZTUint32 received = 0;
        // Asks for no more than the request still owes. A size of 0 or less skips the loop and
        // leaves an empty file, and the request goes on.
        for (ZTInt32 left = size; left > 0;) {
            ZTInt32 netbytes = ZT_Recv(fd, buffer, left < kBufferSize ? left : kBufferSize, 0,
                                       timeout);
            if (netbytes < 0) {
                ReportFailure("\t\tProcessRequest(" PTR "): receive data timeout\n", 2,
                              kUnexpected);
                goto done;
            }
            if (netbytes == 0) {
                MSG(2, "\t\tProcessRequest(" PTR "): unexpected end of stream\n", Self());
                goto done;
            }
            MSG(6, "\tProcessRequest(" PTR "): write %d bytes to file\n", Self(), netbytes);
            // A time-out, an interrupt or a short write ends the request as failed. Any other
            // error, or a write of 0 bytes, stops the program at the check.
            bytes = ZT_Write(file, buffer, netbytes);
            if (bytes < 0 && TimedOut()) {
                MSG(1, "\t\tProcessRequest(" PTR "): write file timeout\n", Self());
                goto done;
            }
            if (bytes < 0 && Interrupted())
                goto done;
            CHECK(bytes > 0);
            if (bytes != netbytes) {
                MSG(1, kOtherFile, Self(), static_cast<int>(ZT_GetError()),
                    static_cast<int>(ZT_GetOSError()));
                goto done;
            }
            received += static_cast<ZTUint32>(netbytes);
            left -= netbytes;
        }

        // Reached only when all the data has been stored. A request of 700 bytes adds 700 here
        // and, once they have been sent back, another 700 below.
        ZT_Lock(server->ml);
        server->operations += 1;
        server->bytes += received;
        ZT_Unlock(server->ml);
    }
    {
        ZTStatus rv = ZT_Close(file);
        // Cleared before the check, so the cleanup cannot close the file twice.
        file = NULL;
        CHECK(ZT_SUCCESS == rv);
    }

    MSG(6, "\t\tProcessRequest(" PTR "): opening %s\n", Self(), descriptor->filename);
    file = ZT_Open(descriptor->filename, ZT_RDONLY, 0666);
    if (file == NULL) {
        ReportFailure("\t\tProcessRequest(" PTR "): open file timeout\n", 1, kOtherOpen);
        goto done;
    }
    {
        ZTUint32 sentTotal = 0;
        for (;;) {
            // The file decides how much goes back, not the size in the descriptor: reading
            // continues until 0 marks its end.
            bytes = ZT_Read(file, buffer, kBufferSize);
            if (bytes == 0)
                break;
            if (bytes < 0) {
                ReportFailure("\t\tProcessRequest(" PTR "): read file timeout\n", 1, kOtherFile);
                goto done;
            }
            MSG(6, "\tProcessRequest(" PTR "): read %d bytes from file\n", Self(), bytes);
            MSG(6, "\t\tProcessRequest(" PTR "): sending %d bytes\n", Self(), bytes);
            ZTInt32 sent = ZT_Send(fd, buffer, bytes, 0, timeout);
            // Covers an error as well as a send that took only part of the data.
            if (sent != bytes) {
                ReportFailure("\t\tProcessRequest(" PTR "): send data timeout\n", 2, kUnexpected);
                goto done;
            }
            sentTotal += static_cast<ZTUint32>(sent);
        }
        ZT_Lock(server->ml);
        server->bytes += sentTotal;
        ZT_Unlock(server->ml);
    }
    // The data has been handed over by now, so a failed shutdown is only mentioned and the request
    // still counts as a success.
    if (ZT_Shutdown(fd, kShutdownBoth) != ZT_SUCCESS && !Interrupted())
        MSG(2, kUnexpected, Self(), static_cast<int>(ZT_GetError()),
            static_cast<int>(ZT_GetOSError()));
    result = 0;

done:
    // The server's stop may have interrupted this request. The interrupt is cleared first so that
    // the close and the delete can do their work; the worker still learns of the stop from
    // server->state.
    ZT_ClearInterrupt();
    // Still open if the request failed while writing or reading. Closing comes before deleting
    // because some platforms refuse to delete an open file.
    if (file != NULL)
        ZT_Close(file);
    // Only a file this request created is removed: a request that stopped
    // before the open (an interruption, a refused name) leaves no file, and
    // must not remove one it did not make.
    if (created) {
        ZTStatus drv = ZT_Delete(descriptor->filename);
        CHECK(ZT_SUCCESS == drv);
    }
    MSG(6, "\t\tProcessRequest(" PTR "): Finished\n", Self());
    ZT_Free(descriptor);
    return result;
}

void WorkerThread(void *arg)
{
    Worker *worker = static_cast<Worker *>(arg);
    Server *server = worker->server;
    ZTFileDesc *connection = NULL;

    // Recording the thread and linking the node form one locked step, so the server thread cannot
    // find a node whose thread is unknown.
    ZT_Lock(server->ml);
    worker->thread = ZT_GetCurrentThread();
    LinkWorker(server, worker);
    ZTUint32 count = server->workers;
    ZT_Unlock(server->ml);
    MSG(3, "\t\tWorker(" PTR "): started [%u]\n", Self(), count);

    ZT_Lock(server->ml);
    // The lock is held at the start of each pass and at each way out of the loop, and is released
    // around the accept and the request. A new break has to keep to this, because the code after
    // the loop unlocks.
    while (server->state == kRunning) {
        bool leave = false;
        // Tested again after each wake-up, as another worker may have taken the free slot first.
        while (server->accepting >= server->acceptSlots) {
            MSG(6, "\t\tWorker(" PTR "): waiting for accept slot[%d]\n", Self(),
                static_cast<int>(server->accepting));
            ZTStatus rv = ZT_WaitCondVar(server->acceptComplete, ZT_INTERVAL_NO_TIMEOUT);
            if (rv != ZT_SUCCESS || server->state != kRunning) {
                MSG(3, "\tWorker(" PTR "): has been %s\n", Self(),
                    rv != ZT_SUCCESS ? "interrupted" : "stopped");
                // The break leaves only the inner loop; the flag carries the decision to the outer
                // one.
                leave = true;
                break;
            }
        }
        if (leave)
            break;

        // Counted before the lock is released. The listener is closed only when accepting is 0, so
        // it stays open for this worker until its accept has returned.
        server->accepting += 1;
        ZTFileDesc *listener = server->listener;
        ZT_Unlock(server->ml);
        MSG(6, "\t\tWorker(" PTR "): calling accept\n", Self());
        ZTNetAddr from;
        connection = ZT_Accept(listener, &from, ZT_INTERVAL_NO_TIMEOUT);
        // Read before the lock is taken again, since later calls may replace the error.
        bool interrupted = connection == NULL && Interrupted();
        ZT_Lock(server->ml);
        server->accepting -= 1;
        // One slot has become free, so one waiting worker is enough to wake.
        ZT_NotifyCondVar(server->acceptComplete);

        if (connection != NULL) {
            // Below the minimum, each accepted connection adds a worker. Above it, one is added
            // only if nobody is left in accept. With minimum 1 and maximum 4, a lone worker that
            // accepts leaves accepting at 0 and 1 < 4, so a second is created; with 4 workers no
            // more follow.
            bool wanted = server->workers < server->minimum ||
                          (server->accepting == 0 && server->workers < server->maximum);
            if (wanted)
                server->workers += 1;  // counted now; see CreateWorker
            server->active += 1;
            ZT_Unlock(server->ml);
            // Called without the lock, because CreateWorker takes it itself on failure, and before
            // the request is served, so the replacement can accept in the meantime.
            if (wanted)
                CreateWorker(server);
            if (ProcessRequest(connection, server) != 0)
                MSG(1, "\t\tWorker(" PTR "): server process ended abnormally\n", Self());
            ZT_Close(connection);
            connection = NULL;
            ZT_Lock(server->ml);
            server->active -= 1;
        } else if (interrupted) {
            // Only the last worker out of accept closes the listener, so that
            // no other worker is still using it. The others were interrupted
            // too and leave on their own.
            if (server->accepting == 0 && server->listener != NULL) {
                ZT_Close(server->listener);
                server->listener = NULL;
            }
            break;
        }
    }

    ZT_ClearInterrupt();
    count = server->workers;
    ZT_Unlock(server->ml);
    if (connection != NULL) {
        ZT_Shutdown(connection, kShutdownBoth);
        ZT_Close(connection);
    }
    MSG(3, "\t\tWorker(" PTR "): exiting [%u]\n", Self(), count);
    ZT_Lock(server->ml);
    // Leaving the count, the list and the wake-up belong to one locked step. After the unlock only
    // the worker's own node may be used: with the count at 0 the server thread can finish and main
    // frees the server.
    server->workers -= 1;
    UnlinkWorker(worker);
    ZT_NotifyCondVar(server->exiting);
    ZT_Unlock(server->ml);
    ZT_Free(worker);
}

void ServerThread(void *arg)
{
    Server *server = static_cast<Server *>(arg);
    ZTStatus rv;

    ZTFileDesc *listener = ZT_Socket(settings.family, kStreamSocket, settings.protocol);
    CHECK(NULL != listener);
    // Runs follow each other on the same port: the connections of the last
    // one may still be waiting out their close.
    ZTSocketOptionData reuse;
    reuse.option = ZT_SockOpt_Reuseaddr;
    reuse.value.reuse_addr = ZT_TRUE;
    rv = ZT_SetSocketOption(listener, &reuse);
    CHECK(ZT_SUCCESS == rv);
    ZTNetAddr address;
    rv = ZT_InitializeNetAddr(ZT_IpAddrAny, server->port, &address);
    CHECK(ZT_SUCCESS == rv);
    rv = ZT_Bind(listener, &address);
    CHECK(ZT_SUCCESS == rv);
    rv = ZT_Listen(listener, server->backlog);
    // Everything up to here happens while main still waits in kInitial. Clients therefore start
    // only when the port is already listening.
    CHECK(ZT_SUCCESS == rv);
    server->started = ZT_IntervalNow();
    Stamp("Server started at");

    ZT_Lock(server->ml);
    // The listener, the state and the first worker's count are published together. Connections
    // made before that worker reaches accept wait in the backlog.
    server->listener = listener;
    server->state = kRunning;
    ZT_NotifyCondVar(server->stateChange);
    server->workers += 1;  // the first worker, counted before it starts
    ZT_Unlock(server->ml);
    rv = CreateWorker(server);
    // The pool grows only from inside a running worker, so without the first one nobody would
    // accept.
    CHECK(ZT_SUCCESS == rv);

    ZT_Lock(server->ml);
    while (server->state == kRunning) {
        MSG(6, "\tServer(" PTR "): waiting for state change\n", Self());
        // main sets kStopping and also interrupts this thread; either one ends the loop.
        if (ZT_WaitCondVar(server->stateChange, ZT_INTERVAL_NO_TIMEOUT) != ZT_SUCCESS)
            break;
    }
    ZT_Unlock(server->ml);
    // Left pending, the interrupt would spoil the waits for the workers below.
    ZT_ClearInterrupt();

    MSG(4, "\tServer(" PTR "): shutting down workers\n", Self());
    ZT_Lock(server->ml);
    // With both limits at 0 the growth test in WorkerThread is false, so a connection accepted at
    // the last moment adds no worker while the count runs down.
    server->minimum = server->maximum = 0;
    // The lock is held throughout, so no worker can free its node meanwhile. Unlinking here makes
    // the loop end, and the worker's own unlink later does nothing. A worker counted but not yet
    // linked gets no interrupt; it finds the state changed when it reaches its loop and leaves.
    while (server->list.next != &server->list) {
        Worker *worker = server->list.next;
        MSG(6, "\tServer(" PTR "): interrupting worker(" PTR ")\n", Self(), P(worker->thread));
        rv = ZT_Interrupt(worker->thread);
        CHECK(ZT_SUCCESS == rv);
        UnlinkWorker(worker);
    }
    // The count is what matters, not the list, which is empty by now although workers may still be
    // finishing a request or just starting.
    while (server->workers > 0) {
        MSG(3, "\tServer(" PTR "): waiting for %u workers to exit\n", Self(), server->workers);
        ZT_WaitCondVar(server->exiting, ZT_INTERVAL_NO_TIMEOUT);
    }
    // Set only when no worker is left. main must still join before freeing the server, because
    // this thread goes on to write stopped.
    server->state = kStopped;
    ZT_NotifyCondVar(server->stateChange);
    ZTUint32 operations = server->operations;
    ZTUint32 bytes = server->bytes;
    // Still set if no worker was in accept when the stop came, for example because all were
    // serving requests. Otherwise the last one out of accept has closed it and set it to NULL.
    listener = server->listener;
    server->listener = NULL;
    ZT_Unlock(server->ml);

    printf("\tServer(" PTR "): stopped after %u operations and %u bytes\n", Self(), operations,
           bytes);
    if (listener != NULL)
        ZT_Close(listener);
    server->stopped = ZT_IntervalNow();
}

// --- main ----------------------------------------------------------------------

void Usage()
{
    ZTFileDesc *err = ZT_GetSpecialFD(ZT_StandardError);
    ZT_fprintf(err, "pandrek test program usage:\n");
    ZT_fprintf(err, "\t-a <n>       threads allowed in accept        (5)\n");
    ZT_fprintf(err, "\t-b <n>       backlock for listen              (5)\n");
    ZT_fprintf(err, "\t-c <threads> number of clients to create      (1)\n");
    ZT_fprintf(err, "\t-f <low>     low water mark for fd caching    (0)\n");
    ZT_fprintf(err, "\t-F <high>    high water mark for fd caching   (0)\n");
    ZT_fprintf(err, "\t-w <threads> minimal number of server threads (1)\n");
    ZT_fprintf(err, "\t-W <threads> maximum number of server threads (1)\n");
    ZT_fprintf(err, "\t-e <seconds> duration of the test in seconds  (10)\n");
    ZT_fprintf(err, "\t-s <string>  dsn name of server               (localhost)\n");
    ZT_fprintf(err, "\t-G           use GLOBAL threads               (LOCAL)\n");
    ZT_fprintf(err, "\t-X           use XTP as transport             (TCP)\n");
    ZT_fprintf(err, "\t-v           verbosity (accumulative)         (0)\n");
    ZT_fprintf(err, "\t-p           pthread statistics               (FALSE)\n");
    ZT_fprintf(err, "\t-d           debug mode                       (FALSE)\n");
    ZT_fprintf(err, "\t-h           this message\n");
}

// A missing value and text without a leading number both give 0, which main replaces by the
// default for most options.
int Number(const char *text) { return text != NULL ? atoi(text) : 0; }

}  // namespace

int main(int argc, char **argv)
{
    // 0 stands for "not given" until the defaults are applied. clients starts at 1 instead,
    // because 0 is a valid choice that runs the server alone.
    int acceptSlots = 0, backlog = 0, clients = 1, low = 0, high = 0;
    int minimum = 0, maximum = 0, seconds = 0;
    const char *serverName = "localhost";

    ZT_Init(ZT_USER_THREAD, ZT_PRIORITY_NORMAL, 0);
    ZLOptState *opt = ZL_CreateOptState(argc, argv, "GX6b:a:c:f:F:w:W:e:s:vdhp");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        if (st == ZL_OPT_BAD)
            continue;
        switch (opt->option) {
        case 'G': settings.scope = ZT_GLOBAL_THREAD; break;
        case 'X': settings.protocol = 36; break;
        case 'a': acceptSlots = Number(opt->value); break;
        case 'b': backlog = Number(opt->value); break;
        case 'c': clients = Number(opt->value); break;
        case 'f': low = Number(opt->value); break;
        case 'F': high = Number(opt->value); break;
        case 'w': minimum = Number(opt->value); break;
        case 'W': maximum = Number(opt->value); break;
        case 'e': seconds = Number(opt->value); break;
        case 's':
            if (opt->value != NULL)
                serverName = opt->value;
            break;
        case 'v': settings.verbosity += 1; break;
        case 'd': settings.debug = true; break;
        case 'p': settings.pthreadStats = true; break;
        // Part of the option string but not supported as a setting: like -h and a stray argument
        // it prints the usage and ends with status 2.
        case '6':
        case 'h':
        case 0:
        default:
            Usage();
            ZL_DestroyOptState(opt);
            ZT_Cleanup();
            return 2;
        }
    }
    ZL_DestroyOptState(opt);
    // Zero (or text that is not a number) means the default; so does a
    // negative count, which has no sensible meaning.
    if (acceptSlots <= 0) acceptSlots = 1;
    if (backlog <= 0) backlog = 5;
    if (clients < 0) clients = 0;
    if (minimum <= 0) minimum = 1;
    // Not raised to the minimum. With -w 3 and no -W the pool still grows to 3, since the test
    // against the minimum comes first.
    if (maximum <= 0) maximum = 1;
    if (seconds <= 0) seconds = 10;
    // Lets the minimum number of workers all wait in accept at once: -a 2 with -w 4 gives 4 slots.
    if (acceptSlots < minimum) acceptSlots = minimum;
    const bool localServer = ZL_strcmp(serverName, "localhost") == 0;

    Stamp("Client/Server started at");
    ZTLogModule *pandrek_log_file = ZT_NewLogModule("pandrek_log");
    CHECK(NULL != pandrek_log_file);
    ZTBool boolean = ZT_SetLogFile("pandrek.log");
    CHECK(boolean);
    ZTStatus rv = ZT_SetFDCacheSize(low, high);
    CHECK(ZT_SUCCESS == rv);

    Server *server = NULL;
    if (localServer) {
        server = static_cast<Server *>(ZT_Calloc(1, sizeof(Server)));
        CHECK(NULL != server);
        // An empty circular list is a head linked to itself; the zeroed memory alone would give
        // LinkWorker null pointers.
        server->list.next = server->list.prev = &server->list;
        server->ml = ZT_NewLock();
        CHECK(NULL != server->ml);
        // All three conditions share one lock, so a thread waiting on any of them can test the
        // server's fields as soon as it wakes.
        server->stateChange = ZT_NewCondVar(server->ml);
        server->exiting = ZT_NewCondVar(server->ml);
        server->acceptComplete = ZT_NewCondVar(server->ml);
        CHECK(NULL != server->stateChange && NULL != server->exiting &&
              NULL != server->acceptComplete);
        server->port = kPort;
        server->backlog = backlog;
        server->minimum = static_cast<ZTUint32>(minimum);
        server->maximum = static_cast<ZTUint32>(maximum);
        server->acceptSlots = static_cast<ZTUint32>(acceptSlots);

        MSG(4, "main(" PTR "): starting server\n", Self());
        MSG(3, "main(" PTR "): creating server thread\n", Self());
        // Held while the thread is created, so that server->thread is stored before the new thread
        // can change the state. The wait below releases the lock and lets it go on.
        ZT_Lock(server->ml);
        server->thread = ZT_CreateThread(ZT_USER_THREAD, ServerThread, server, ZT_PRIORITY_HIGH,
                                         settings.scope, ZT_JOINABLE_THREAD, 0);
        CHECK(NULL != server->thread);
        MSG(6, "main(" PTR "): waiting for server init\n", Self());
        while (server->state == kInitial)
            ZT_WaitCondVar(server->stateChange, ZT_INTERVAL_NO_TIMEOUT);
        ZT_Unlock(server->ml);
        MSG(6, "main(" PTR "): server init complete (port #%d)\n", Self(), server->port);
    }

    Client *client = NULL;
    if (clients > 0) {
        MSG(4, "main(" PTR "): creating client threads\n", Self());
        // Zeroed, so each client begins in kInitial.
        client = static_cast<Client *>(ZT_Calloc(static_cast<ZTUint32>(clients), sizeof(Client)));
        CHECK(NULL != client);
        static char hostBuffer[1024];
        ZTHostEnt host;
        // Looked up only when no local server was started and before the first client, so the
        // early return leaves no thread of this program behind.
        if (!localServer &&
            ZT_GetHostByName(serverName, hostBuffer, sizeof hostBuffer, &host) != ZT_SUCCESS) {
            ZL_FPrintError(ZT_GetSpecialFD(ZT_StandardError), "ZT_GetHostByName");
            ZT_Free(client);
            ZT_Cleanup();
            return 2;
        }
        MSG(6, "main(" PTR "): creating %d client threads\n", Self(), clients);
        for (int index = 0; index < clients; index++) {
            client[index].ml = ZT_NewLock();
            CHECK(NULL != client[index].ml);
            if (localServer) {
                rv = ZT_InitializeNetAddr(ZT_IpAddrLoopback, kPort, &client[index].serverAddress);
                CHECK(ZT_SUCCESS == rv);
            } else {
                ZT_EnumerateHostEnt(0, &host, kPort, &client[index].serverAddress);
            }
            client[index].stateChange = ZT_NewCondVar(client[index].ml);
            CHECK(NULL != client[index].stateChange);
            // The same order as for the server: thread is stored under the lock before the client
            // can announce kRunning. Each client is running before the next is created.
            ZT_Lock(client[index].ml);
            client[index].thread =
                ZT_CreateThread(ZT_USER_THREAD, ClientThread, &client[index], ZT_PRIORITY_NORMAL,
                                settings.scope, ZT_JOINABLE_THREAD, 0);
            CHECK(NULL != client[index].thread);
            while (client[index].state == kInitial)
                ZT_WaitCondVar(client[index].stateChange, ZT_INTERVAL_NO_TIMEOUT);
            ZT_Unlock(client[index].ml);
        }
    }

    printf("main(" PTR "): waiting for execution interval (%d seconds)\n", Self(), seconds);
    // Sleeps in pieces of at most 30 seconds; 70 seconds become 30, 30 and 10.
    for (int left = seconds; left > 0;) {
        int slice = left < 30 ? left : 30;
        ZT_Sleep(ZT_SecondsToInterval(static_cast<ZTUint32>(slice)));
        left -= slice;
    }
    Stamp("Shutting down");

    for (int index = 0; index < clients; index++) {
        Client *c = &client[index];
        ZT_Lock(c->ml);
        // Test and change happen under one lock. A client that has already ended therefore keeps
        // kStopped and is not set back to kStopping, which would make the wait below endless.
        if (c->state == kRunning) {
            MSG(5, "main(" PTR "): notifying client(" PTR ") to stop\n", Self(), P(c->thread));
            c->state = kStopping;
            // The interrupt gets the client out of a blocking call, while the state is there for
            // the check after its pause.
            ZT_Interrupt(c->thread);
            while (c->state == kStopping)
                ZT_WaitCondVar(c->stateChange, ZT_INTERVAL_NO_TIMEOUT);
        }
        ZT_Unlock(c->ml);
        MSG(6, "main(" PTR "): joining client(" PTR ")\n", Self(), P(c->thread));
        // The client still unlocks and prints after announcing kStopped, so its lock and condition
        // may go only after the join.
        ZTStatus joinStatus = ZT_JoinThread(c->thread);
        CHECK(ZT_SUCCESS == joinStatus);
        ZT_DestroyCondVar(c->stateChange);
        ZT_DestroyLock(c->ml);
    }
    ZT_Free(client);

    // The server stops last, when all clients have been joined and none can be in the middle of an
    // operation.
    if (server != NULL) {
        MSG(3, "main(" PTR "): notifying server(" PTR ") to stop\n", Self(), P(server->thread));
        ZT_Lock(server->ml);
        server->state = kStopping;
        ZT_Interrupt(server->thread);
        while (server->state != kStopped)
            ZT_WaitCondVar(server->stateChange, ZT_INTERVAL_NO_TIMEOUT);
        ZT_Unlock(server->ml);
        MSG(3, "main(" PTR "): joining server(" PTR ")\n", Self(), P(server->thread));
        ZTStatus joinStatus = ZT_JoinThread(server->thread);
        CHECK(ZT_SUCCESS == joinStatus);
        // The conditions go before the lock they were created with.
        ZT_DestroyCondVar(server->acceptComplete);
        ZT_DestroyCondVar(server->exiting);
        ZT_DestroyCondVar(server->stateChange);
        ZT_DestroyLock(server->ml);
        ZT_Free(server);
    }

    printf("main(" PTR "): test complete\n", Self());
    Stamp("Test exiting at");
    ZT_Cleanup();
    return 0;
}
