// A signal event that cannot be made leaves the signal as the program had
// it; one that can is whole.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <zota.h>

#include "reliability/fault_sweep.h"

namespace {

using zt_faults::Attempt;
using zt_faults::Sweep;

TEST(SignalEventFaults, NewSignalEvent)
{
    REQUIRE_FAULT_INJECTION();
    ZT_GetCurrentThread();
    signal(SIGUSR1, SIG_IGN);
    const ZTInt32 usr1 = SIGUSR1;
    int points = Sweep("ZT_NewSignalEvent", [&](Attempt &run) {
        run.Start();
        ZTFileDesc *ev = ZT_NewSignalEvent(&usr1, 1);
        const bool failed = run.Stop();
        EXPECT_EQ(ev == nullptr, failed);
        if (!ev) {
            EXPECT_EQ(ZT_GetError(), ZT_OUT_OF_MEMORY_ERROR);
        } else {
            pthread_kill(pthread_self(), SIGUSR1);
            EXPECT_EQ(ZT_TakeSignal(ev, ZT_INTERVAL_NO_WAIT), SIGUSR1);
            EXPECT_EQ(ZT_Close(ev), ZT_SUCCESS);
        }
        struct sigaction now = {};
        sigaction(SIGUSR1, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN) << "allocation " << run.n();
    });
    EXPECT_GT(points, 0);
}

}  // namespace
