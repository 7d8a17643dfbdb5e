// Allocation-failure sweeps over descriptors, files, directories, layers and
// network addresses: a call that cannot get its memory fails with
// ZT_OUT_OF_MEMORY_ERROR, closes the operating-system handle it had opened
// and loses no memory.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <zota.h>

#include <functional>
#include <string>
#include <vector>

#include "reliability/fault_sweep.h"

using zt_faults::Attempt;
using zt_faults::Sweep;

namespace {

// Open operating-system descriptors of this process.
int openHandles()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d))
            n++;
        closedir(d);
    }
    return n;
}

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
                int handles = openHandles();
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
                    EXPECT_EQ(openHandles(), handles) << m.what << " left a handle open";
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
