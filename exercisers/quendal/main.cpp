// An I/O layer of its own, pushed onto non-blocking TCP sockets: each
// message travels as a 4-byte length, echoed back by the receiver as an
// acknowledgement, followed by the data. The layer keeps its place in that
// exchange across would-block returns and turns poll requests into what the
// socket below must wait for. A client and a server exchange messages
// through the layer and, for comparison, over plain sockets.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zutl.h>

#include "../check.h"

// Each major iteration runs the same echo test twice, over bare sockets and then with the layer
// pushed on both ends. RunTest builds the sockets, starts Client and Server on a shared
// TestContext and takes everything down after joining them. With the layer in place, their sends
// and receives arrive in MySend and MyRecv, which advance a LayerState kept per descriptor. On
// would-block the caller polls, MyPoll adjusts the request, and the same call is repeated. main
// must fill the method table and obtain the identity before a layer is pushed.
#define MESSAGE_SIZE 100

static ZTDescIdentity identity;
static ZTIOMethods myMethods;
// Ranges from 0 to 3: above 0 prints the test banners, above 1 the main steps, above 2 also the
// result of single transfers and polls.
static ZTIntn verbosity = 1;
// Messages echoed over one connection; major_iterations counts the pairs of plain and layered
// runs.
static ZTIntn minor_iterations = 5;
static ZTIntn major_iterations = 1;
static ZTUint16 default_port = 12273;
static ZTThreadScope thread_scope = ZT_LOCAL_THREAD;
static ZTFileDesc *logFile;

// Where one layer instance stands in each direction's exchange.
typedef struct LayerState {
    ZTInt32 rcvstate;      // 0 length, 1 acknowledging, 2 data
    ZTInt32 xmtstate;      // 0 length, 1 awaiting acknowledgement, 2 data
    // Doubles as the acknowledgement: the same four bytes are sent back, so it must stay unchanged
    // until the message is finished.
    ZTInt32 rcvreq;        // length received from the peer
    // Goes back to 0 whenever a stage ends, so it serves directly as the offset at which the
    // current stage resumes.
    ZTInt32 rcvinprogress; // bytes of the current receive stage done
    ZTInt32 xmtreq;        // length sent to the peer
    // Follows the same rule as rcvinprogress. The two directions have separate fields because a
    // descriptor can be part-way through both.
    ZTInt32 xmtinprogress; // bytes of the current send stage done
} LayerState;

// kLength has to stay 0, since a new record is zero-filled and must start by expecting a length.
enum { kLength = 0, kAcknowledge = 1, kData = 2 };

// Only valid for the layer's own descriptor, the one its methods are called with or that a lookup
// by identity returns; other descriptors keep something else in secret.
static LayerState *stateOf(ZTFileDesc *fd) { return (LayerState *)fd->secret; }

// ---------------------------------------------------------------------------
// The layer

static ZTStatus MyClose(ZTFileDesc *fd)
{
    // Reached through the accepted connection, which Server closes with the layer still on it. The
    // client and listening sockets have theirs removed by PopLayer before they are closed.
    ZT_Free(stateOf(fd));
    fd->secret = NULL;  // the default close expects no private part
    return ZT_GetDefaultIOMethods()->close(fd);
}

static ZTInt32 MyRecv(ZTFileDesc *fd, void *buf, ZTInt32 amount, ZTInt32 flags,
                      ZTIntervalTime timeout)
{
    // The position in the message lives here and not with the caller, so after a would-block the
    // call must be repeated with the same buffer and no smaller amount: the length is checked
    // against amount only once.
    LayerState *lst = stateOf(fd);
    ZTFileDesc *lower = fd->lower;
    // Every pass makes at most one transfer on the socket below. A continue goes straight on to
    // whatever stage is now due, so one call can carry a whole message; a break leaves the switch
    // for the shared exit at the bottom.
    for (;;) {
        ZTInt32 rv;
        switch (lst->rcvstate) {
        case kLength:
            // A short read is normal on a stream. If 3 of the 4 length bytes arrive, the next pass
            // asks for 1 byte at offset 3. The integer travels as its raw bytes, so both ends must
            // use the same byte order.
            rv = lower->methods->recv(lower, (char *)&lst->rcvreq + lst->rcvinprogress,
                                      (ZTInt32)sizeof(lst->rcvreq) - lst->rcvinprogress, flags,
                                      timeout);
            if (rv <= 0)
                break;
            lst->rcvinprogress += rv;
            if (lst->rcvinprogress == (ZTInt32)sizeof(lst->rcvreq)) {
                // The peer's length decides how much is written into the
                // caller's buffer: it must fit.
                if (lst->rcvreq < 0 || lst->rcvreq > amount) {
                    lst->rcvstate = kLength;
                    lst->rcvinprogress = 0;
                    ZT_SetError(ZT_BUFFER_OVERFLOW_ERROR, 0);
                    return -1;
                }
                lst->rcvstate = kAcknowledge;
                lst->rcvinprogress = 0;
            }
            continue;
        case kAcknowledge:
            // The peer's MySend holds back its data until these four bytes have arrived, so they
            // must all go out before the data stage is entered.
            rv = lower->methods->send(lower, (char *)&lst->rcvreq + lst->rcvinprogress,
                                      (ZTInt32)sizeof(lst->rcvreq) - lst->rcvinprogress, flags,
                                      timeout);
            // rcvstate stays at kAcknowledge here, which is how MyPoll knows that the next read
            // request really has to wait for room to write.
            if (rv < 0)
                return -1;
            lst->rcvinprogress += rv;
            if (lst->rcvinprogress == (ZTInt32)sizeof(lst->rcvreq)) {
                lst->rcvstate = kData;
                lst->rcvinprogress = 0;
            }
            continue;
        default:
            // Tested before receiving, so a finished message never asks the socket for 0 bytes,
            // and a message of length 0 ends here at once. With a length of 100 arriving as 60 and
            // 40, two receives pass through below and the third pass returns 100.
            if (lst->rcvinprogress == lst->rcvreq) {
                rv = lst->rcvreq;
                lst->rcvstate = kLength;
                lst->rcvinprogress = 0;
                return rv;
            }
            rv = lower->methods->recv(lower, (char *)buf + lst->rcvinprogress,
                                      lst->rcvreq - lst->rcvinprogress, flags, timeout);
            if (rv <= 0)
                break;
            lst->rcvinprogress += rv;
            continue;
        }
        // rv <= 0 from a receive: a would-block (or other error) keeps the
        // state for the next call; the end of the stream starts over.
        if (rv == 0) {
            lst->rcvstate = kLength;
            lst->rcvinprogress = 0;
        }
        return rv;
    }
}

static ZTInt32 MySend(ZTFileDesc *fd, const void *buf, ZTInt32 amount, ZTInt32 flags,
                      ZTIntervalTime timeout)
{
    // As in MyRecv, a would-block leaves the position in the record, so the caller must come back
    // with the same buffer and amount. The result is either the full amount or -1, never a partial
    // count.
    LayerState *lst = stateOf(fd);
    ZTFileDesc *lower = fd->lower;
    for (;;) {
        ZTInt32 rv;
        switch (lst->xmtstate) {
        case kLength:
            // Set only at the start of a message: once some of the length bytes have gone, the
            // rest must come from the same value.
            if (lst->xmtinprogress == 0)
                lst->xmtreq = amount;
            rv = lower->methods->send(lower, (char *)&lst->xmtreq + lst->xmtinprogress,
                                      (ZTInt32)sizeof(lst->xmtreq) - lst->xmtinprogress, flags,
                                      timeout);
            // Covers would-block too: the state is untouched, so the next call picks up at the
            // byte that was due.
            if (rv < 0)
                return -1;
            lst->xmtinprogress += rv;
            if (lst->xmtinprogress == (ZTInt32)sizeof(lst->xmtreq)) {
                lst->xmtstate = kAcknowledge;
                lst->xmtinprogress = 0;
            }
            continue;
        case kAcknowledge:
            // The acknowledgement lands on the length it echoes.
            rv = lower->methods->recv(lower, (char *)&lst->xmtreq + lst->xmtinprogress,
                                      (ZTInt32)sizeof(lst->xmtreq) - lst->xmtinprogress, flags,
                                      timeout);
            if (rv < 0)
                return -1;
            // The peer closed before acknowledging. A return of 0 would not tell the caller that
            // the message failed, so it becomes an error, and the state is reset to begin with a
            // new length.
            if (rv == 0) {
                lst->xmtstate = kLength;
                lst->xmtinprogress = 0;
                ZT_SetError(ZT_CONNECT_RESET_ERROR, 0);
                return -1;
            }
            lst->xmtinprogress += rv;
            // Until all four bytes are in, xmtreq is a mixture of the length sent and its echo, so
            // it can be compared only now.
            if (lst->xmtinprogress == (ZTInt32)sizeof(lst->xmtreq)) {
                lst->xmtinprogress = 0;
                // An echo that differs from the length sent would make the
                // data stage send a different amount from the caller's.
                if (lst->xmtreq != amount) {
                    lst->xmtstate = kLength;
                    ZT_SetError(ZT_IO_ERROR, 0);
                    return -1;
                }
                lst->xmtstate = kData;
            }
            continue;
        default:
            // Progress is measured against the caller's amount, which the acknowledgement stage
            // has just matched with the echo. For 100 bytes of which 70 are taken first, the next
            // send offers 30 from offset 70.
            if (lst->xmtinprogress == amount) {
                lst->xmtstate = kLength;
                lst->xmtinprogress = 0;
                return amount;
            }
            rv = lower->methods->send(lower, (const char *)buf + lst->xmtinprogress,
                                      amount - lst->xmtinprogress, flags, timeout);
            if (rv < 0)
                return -1;
            lst->xmtinprogress += rv;
            continue;
        }
    }
}

static ZTInt16 MyPoll(ZTFileDesc *fd, ZTInt16 in_flags, ZTInt16 *out_flags)
{
    // Would-block from MyRecv or MySend does not say which direction stalled. The caller polls for
    // the operation it wants, and the stage in the record shows what that operation is held up by.
    LayerState *lst = stateOf(fd);
    ZTInt16 my_flags = in_flags;
    // Only the blocked direction is swapped and other bits pass through: READ with EXCEPT becomes
    // WRITE with EXCEPT while an acknowledgement is due. Polls for connect and accept come before
    // any exchange, with both states at kLength, so they go down unchanged.
    if (in_flags & ZT_POLL_READ) {
        // Readable data comes only after our acknowledgement has gone out.
        if (lst->rcvstate == kAcknowledge)
            my_flags = (ZTInt16)((my_flags & ~ZT_POLL_READ) | ZT_POLL_WRITE);
    } else if (in_flags & ZT_POLL_WRITE) {
        // Data may only go after the peer's acknowledgement has come in.
        if (lst->xmtstate == kAcknowledge)
            my_flags = (ZTInt16)((my_flags & ~ZT_POLL_WRITE) | ZT_POLL_READ);
    } else {
        // A request for neither reading nor writing, such as EXCEPT alone, is treated as a mistake
        // in the test.
        CHECK(!"How'd I get here?");
    }
    // The layer holds no data back between calls, so readiness is entirely the lower descriptor's
    // to report.
    ZTInt16 new_flags = fd->lower->methods->poll(fd->lower, my_flags, out_flags);
    if (verbosity > 2)
        ZT_fprintf(logFile, "Poll [i: 0x%x, m: 0x%x, o: 0x%x, n: 0x%x]\n", in_flags, my_flags,
                   *out_flags, new_flags);
    return new_flags;
}

static ZTFileDesc *PushLayer(ZTFileDesc *stack)
{
    ZTFileDesc *layer = ZT_CreateIOLayerStub(identity, &myMethods);
    CHECK(NULL != layer);
    // Zero-filled memory is the proper starting state: both directions at kLength with nothing
    // transferred.
    LayerState *lst = (LayerState *)ZT_Calloc(1, sizeof(LayerState));
    CHECK(NULL != lst);
    // Attached before the push, so that the layer is never on a stack without its record.
    layer->secret = (ZTFilePrivate *)lst;
    ZTStatus rv = ZT_PushIOLayer(stack, ZT_TOP_IO_LAYER, layer);
    CHECK(ZT_SUCCESS == rv);
    if (verbosity > 1)
        ZT_fprintf(logFile, "Pushed layer(0x%p) onto stack(0x%p)\n", (void *)layer,
                   (void *)stack);
    // The caller's own pointer comes back; RunTest relies on this, ignoring the result and using
    // ctx.client and ctx.server as before.
    return stack;
}

static ZTFileDesc *PopLayer(ZTFileDesc *stack)
{
    ZTFileDesc *popped = ZT_PopIOLayer(stack, identity);
    CHECK(NULL != popped);
    if (verbosity > 1)
        ZT_fprintf(logFile, "Popped layer(0x%p) from stack(0x%p)\n", (void *)popped,
                   (void *)stack);
    // The record belongs to the layer and is freed here because popping does not go through
    // MyClose. It has to happen before dtor disposes of the descriptor that points to it.
    ZT_Free(stateOf(popped));
    popped->secret = NULL;
    popped->dtor(popped);
    return stack;
}

// ---------------------------------------------------------------------------
// Client and server

// What the two threads of one test share. The server announces under ml
// when it listens, so that the client does not connect before.
typedef struct TestContext {
    ZTFileDesc *client;
    ZTFileDesc *server;
    ZTNetAddr server_address;
    ZTLock *ml;           // guards listening; taken alone
    ZTCondVar *listened;  // notified when listening becomes true
    ZTBool listening;
} TestContext;

// A poll of one descriptor that must report one of the conditions asked.
static void PollFor(ZTFileDesc *fd, ZTInt16 in_flags, ZTInt16 *out_flags)
{
    ZTPollDesc polled;
    polled.fd = fd;
    polled.in_flags = in_flags;
    polled.out_flags = 0;
    ZTInt32 ready = ZT_Poll(&polled, 1, ZT_INTERVAL_NO_TIMEOUT);
    // With no time limit, anything but one ready descriptor showing a requested condition is a
    // failure of the test. Requiring an overlap with in_flags also rejects a wake-up that reports
    // only some other condition.
    if ((1 != ready) || (0 == (polled.in_flags & polled.out_flags)))
        CHECK(!"Whoa!");
    if (out_flags)
        *out_flags = polled.out_flags;
}

// Meaningful only straight after a failed call, since it looks at the latest error.
static ZTBool WouldBlock(void) { return ZT_GetError() == ZT_WOULD_BLOCK_ERROR; }

static void Client(void *arg)
{
    TestContext *ctx = (TestContext *)arg;
    ZTFileDesc *stack = ctx->client;
    char buffer[MESSAGE_SIZE];
    memset(buffer, 0, sizeof(buffer));

    ZT_Lock(ctx->ml);
    // The flag, not the notification, carries the news: if Server announced first, the loop is
    // skipped and nothing is lost. The loop also covers waking without the flag being set.
    while (!ctx->listening)
        ZT_WaitCondVar(ctx->listened, ZT_INTERVAL_NO_TIMEOUT);
    ZT_Unlock(ctx->ml);

    ZTStatus rv = ZT_Connect(stack, &ctx->server_address, ZT_INTERVAL_NO_TIMEOUT);
    if ((ZT_FAILURE == rv) && (ZT_IN_PROGRESS_ERROR == ZT_GetError())) {
        if (verbosity > 1)
            ZT_fprintf(logFile, "Client connect 'in progress'\n");
        // A non-blocking connect finishes later. Each round waits until the socket reports
        // something and then asks for the outcome; still in progress means another round, while
        // any other error leaves the loop and fails the check below it.
        do {
            ZTPollDesc polled;
            polled.fd = stack;
            polled.in_flags = ZT_POLL_WRITE | ZT_POLL_EXCEPT;
            polled.out_flags = 0;
            ZTInt32 ready = ZT_Poll(&polled, 1, ZT_INTERVAL_NO_TIMEOUT);
            if ((1 != ready) || (0 == (polled.in_flags & polled.out_flags)))
                CHECK(!"Whoa!");
            if (verbosity > 1)
                ZT_fprintf(logFile, "Client connect 'in progress' [0x%x]\n", polled.out_flags);
            rv = ZT_GetConnectStatus(&polled);
            if ((ZT_FAILURE == rv) && (ZT_IN_PROGRESS_ERROR != ZT_GetError()))
                break;
        } while (ZT_FAILURE == rv);
    }
    CHECK(ZT_SUCCESS == rv);
    if (verbosity > 2)
        ZT_fprintf(logFile, "Client created connection\n");

    for (ZTIntn mits = 0; mits < minor_iterations; ++mits) {
        ZTInt32 bytes_sent = 0;
        if (verbosity > 1)
            ZT_fprintf(logFile, "Client sending %d bytes\n", (int)sizeof(buffer));
        do {
            // The offset moves only on success, so after a would-block the same buffer and amount
            // are passed again, as MySend needs. Through the layer a success covers all 100 bytes;
            // a plain socket may take fewer, which is why the loop adds up.
            ZTInt32 ready = ZT_Send(stack, buffer + bytes_sent,
                                    (ZTInt32)sizeof(buffer) - bytes_sent, 0,
                                    ZT_INTERVAL_NO_TIMEOUT);
            if (verbosity > 2)
                ZT_fprintf(logFile, "Client send status [%d]\n", (int)ready);
            if (0 < ready) {
                bytes_sent += ready;
            } else if ((-1 == ready) && WouldBlock()) {
                // Asks for writing even if the layer is really waiting for an acknowledgement to
                // read; MyPoll makes that change, so this code is the same with and without the
                // layer.
                PollFor(stack, ZT_POLL_WRITE, NULL);
            } else {
                break;
            }
        } while (bytes_sent < (ZTInt32)sizeof(buffer));
        CHECK(sizeof(buffer) == bytes_sent);

        ZTInt32 bytes_read = 0;
        do {
            if (verbosity > 2)
                ZT_fprintf(logFile, "Client receiving %d bytes\n", (int)(bytes_sent - bytes_read));
            // The echo overwrites the message just sent, and the checks compare byte counts.
            // Reading stops at bytes_sent, so nothing of a later message is consumed.
            ZTInt32 ready = ZT_Recv(stack, buffer + bytes_read, bytes_sent - bytes_read, 0,
                                    ZT_INTERVAL_NO_TIMEOUT);
            if (verbosity > 2)
                ZT_fprintf(logFile, "Client receive status [%d]\n", (int)ready);
            if (0 < ready) {
                bytes_read += ready;
            } else if ((-1 == ready) && WouldBlock()) {
                PollFor(stack, ZT_POLL_READ, NULL);
            } else {
                break;
            }
        } while (bytes_read < bytes_sent);
        if (verbosity > 2)
            ZT_fprintf(logFile, "Client received %d bytes\n", (int)bytes_read);
        CHECK(bytes_read == bytes_sent);
    }

    if (verbosity > 1)
        ZT_fprintf(logFile, "Client shutting down stack\n");
    // This is what ends Server's loop: its next receive finds the end of the stream.
    rv = ZT_Shutdown(stack, 2);
    CHECK(ZT_SUCCESS == rv);
}

static void Server(void *arg)
{
    TestContext *ctx = (TestContext *)arg;
    ZTFileDesc *stack = ctx->server;
    char buffer[MESSAGE_SIZE];
    ZTNetAddr any_address, client_address;

    ZT_InitializeNetAddr(ZT_IpAddrAny, default_port, &any_address);
    ZTStatus rv = ZT_Bind(stack, &any_address);
    CHECK(ZT_SUCCESS == rv);
    rv = ZT_Listen(stack, 10);
    CHECK(ZT_SUCCESS == rv);
    ZT_Lock(ctx->ml);
    // Set only after ZT_Listen has succeeded, and under the lock, so a client that sees it true
    // can connect.
    ctx->listening = ZT_TRUE;
    ZT_NotifyCondVar(ctx->listened);
    ZT_Unlock(ctx->ml);

    if (verbosity > 1)
        ZT_fprintf(logFile, "Server accepting connection\n");
    ZTFileDesc *service;
    do {
        // The listening socket is non-blocking, so NULL usually means that nobody has connected
        // yet. Any other error fails the check, and a would-block waits for the socket to become
        // readable.
        service = ZT_Accept(stack, &client_address, ZT_INTERVAL_NO_TIMEOUT);
        if (NULL == service) {
            CHECK(WouldBlock());
            PollFor(stack, ZT_POLL_READ | ZT_POLL_EXCEPT, NULL);
        }
    } while (NULL == service);
    if (verbosity > 2)
        ZT_fprintf(logFile, "Server accept status [0x%p]\n", (void *)service);

    // An accepted connection carries a copy of the listening layer, private
    // record included; its exchange needs a record of its own.
    ZTFileDesc *accepted_layer = ZT_GetIdentitiesLayer(service, identity);
    // NULL in the plain run, where there is no layer and no record to replace.
    if (accepted_layer != NULL) {
        // Sharing the listener's record would free it twice, once when service is closed through
        // MyClose and again when RunTest pops the listener's layer.
        LayerState *lst = (LayerState *)ZT_Calloc(1, sizeof(LayerState));
        CHECK(NULL != lst);
        accepted_layer->secret = (ZTFilePrivate *)lst;
    }

    ZTInt32 bytes_read;
    // One pass collects a full message and echoes it. If the stream ends after, say, 40 bytes,
    // those 40 are still sent back, and the following pass reads 0 and leaves.
    do {
        bytes_read = 0;
        do {
            if (verbosity > 2)
                ZT_fprintf(logFile, "Server receiving %d bytes\n",
                           (int)(sizeof(buffer) - bytes_read));
            ZTInt32 ready = ZT_Recv(service, buffer + bytes_read,
                                    (ZTInt32)sizeof(buffer) - bytes_read, 0,
                                    ZT_INTERVAL_NO_TIMEOUT);
            if (verbosity > 2)
                ZT_fprintf(logFile, "Server receive status [%d]\n", (int)ready);
            if (0 < ready) {
                bytes_read += ready;
            } else if ((-1 == ready) && WouldBlock()) {
                PollFor(service, ZT_POLL_READ, NULL);
            } else {
                break;  // the client shut down (or failed)
            }
        } while (bytes_read < (ZTInt32)sizeof(buffer));
        if (verbosity > 2)
            ZT_fprintf(logFile, "Server received %d bytes\n", (int)bytes_read);
        // Nothing received at all means that the client is done, so there is nothing to echo.
        if (0 == bytes_read)
            break;

        ZTInt32 bytes_sent = 0;
        do {
            ZTInt32 ready = ZT_Send(service, buffer + bytes_sent, bytes_read - bytes_sent, 0,
                                    ZT_INTERVAL_NO_TIMEOUT);
            if (0 < ready) {
                bytes_sent += ready;
            } else if ((-1 == ready) && WouldBlock()) {
                PollFor(service, ZT_POLL_WRITE, NULL);
            } else {
                break;
            }
        } while (bytes_sent < bytes_read);
        if (verbosity > 2)
            ZT_fprintf(logFile, "Server sent %d bytes\n", (int)bytes_sent);
        CHECK(bytes_read == bytes_sent);
    } while (bytes_read > 0);

    if (verbosity > 1)
        ZT_fprintf(logFile, "Server shutting down stack\n");
    rv = ZT_Shutdown(service, 2);
    CHECK(ZT_SUCCESS == rv);
    // Server owns the accepted connection and closes it here; the listening socket stays open for
    // RunTest to close.
    rv = ZT_Close(service);
    CHECK(ZT_SUCCESS == rv);
}

// Sets one of the two boolean options the test uses to true.
static void SetOption(ZTFileDesc *fd, ZTSockOption option)
{
    // The value is a union member chosen by the option, so the two must be set to match.
    ZTSocketOptionData data;
    data.option = option;
    if (option == ZT_SockOpt_NoDelay)
        data.value.no_delay = ZT_TRUE;
    else
        data.value.non_blocking = ZT_TRUE;
    ZTStatus rv = ZT_SetSocketOption(fd, &data);
    CHECK(ZT_SUCCESS == rv);
}

static void RunTest(const ZTNetAddr *server_address, ZTBool layered)
{
    TestContext ctx;
    // Also makes listening false before either thread can look at it.
    memset(&ctx, 0, sizeof(ctx));
    ctx.server_address = *server_address;
    ctx.ml = ZT_NewLock();
    CHECK(NULL != ctx.ml);
    ctx.listened = ZT_NewCondVar(ctx.ml);
    CHECK(NULL != ctx.listened);

    ctx.client = ZT_NewTCPSocket();
    CHECK(NULL != ctx.client);
    ctx.server = ZT_NewTCPSocket();
    CHECK(NULL != ctx.server);
    // Non-blocking mode is what makes calls stop half-way and so exercises the saved state and
    // MyPoll.
    SetOption(ctx.client, ZT_SockOpt_Nonblocking);
    SetOption(ctx.server, ZT_SockOpt_Nonblocking);
    SetOption(ctx.client, ZT_SockOpt_NoDelay);
    SetOption(ctx.server, ZT_SockOpt_NoDelay);
    // Pushed before the threads start, because they take the descriptors from ctx and use them at
    // once.
    if (layered) {
        PushLayer(ctx.client);
        PushLayer(ctx.server);
    }

    ZTThread *server_thread = ZT_CreateThread(ZT_USER_THREAD, Server, &ctx, ZT_PRIORITY_HIGH,
                                              thread_scope, ZT_JOINABLE_THREAD, 16 * 1024);
    CHECK(NULL != server_thread);
    ZTThread *client_thread = ZT_CreateThread(ZT_USER_THREAD, Client, &ctx, ZT_PRIORITY_NORMAL,
                                              thread_scope, ZT_JOINABLE_THREAD, 0);
    CHECK(NULL != client_thread);

    // ctx lives on this function's stack and both threads use it, so both must have ended before
    // the layers are popped and the function returns.
    ZTStatus rv = ZT_JoinThread(client_thread);
    CHECK(ZT_SUCCESS == rv);
    rv = ZT_JoinThread(server_thread);
    CHECK(ZT_SUCCESS == rv);

    if (layered) {
        PopLayer(ctx.client);
        PopLayer(ctx.server);
    }
    rv = ZT_Close(ctx.client);
    CHECK(ZT_SUCCESS == rv);
    // Frees the port, which the next RunTest binds again.
    rv = ZT_Close(ctx.server);
    CHECK(ZT_SUCCESS == rv);
    // Goes before the lock it was created with.
    ZT_DestroyCondVar(ctx.listened);
    ZT_DestroyLock(ctx.ml);
}

int main(int argc, char **argv)
{
    const char *server_name = NULL;
    ZLOptState *opt = ZL_CreateOptState(argc, argv, "dqGC:c:p:");
    ZLOptStatus st;
    while ((st = ZL_GetNextOpt(opt)) != ZL_OPT_EOL) {
        if (st == ZL_OPT_BAD)
            continue;
        switch (opt->option) {
        case 0:
            // An argument without an option letter is taken as the server's address.
            server_name = opt->value;
            break;
        case 'd':
            if (verbosity < 3)
                verbosity += 1;
            break;
        case 'q':
            if (verbosity > 0)
                verbosity -= 1;
            break;
        case 'G':
            thread_scope = ZT_GLOBAL_THREAD;
            break;
        case 'C':
            // A count of 0 is accepted and skips both tests.
            major_iterations = opt->value ? atoi(opt->value) : major_iterations;
            break;
        case 'c':
            minor_iterations = opt->value ? atoi(opt->value) : minor_iterations;
            break;
        case 'p':
            default_port = opt->value ? (ZTUint16)atoi(opt->value) : default_port;
            break;
        default:
            break;
        }
    }

    logFile = ZT_GetSpecialFD(ZT_StandardError);
    identity = ZT_GetUniqueIdentity("Dummy");
    CHECK(ZT_INVALID_IO_LAYER != identity);
    // Starting from the full default table leaves every operation not replaced below with its
    // default behaviour. The table is static because layers are created with its address, and it
    // must be complete before the first PushLayer.
    myMethods = *ZT_GetDefaultIOMethods();
    myMethods.close = MyClose;
    myMethods.recv = MyRecv;
    myMethods.send = MySend;
    myMethods.poll = MyPoll;

    ZTNetAddr server_address;
    if (NULL == server_name) {
        ZT_InitializeNetAddr(ZT_IpAddrLoopback, default_port, &server_address);
    } else {
        ZTStatus rv = ZT_StringToNetAddr(server_name, &server_address);
        CHECK(ZT_SUCCESS == rv);
        // The string supplies only the address, so the port is added by hand, in network byte
        // order.
        server_address.inet.port = ZT_htons(default_port);
    }
    ZL_DestroyOptState(opt);  // server_name points into argv, not the state

    while (major_iterations-- > 0) {
        if (verbosity > 0)
            ZT_fprintf(logFile, "Beginning non-layered test\n");
        // The plain run comes first and uses the same client and server code, so a failure seen
        // only in the second run points to the layer.
        RunTest(&server_address, ZT_FALSE);
        if (verbosity > 0)
            ZT_fprintf(logFile, "Ending non-layered test\n");

        if (verbosity > 0)
            ZT_fprintf(logFile, "Beginning layered test\n");
        RunTest(&server_address, ZT_TRUE);
        if (verbosity > 0)
            ZT_fprintf(logFile, "Ending layered test\n");
    }
    return 0;
}
