// Signal events: signals from other threads and processes reach the event
// once each, beside sockets in one poll, and closing gives the signals back.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zota.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "io/socket_support.h"

namespace {

using sock_test::Loopback;
using zt_test::Ms;

// Takes what has arrived until the event stays quiet for quietMs.
std::vector<int> takeAll(ZTFileDesc *ev, ZTUint32 quietMs = 200)
{
    std::vector<int> got;
    for (;;) {
        ZTInt32 sig = ZT_TakeSignal(ev, Ms(quietMs));
        if (sig < 0) {
            EXPECT_EQ(ZT_GetError(), ZT_IO_TIMEOUT_ERROR);
            return got;
        }
        got.push_back(sig);
    }
}

struct sigaction dispositionOf(int sig)
{
    struct sigaction sa = {};
    sigaction(sig, nullptr, &sa);
    return sa;
}

// Raised in the calling thread, where the handler runs before the call
// returns (as the sanitizers see it too).
void raiseHere(int sig) { pthread_kill(pthread_self(), sig); }

// Runs send on a thread of its own that then stays alive until the object
// goes: a signal the kernel hands to the sending thread itself must not
// leave with the thread (the thread sanitizer defers such a signal and
// drops it when the thread ends).
class Sender {
public:
    explicit Sender(std::function<void()> send)
        : thread_([this, send] {
              send();
              while (!done_.load())
                  usleep(1000);
          })
    {
    }
    ~Sender()
    {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

std::atomic<int> ownHandlerCalls;
void ownHandler(int) { ownHandlerCalls.fetch_add(1); }

TEST(SignalEvent, RefusesWhatCannotBeWatchedAndChangesNothing)
{
    const ZTInt32 suspension = SIGRTMIN + 3;
    const struct {
        std::vector<ZTInt32> signals;
        ZTErrorCode error;
    } cases[] = {
        {{}, ZT_INVALID_ARGUMENT_ERROR},
        {{0}, ZT_INVALID_ARGUMENT_ERROR},
        {{-1}, ZT_INVALID_ARGUMENT_ERROR},
        {{65}, ZT_INVALID_ARGUMENT_ERROR},
        {{SIGKILL}, ZT_INVALID_ARGUMENT_ERROR},
        {{SIGSTOP}, ZT_INVALID_ARGUMENT_ERROR},
        {{SIGSEGV}, ZT_INVALID_ARGUMENT_ERROR},
        {{SIGFPE}, ZT_INVALID_ARGUMENT_ERROR},
        {{32}, ZT_INVALID_ARGUMENT_ERROR},  // kept by the C library
        {{suspension}, ZT_INVALID_ARGUMENT_ERROR},
        {{SIGUSR1, SIGKILL}, ZT_INVALID_ARGUMENT_ERROR},  // a good one first
    };
    for (const auto &c : cases) {
        ZTFileDesc *ev = ZT_NewSignalEvent(c.signals.empty() ? nullptr : c.signals.data(),
                                           static_cast<ZTIntn>(c.signals.size()));
        EXPECT_EQ(ev, nullptr) << c.signals.size();
        EXPECT_EQ(ZT_GetError(), c.error);
    }
    EXPECT_EQ(dispositionOf(SIGUSR1).sa_handler, SIG_DFL);

    // Not a signal event.
    ZTFileDesc *r, *w;
    ASSERT_EQ(ZT_CreatePipe(&r, &w), ZT_SUCCESS);
    EXPECT_EQ(ZT_TakeSignal(r, ZT_INTERVAL_NO_WAIT), -1);
    EXPECT_EQ(ZT_GetError(), ZT_BAD_DESCRIPTOR_ERROR);
    EXPECT_EQ(ZT_TakeSignal(nullptr, ZT_INTERVAL_NO_WAIT), -1);
    ZT_Close(r);
    ZT_Close(w);
}

// Each watched signal, aimed at threads the runtime does not know, at the
// process from another thread, and at the process from another process.
TEST(SignalEvent, EachSignalArrivesOnceWhicheverThreadOrProcessSendsIt)
{
    const ZTInt32 watched[] = {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGRTMIN + 5};
    ZTFileDesc *ev = ZT_NewSignalEvent(watched, 6);
    ASSERT_NE(ev, nullptr);
    std::vector<int> all(std::begin(watched), std::end(watched));
    std::sort(all.begin(), all.end());

    // To one thread each, one at a time: the order is the sending order.
    std::atomic<bool> stop{false};
    std::vector<std::thread> sleepers;
    std::vector<pthread_t> handles;
    for (int i = 0; i < 6; i++) {
        sleepers.emplace_back([&] {
            while (!stop.load())
                usleep(1000);
        });
        handles.push_back(sleepers.back().native_handle());
    }
    for (int i = 5; i >= 0; i--) {
        ASSERT_EQ(pthread_kill(handles[i], watched[i]), 0);
        EXPECT_EQ(ZT_TakeSignal(ev, ZT_SecondsToInterval(10)), watched[i]);
    }
    stop = true;
    for (auto &t : sleepers)
        t.join();

    // To the process, from another thread, all at once.
    std::vector<int> got;
    {
        Sender sender([&] {
            for (ZTInt32 sig : watched)
                kill(getpid(), sig);
        });
        got = takeAll(ev);
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, all);

    // From another process.
    std::string script;
    for (ZTInt32 sig : watched)
        script += "kill -s " + std::to_string(sig) + " " + std::to_string(getpid()) + " && ";
    script += "exit 0";
    char *argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"), script.data(), nullptr};
    ZTProcess *child = ZT_CreateProcess("/bin/sh", argv, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    ZTInt32 code = -1;
    ASSERT_EQ(ZT_WaitProcess(child, &code), ZT_SUCCESS);
    EXPECT_EQ(code, 0);
    got = takeAll(ev);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, all);
    EXPECT_EQ(ZT_Close(ev), ZT_SUCCESS);
}

// Real-time signals queue in the kernel, so every one sent is one arrival:
// senders on several threads race a taker, and the counts must match
// exactly. A standard signal sent again while pending merges with the first,
// so it is counted one send at a time.
TEST(SignalEvent, ManySignalsQuicklyNoneLostNoneTwice)
{
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer defers a signal that lands outside a blocking
    // call and keeps one per number, merging queued real-time signals.
    GTEST_SKIP() << "the thread sanitizer merges queued signals";
#endif
    const ZTInt32 watched[] = {SIGRTMIN + 4, SIGRTMIN + 6, SIGUSR1};
    ZTFileDesc *ev = ZT_NewSignalEvent(watched, 3);
    ASSERT_NE(ev, nullptr);

    constexpr int kSenders = 4;
    constexpr int kEach = 2000;
    std::atomic<int> sent[2] = {0, 0};
    std::vector<std::unique_ptr<Sender>> senders;
    for (int s = 0; s < kSenders; s++) {
        senders.push_back(std::make_unique<Sender>([&, s] {
            for (int i = 0; i < kEach; i++) {
                union sigval v = {};
                // The kernel's queue may be full for a moment: a refused send
                // did not happen.
                while (sigqueue(getpid(), watched[s % 2], v) != 0)
                    usleep(100);
                sent[s % 2].fetch_add(1);
            }
        }));
    }
    std::map<int, int> got;
    while (got[watched[0]] + got[watched[1]] < kSenders * kEach) {
        ZTInt32 sig = ZT_TakeSignal(ev, ZT_SecondsToInterval(10));
        ASSERT_GT(sig, 0) << ZT_GetError();
        got[sig]++;
    }
    senders.clear();
    EXPECT_EQ(got[watched[0]], sent[0].load());
    EXPECT_EQ(got[watched[1]], sent[1].load());
    EXPECT_EQ(ZT_TakeSignal(ev, Ms(100)), -1);

    for (int i = 0; i < 300; i++) {
        kill(getpid(), SIGUSR1);
        ASSERT_EQ(ZT_TakeSignal(ev, ZT_SecondsToInterval(10)), SIGUSR1) << i;
    }
    EXPECT_EQ(ZT_TakeSignal(ev, Ms(100)), -1);
    EXPECT_EQ(ZT_Close(ev), ZT_SUCCESS);
}

// More arrivals than the event's queue holds, none taken meanwhile: the
// surplus is counted and still comes out, each once.
TEST(SignalEvent, ArrivalsBeyondTheQueueAreKept)
{
    const ZTInt32 watched[] = {SIGRTMIN + 4, SIGRTMIN + 6};
    ZTFileDesc *ev = ZT_NewSignalEvent(watched, 2);
    ASSERT_NE(ev, nullptr);
    constexpr int kEach = 40000;
    for (int i = 0; i < kEach; i++) {
        raiseHere(watched[0]);
        raiseHere(watched[1]);
    }
    // Ready by its count alone once the queue is drained.
    std::map<int, int> got;
    for (int i = 0; i < 2 * kEach; i++) {
        if (i == 2 * kEach - 1) {
            ZTPollDesc pd = {ev, ZT_POLL_READ, 0};
            EXPECT_EQ(ZT_Poll(&pd, 1, ZT_INTERVAL_NO_WAIT), 1);
        }
        ZTInt32 sig = ZT_TakeSignal(ev, ZT_INTERVAL_NO_WAIT);
        ASSERT_GT(sig, 0) << i;
        got[sig]++;
    }
    EXPECT_EQ(got[watched[0]], kEach);
    EXPECT_EQ(got[watched[1]], kEach);
    EXPECT_EQ(ZT_TakeSignal(ev, ZT_INTERVAL_NO_WAIT), -1);
    ZTPollDesc pd = {ev, ZT_POLL_READ, 0};
    EXPECT_EQ(ZT_Poll(&pd, 1, ZT_INTERVAL_NO_WAIT), 0);
    EXPECT_EQ(ZT_Close(ev), ZT_SUCCESS);
}

// One poll over a listener, a connection and the event: each is reported
// for what happened to it, and a signal ends a poll that waits.
TEST(SignalEvent, PollsBesideSockets)
{
    const ZTInt32 term = SIGTERM;
    ZTFileDesc *ev = ZT_NewSignalEvent(&term, 1);
    ASSERT_NE(ev, nullptr);
    ZTFileDesc *listener = ZT_NewTCPSocket();
    ASSERT_NE(listener, nullptr);
    ZTNetAddr addr = Loopback(0);
    ASSERT_EQ(ZT_Bind(listener, &addr), ZT_SUCCESS);
    ASSERT_EQ(ZT_Listen(listener, 4), ZT_SUCCESS);
    ASSERT_EQ(ZT_GetSockName(listener, &addr), ZT_SUCCESS);
    ZTFileDesc *client = ZT_NewTCPSocket();
    ASSERT_EQ(ZT_Connect(client, &addr, ZT_SecondsToInterval(5)), ZT_SUCCESS);
    ZTFileDesc *conn = ZT_Accept(listener, nullptr, ZT_SecondsToInterval(5));
    ASSERT_NE(conn, nullptr);

    ZTPollDesc pds[3] = {{listener, ZT_POLL_READ, 0}, {conn, ZT_POLL_READ, 0}, {ev, ZT_POLL_READ, 0}};
    EXPECT_EQ(ZT_Poll(pds, 3, Ms(50)), 0);

    // A signal from another thread ends a wait with no time limit.
    {
        Sender sender([] {
            usleep(50 * 1000);
            kill(getpid(), SIGTERM);
        });
        EXPECT_EQ(ZT_Poll(pds, 3, ZT_INTERVAL_NO_TIMEOUT), 1);
    }
    EXPECT_EQ(pds[0].out_flags, 0);
    EXPECT_EQ(pds[1].out_flags, 0);
    EXPECT_EQ(pds[2].out_flags, ZT_POLL_READ);

    // Data and the signal together; then only the data once the signal is taken.
    ASSERT_EQ(ZT_Send(client, "x", 1, 0, ZT_SecondsToInterval(5)), 1);
    ASSERT_TRUE(zt_test::Eventually([&] {
        return ZT_Poll(pds, 3, ZT_INTERVAL_NO_WAIT) == 2;
    }));
    EXPECT_EQ(pds[1].out_flags, ZT_POLL_READ);
    EXPECT_EQ(pds[2].out_flags, ZT_POLL_READ);
    EXPECT_EQ(ZT_TakeSignal(ev, ZT_INTERVAL_NO_WAIT), SIGTERM);
    EXPECT_EQ(ZT_Poll(pds, 3, ZT_INTERVAL_NO_WAIT), 1);
    EXPECT_EQ(pds[2].out_flags, 0);

    ZT_Close(client);
    ZT_Close(conn);
    ZT_Close(listener);
    EXPECT_EQ(ZT_Close(ev), ZT_SUCCESS);
}

TEST(SignalEvent, TakeTimesOutAndEndsOnInterrupt)
{
    const ZTInt32 usr1 = SIGUSR1;
    ZTFileDesc *ev = ZT_NewSignalEvent(&usr1, 1);
    ASSERT_NE(ev, nullptr);
    EXPECT_EQ(ZT_TakeSignal(ev, ZT_INTERVAL_NO_WAIT), -1);
    EXPECT_EQ(ZT_GetError(), ZT_IO_TIMEOUT_ERROR);
    auto start = zt_test::Clock::now();
    EXPECT_EQ(ZT_TakeSignal(ev, Ms(100)), -1);
    EXPECT_EQ(ZT_GetError(), ZT_IO_TIMEOUT_ERROR);
    EXPECT_GE(zt_test::ElapsedMs(start), 90);

    std::atomic<int> result{0};
    std::atomic<ZTErrorCode> error{0};
    ZTThread *taker = zt_test::Start([&] {
        result = ZT_TakeSignal(ev, ZT_INTERVAL_NO_TIMEOUT);
        error = ZT_GetError();
    });
    ASSERT_NE(taker, nullptr);
    usleep(50 * 1000);
    ASSERT_EQ(ZT_Interrupt(taker), ZT_SUCCESS);
    ASSERT_EQ(ZT_JoinThread(taker), ZT_SUCCESS);
    EXPECT_EQ(result.load(), -1);
    EXPECT_EQ(error.load(), ZT_PENDING_INTERRUPT_ERROR);
    // The signal sent meanwhile was not taken by the interrupted call.
    raiseHere(SIGUSR1);
    EXPECT_EQ(ZT_TakeSignal(ev, ZT_INTERVAL_NO_WAIT), SIGUSR1);
    EXPECT_EQ(ZT_Close(ev), ZT_SUCCESS);
}

// Closing gives each signal back to what the program had (a handler of its
// own, ignore, the default), unless the program set something else while
// the event was open; events sharing a signal each get every arrival.
TEST(SignalEvent, CloseRestoresWhatTheProgramHad)
{
    struct sigaction own = {};
    own.sa_handler = ownHandler;
    ASSERT_EQ(sigaction(SIGUSR1, &own, nullptr), 0);
    signal(SIGHUP, SIG_IGN);

    const ZTInt32 both[] = {SIGUSR1, SIGHUP, SIGTERM};
    ZTFileDesc *ev = ZT_NewSignalEvent(both, 3);
    ASSERT_NE(ev, nullptr);
    const ZTInt32 usr1 = SIGUSR1;
    ZTFileDesc *second = ZT_NewSignalEvent(&usr1, 1);
    ASSERT_NE(second, nullptr);

    raiseHere(SIGUSR1);
    raiseHere(SIGHUP);
    EXPECT_EQ(ownHandlerCalls.load(), 0);
    EXPECT_EQ(takeAll(ev, 50), (std::vector<int>{SIGUSR1, SIGHUP}));
    EXPECT_EQ(takeAll(second, 50), (std::vector<int>{SIGUSR1}));

    signal(SIGTERM, SIG_IGN);  // the program's own change while watched
    EXPECT_EQ(ZT_Close(ev), ZT_SUCCESS);
    // SIGUSR1 is still watched by the second event.
    raiseHere(SIGUSR1);
    EXPECT_EQ(ownHandlerCalls.load(), 0);
    EXPECT_EQ(takeAll(second, 50), (std::vector<int>{SIGUSR1}));
    EXPECT_EQ(dispositionOf(SIGHUP).sa_handler, SIG_IGN);
    EXPECT_EQ(dispositionOf(SIGTERM).sa_handler, SIG_IGN);

    EXPECT_EQ(ZT_Close(second), ZT_SUCCESS);
    raiseHere(SIGUSR1);
    EXPECT_EQ(ownHandlerCalls.load(), 1);

    // At most eight events per signal; the ninth is refused cleanly.
    std::vector<ZTFileDesc *> events;
    for (int i = 0; i < 8; i++) {
        events.push_back(ZT_NewSignalEvent(&usr1, 1));
        ASSERT_NE(events.back(), nullptr);
    }
    EXPECT_EQ(ZT_NewSignalEvent(&usr1, 1), nullptr);
    EXPECT_EQ(ZT_GetError(), ZT_INSUFFICIENT_RESOURCES_ERROR);
    raiseHere(SIGUSR1);
    for (ZTFileDesc *e : events) {
        EXPECT_EQ(ZT_TakeSignal(e, ZT_SecondsToInterval(5)), SIGUSR1);
        EXPECT_EQ(ZT_Close(e), ZT_SUCCESS);
    }
    raiseHere(SIGUSR1);
    EXPECT_EQ(ownHandlerCalls.load(), 2);
}

// Events opened and closed while a signal keeps arriving from another
// thread: a handler never writes into a handle closed under it. Each round
// reopens the freed handle numbers as a fresh pipe that must stay empty.
TEST(SignalEvent, CloseWhileSignalsArriveWritesNothingStray)
{
    signal(SIGUSR2, SIG_IGN);
    std::atomic<bool> stop{false};
    std::thread sender([&] {
        while (!stop.load())
            kill(getpid(), SIGUSR2);
    });
    const ZTInt32 usr2 = SIGUSR2;
    int stray = 0;
    for (int round = 0; round < 300; round++) {
        ZTFileDesc *ev = ZT_NewSignalEvent(&usr2, 1);
        ASSERT_NE(ev, nullptr);
        (void)ZT_TakeSignal(ev, Ms(2));
        ASSERT_EQ(ZT_Close(ev), ZT_SUCCESS);
        int p[2];
        ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
        usleep(200);
        char b;
        if (read(p[0], &b, 1) == 1)
            stray++;
        close(p[0]);
        close(p[1]);
    }
    stop = true;
    sender.join();
    EXPECT_EQ(stray, 0);
    EXPECT_EQ(dispositionOf(SIGUSR2).sa_handler, SIG_IGN);
}

// A child forked (without exec) while a signal is watched meets the signal
// as the program had it (here: the default, which ends it), and the
// parent's event does not hear of it.
TEST(SignalEvent, ForkedChildSeesTheProgramsOwnDisposition)
{
    const ZTInt32 usr1 = SIGUSR1;
    ZTFileDesc *ev = ZT_NewSignalEvent(&usr1, 1);
    ASSERT_NE(ev, nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        raise(SIGUSR1);
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGUSR1) << status;
    EXPECT_EQ(ZT_TakeSignal(ev, Ms(100)), -1);
    raiseHere(SIGUSR1);
    EXPECT_EQ(ZT_TakeSignal(ev, ZT_INTERVAL_NO_WAIT), SIGUSR1);
    EXPECT_EQ(ZT_Close(ev), ZT_SUCCESS);
}

}  // namespace
