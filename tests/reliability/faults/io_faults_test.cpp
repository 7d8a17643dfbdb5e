// Allocation-failure sweeps over descriptors, files, directories, layers and
// network addresses: a call that cannot get its memory fails with
// ZT_OUT_OF_MEMORY_ERROR, closes the operating-system handle it had opened
// and loses no memory.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zota.h>

#include <functional>
#include <string>
#include <vector>

#include "reliability/fault_sweep.h"
#include "reliability/handles.h"

using zt_faults::Attempt;
using zt_faults::Sweep;

namespace {

using Closer = std::function<void()>;

// A call that makes something: it returns how to release it, or an empty
// function when the call failed.
struct Maker {
    const char *what;
    std::function<Closer()> make;
};

class IoFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/zota-faults-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        file_ = dir_ + "/data";
        // Written without the runtime, whose descriptor cache must start
        // empty for the sweeps.
        FILE *f = fopen(file_.c_str(), "w");
        ASSERT_NE(f, nullptr);
        fputs("0123456789", f);
        fclose(f);
    }
    void TearDown() override
    {
        unlink(file_.c_str());
        rmdir(dir_.c_str());
    }

    // Takes every record out of the descriptor cache (by opening the file
    // until an open has to allocate), so that the call under test reaches
    // the allocation of new records. The caller closes what is returned.
    std::vector<ZTFileDesc *> drainCache()
    {
        std::vector<ZTFileDesc *> held;
        for (;;) {
            _ZT_FaultInjectAfter(0);
            ZTFileDesc *fd = ZT_Open(file_.c_str(), ZT_RDONLY, 0);
            bool allocated = _ZT_FaultInjectAfter(0) > 0;
            EXPECT_NE(fd, nullptr);
            if (fd)
                held.push_back(fd);
            if (allocated || !fd)
                return held;
        }
    }

    // Sweeps every maker. What succeeded is released after all the sweeps.
    void SweepAll(const std::vector<Maker> &makers)
    {
        std::vector<Closer> made;
        for (const Maker &m : makers) {
            int points = Sweep(m.what, [&](Attempt &run) {
                std::vector<ZTFileDesc *> held = drainCache();
                int handles = zt_test::OpenHandles();
                ZT_SetError(ZT_UNKNOWN_ERROR, 0);
                run.Start();
                Closer close = m.make();
                bool failed = run.Stop();
                if (close) {
                    made.push_back(close);
                } else {
                    EXPECT_TRUE(failed) << m.what << " failed without an allocation failure";
                    EXPECT_EQ(ZT_GetError(), ZT_OUT_OF_MEMORY_ERROR)
                        << m.what << ", allocation " << run.n();
                    EXPECT_EQ(zt_test::OpenHandles(), handles) << m.what << " left a handle open";
                }
                for (ZTFileDesc *fd : held)
                    ZT_Close(fd);
            });
            EXPECT_GT(points, 0) << m.what;
        }
        for (Closer &c : made)
            c();
    }

    std::string dir_, file_;
};

Closer closing(ZTFileDesc *fd)
{
    if (!fd)
        return {};
    return [fd] { EXPECT_EQ(ZT_Close(fd), ZT_SUCCESS); };
}

}  // namespace

TEST_F(IoFaults, DescriptorsFilesAndDirectories)
{
    REQUIRE_FAULT_INJECTION();
    ZT_GetCurrentThread();
    SweepAll({
        {"ZT_Open", [&] { return closing(ZT_Open(file_.c_str(), ZT_RDONLY, 0)); }},
        {"ZT_ImportFile",
         // An import that fails closes the handle it was given.
         [&] { return closing(ZT_ImportFile(dup(STDERR_FILENO))); }},
        {"ZT_CreatePipe",
         [] {
             ZTFileDesc *r = nullptr, *w = nullptr;
             if (ZT_CreatePipe(&r, &w) != ZT_SUCCESS)
                 return Closer();
             return Closer([r, w] {
                 EXPECT_EQ(ZT_Close(r), ZT_SUCCESS);
                 EXPECT_EQ(ZT_Close(w), ZT_SUCCESS);
             });
         }},
        {"ZT_OpenDir",
         [&] {
             ZTDir *d = ZT_OpenDir(dir_.c_str());
             return d ? Closer([d] { EXPECT_EQ(ZT_CloseDir(d), ZT_SUCCESS); }) : Closer();
         }},
    });
}

TEST_F(IoFaults, FileMaps)
{
    REQUIRE_FAULT_INJECTION();
    ZTFileDesc *fd = ZT_Open(file_.c_str(), ZT_RDONLY, 0);
    ASSERT_NE(fd, nullptr);
    SweepAll({
        {"ZT_CreateFileMap",
         [&] {
             ZTFileMap *map = ZT_CreateFileMap(fd, 10, ZT_PROT_READONLY);
             return map ? Closer([map] { EXPECT_EQ(ZT_CloseFileMap(map), ZT_SUCCESS); })
                        : Closer();
         }},
    });
    ZT_Close(fd);
}

TEST_F(IoFaults, LayersAndAddresses)
{
    REQUIRE_FAULT_INJECTION();
    ZT_GetCurrentThread();
    // Named identities in a row, enough to make the registry grow once: a
    // failure leaves the identities issued before it with their names.
    constexpr int kNames = 20;
    std::vector<ZTDescIdentity> ids;
    ZTDescIdentity id = ZT_INVALID_IO_LAYER;
    SweepAll({
        {"ZT_GetUniqueIdentity",
         [&] {
             for (int i = 0; i < kNames; i++) {
                 id = ZT_GetUniqueIdentity(("layer " + std::to_string(ids.size())).c_str());
                 if (id == ZT_INVALID_IO_LAYER)
                     return Closer();
                 ids.push_back(id);
             }
             return Closer([] {});
         }},
        {"ZT_CreateIOLayerStub",
         [&] {
             ZTFileDesc *stub = ZT_CreateIOLayerStub(id, ZT_GetDefaultIOMethods());
             return stub ? Closer([stub] { stub->dtor(stub); }) : Closer();
         }},
        {"ZT_GetHostByName",
         [] {
             char buf[1024];
             ZTHostEnt he;
             if (ZT_GetHostByName("localhost", buf, sizeof buf, &he) != ZT_SUCCESS)
                 return Closer();
             EXPECT_STREQ(he.h_name, "localhost");
             return Closer([] {});
         }},
        {"ZT_CreateNetAddr",
         [] {
             ZTNetAddr *a = ZT_CreateNetAddr(ZT_IpAddrLoopback, 80);
             return a ? Closer([a] { EXPECT_EQ(ZT_DestroyNetAddr(a), ZT_SUCCESS); }) : Closer();
         }},
    });
    for (size_t i = 0; i < ids.size(); i++)
        EXPECT_EQ(ZT_GetNameForIdentity(ids[i]), "layer " + std::to_string(i));
}

namespace {

// A listening runtime socket on a loopback port the system picks.
ZTFileDesc *listenOnLoopback(ZTNetAddr *bound)
{
    ZTFileDesc *l = ZT_NewTCPSocket();
    if (!l)
        return nullptr;
    ZTNetAddr addr;
    if (ZT_InitializeNetAddr(ZT_IpAddrLoopback, 0, &addr) != ZT_SUCCESS ||
        ZT_Bind(l, &addr) != ZT_SUCCESS || ZT_Listen(l, 64) != ZT_SUCCESS ||
        ZT_GetSockName(l, bound) != ZT_SUCCESS) {
        ZT_Close(l);
        return nullptr;
    }
    return l;
}

// A plain (non-runtime) client connection to port, so that making it costs
// the runtime no allocation; -1 on failure.
int plainConnect(ZTUint16 port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

TEST_F(IoFaults, SocketsAndPollableEvents)
{
    REQUIRE_FAULT_INJECTION();
    ZT_GetCurrentThread();
    // A thread makes its wake-up descriptor on its first socket wait and
    // keeps it: one pair made up front, so no attempt counts it as lost.
    ZTFileDesc *warm[2];
    ASSERT_EQ(ZT_NewTCPSocketPair(warm), ZT_SUCCESS);
    ZT_Close(warm[0]);
    ZT_Close(warm[1]);
    ZTNetAddr bound;
    ZTFileDesc *listener = listenOnLoopback(&bound);
    ASSERT_NE(listener, nullptr);
    const ZTUint16 port = ZT_ntohs(bound.inet.port);
    // Connections queued up front by plain clients (which cost the runtime
    // no allocation): each attempt at ZT_Accept takes one, and an accept
    // that fails must close the one it took.
    std::vector<int> clients;
    for (int i = 0; i < 48; i++) {
        int c = plainConnect(port);
        ASSERT_GE(c, 0);
        clients.push_back(c);
    }
    SweepAll({
        {"ZT_NewTCPSocket", [] { return closing(ZT_NewTCPSocket()); }},
        {"ZT_NewUDPSocket", [] { return closing(ZT_NewUDPSocket()); }},
        {"ZT_Accept",
         [&] {
             ZTNetAddr peer;
             return closing(ZT_Accept(listener, &peer, ZT_INTERVAL_NO_TIMEOUT));
         }},
        {"ZT_NewTCPSocketPair",
         [] {
             ZTFileDesc *pair[2];
             if (ZT_NewTCPSocketPair(pair) != ZT_SUCCESS) {
                 EXPECT_EQ(pair[0], nullptr);
                 EXPECT_EQ(pair[1], nullptr);
                 return Closer();
             }
             return Closer([pair] {
                 EXPECT_EQ(ZT_Close(pair[0]), ZT_SUCCESS);
                 EXPECT_EQ(ZT_Close(pair[1]), ZT_SUCCESS);
             });
         }},
        {"ZT_NewPollableEvent",
         [] {
             ZTFileDesc *ev = ZT_NewPollableEvent();
             return ev ? Closer([ev] { EXPECT_EQ(ZT_DestroyPollableEvent(ev), ZT_SUCCESS); })
                       : Closer();
         }},
    });
    for (int c : clients)
        close(c);
    EXPECT_EQ(ZT_Close(listener), ZT_SUCCESS);
}

// ZT_Poll over more descriptors than it keeps on its stack: a failure to get
// the larger table reports the error and leaves the descriptors usable; the
// call made once memory is back finds the one event that is set.
TEST(PollFaults, ManyDescriptors)
{
    REQUIRE_FAULT_INJECTION();
    constexpr int kEvents = 200;
    std::vector<ZTFileDesc *> events;
    for (int i = 0; i < kEvents; i++) {
        ZTFileDesc *ev = ZT_NewPollableEvent();
        ASSERT_NE(ev, nullptr);
        events.push_back(ev);
    }
    constexpr int kSet = 137;
    ASSERT_EQ(ZT_SetPollableEvent(events[kSet]), ZT_SUCCESS);
    std::vector<ZTPollDesc> pds(kEvents);
    int points = Sweep("ZT_Poll, 200 descriptors", [&](Attempt &run) {
        for (int i = 0; i < kEvents; i++)
            pds[i] = ZTPollDesc{events[i], ZT_POLL_READ, 0};
        ZT_SetError(ZT_UNKNOWN_ERROR, 0);
        run.Start();
        ZTInt32 n = ZT_Poll(pds.data(), kEvents, ZT_INTERVAL_NO_WAIT);
        bool failed = run.Stop();
        if (n < 0) {
            EXPECT_TRUE(failed) << "poll failed without an allocation failure";
            EXPECT_EQ(ZT_GetError(), ZT_OUT_OF_MEMORY_ERROR) << "allocation " << run.n();
            return;
        }
        EXPECT_EQ(n, 1);
        for (int i = 0; i < kEvents; i++)
            EXPECT_EQ(pds[i].out_flags, i == kSet ? ZT_POLL_READ : 0) << "descriptor " << i;
    });
    EXPECT_GT(points, 0);
    ASSERT_EQ(ZT_WaitForPollableEvent(events[kSet]), ZT_SUCCESS);
    for (ZTFileDesc *ev : events)
        EXPECT_EQ(ZT_DestroyPollableEvent(ev), ZT_SUCCESS);
}
