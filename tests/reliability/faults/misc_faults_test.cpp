// Allocation-failure sweeps over process creation, library loading,
// counters and trace points: a failed allocation gives the call's failure
// value with ZT_OUT_OF_MEMORY_ERROR, starts no process, loads nothing and
// loses no memory.
#include <gtest/gtest.h>
#include <zota.h>

#include <functional>

#include "reliability/fault_sweep.h"

using zt_faults::Attempt;
using zt_faults::Sweep;

namespace {

// The call reports failure by returning false; on success it releases what
// it made itself.
struct Case {
    const char *what;
    std::function<bool()> call;
};

// Runs one sweep per case, in array order, so a later case sees whatever state the earlier ones
// left behind. The cases are passed as a pointer range because each test keeps them in a plain
// array.
void sweepCases(const Case *begin, const Case *end)
{
    for (const Case *c = begin; c != end; c++) {
        int points = Sweep(c->what, [&](Attempt &run) {
            // Resets the error before each attempt; otherwise an out-of-memory code left by the
            // previous attempt could satisfy the check below.
            ZT_SetError(ZT_UNKNOWN_ERROR, 0);
            run.Start();
            // The call also releases what it made, so allocations during teardown fall inside the
            // measured window too.
            bool ok = c->call();
            bool failed = run.Stop();
            // Success is accepted even if an allocation failed, since a call may recover from it.
            if (ok)
                return;
            EXPECT_TRUE(failed) << c->what << " failed on its own";
            EXPECT_EQ(ZT_GetError(), ZT_OUT_OF_MEMORY_ERROR) << c->what << ", allocation " << run.n();
        });
        // Without this, a call that never reached an allocation would pass with nothing tested.
        EXPECT_GT(points, 0) << c->what;
    }
}

int answer() { return 42; }

}  // namespace

TEST(MiscFaults, ProcessCreation)
{
    REQUIRE_FAULT_INJECTION();
    ZT_GetCurrentThread();
    static char *argv[] = {const_cast<char *>("/bin/sh"), const_cast<char *>("-c"),
                           const_cast<char *>("exit 3"), nullptr};
    static char *envp[] = {const_cast<char *>("B=2"), const_cast<char *>("A=1"), nullptr};
    // Made outside the sweeps and shared by the last two cases: the directory set by the second is
    // still in it when the third starts its process.
    ZTProcessAttr *attr = ZT_NewProcessAttr();
    ASSERT_NE(attr, nullptr);
    const Case cases[] = {
        {"ZT_NewProcessAttr",
         [] {
             // Hides the outer attr, so destroying this one leaves the shared one intact.
             ZTProcessAttr *attr = ZT_NewProcessAttr();
             if (!attr)
                 return false;
             ZT_DestroyProcessAttr(attr);
             return true;
         }},
        {"ZT_ProcessAttrSetCurrentDirectory",
         [&] { return ZT_ProcessAttrSetCurrentDirectory(attr, "/tmp") == ZT_SUCCESS; }},
        {"ZT_CreateProcess",
         [&] {
             ZTProcess *p = ZT_CreateProcess(argv[0], argv, envp, attr);
             if (!p)
                 return false;
             // Starts at a value the shell command does not return, so a 3 can only have come from
             // the wait.
             ZTInt32 code = -1;
             EXPECT_EQ(ZT_WaitProcess(p, &code), ZT_SUCCESS);
             EXPECT_EQ(code, 3);
             return true;
         }},
    };
    sweepCases(std::begin(cases), std::end(cases));
    ZT_DestroyProcessAttr(attr);
}

TEST(MiscFaults, Linking)
{
    REQUIRE_FAULT_INJECTION();
    ZT_GetCurrentThread();
    // Static storage lets the lambda below use the table without capturing it; the null pair marks
    // its end.
    static const ZTStaticSymbol table[] = {{"answer", reinterpret_cast<void *>(answer)},
                                           {nullptr, nullptr}};
    // The order matters: the second case expects the path that the first one set.
    const Case cases[] = {
        {"ZT_SetLibraryPath",
         [] { return ZT_SetLibraryPath("/usr/lib:/lib") == ZT_SUCCESS; }},
        {"ZT_GetLibraryPath",
         [] {
             char *path = ZT_GetLibraryPath();
             if (!path)
                 return false;
             EXPECT_STREQ(path, "/usr/lib:/lib");
             // The returned path belongs to the caller, so each attempt has to free it.
             ZT_Free(path);
             return true;
         }},
        {"ZT_LoadStaticLibrary",
         [] {
             ZTLibrary *lib = ZT_LoadStaticLibrary("swept-static", table);
             if (!lib)
                 return false;
             EXPECT_EQ(ZT_FindSymbol(lib, "answer"), reinterpret_cast<void *>(answer));
             EXPECT_EQ(ZT_UnloadLibrary(lib), ZT_SUCCESS);
             return true;
         }},
        {"ZT_LoadLibrary",
         [] {
             ZTLibrary *lib = ZT_LoadLibrary("libm.so.6");
             if (!lib)
                 return false;
             EXPECT_NE(ZT_FindSymbol(lib, "cos"), nullptr);
             EXPECT_EQ(ZT_UnloadLibrary(lib), ZT_SUCCESS);
             return true;
         }},
    };
    sweepCases(std::begin(cases), std::end(cases));
}

TEST(MiscFaults, CountersAndTracePoints)
{
    REQUIRE_FAULT_INJECTION();
    ZT_GetCurrentThread();
    const Case cases[] = {
        {"ZT_CreateCounter",
         [] {
             ZTCounterHandle h = ZT_CreateCounter("swept", "counter", "a counter");
             if (!h)
                 return false;
             ZT_IncrementCounter(h);
             // A new counter starts at zero, so a single increment must read back as 1.
             EXPECT_EQ(ZT_GetCounter(h), 1u);
             ZT_DestroyCounter(h);
             return true;
         }},
        {"ZT_CreateTrace",
         [] {
             ZTTraceHandle h = ZT_CreateTrace("swept", "trace", "a trace point");
             if (!h)
                 return false;
             ZT_DestroyTrace(h);
             return true;
         }},
    };
    sweepCases(std::begin(cases), std::end(cases));
}
