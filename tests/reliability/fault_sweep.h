// Allocation-failure sweeps. A sweep runs one operation again and again,
// making its first allocation fail, then its second, and so on, until a run
// makes fewer allocations than the one chosen to fail. Each run checks how
// the failure was reported and releases what the operation made; in an
// AddressSanitizer build the leak checker looks for lost memory after every
// run, so a leak is pinned to the allocation whose failure caused it.
//
// The runtime counts allocations only when built with ZOTA_FAULT_INJECTION
// (the `faults` preset); elsewhere the sweeps skip.
#ifndef ZOTA_TESTS_RELIABILITY_FAULT_SWEEP_H
#define ZOTA_TESTS_RELIABILITY_FAULT_SWEEP_H

#include <gtest/gtest.h>
#include <zota.h>

#include <cstdio>

#if defined(__SANITIZE_ADDRESS__)
#define ZOTA_TEST_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZOTA_TEST_LEAK_CHECK 1
#endif
#endif
#ifdef ZOTA_TEST_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

// Weak, so that the same test source links against a runtime built without
// injection and skips there.
extern "C" ZTInt64 _ZT_FaultInjectAfter(ZTInt64 n) __attribute__((weak));

namespace zt_faults {

inline bool InjectionAvailable() { return _ZT_FaultInjectAfter != nullptr; }

#define REQUIRE_FAULT_INJECTION()                                                     \
    do {                                                                              \
        if (!zt_faults::InjectionAvailable())                                         \
            GTEST_SKIP() << "needs a build with ZOTA_FAULT_INJECTION (preset faults)"; \
    } while (0)

// One attempt of a sweep: once started, the n-th allocation fails.
class Attempt {
public:
    explicit Attempt(ZTInt64 n) : n_(n) {}
    ~Attempt() { Stop(); }
    Attempt(const Attempt &) = delete;
    Attempt &operator=(const Attempt &) = delete;

    // Starts counting allocations; call it right before the call under test.
    void Start()
    {
        _ZT_FaultInjectAfter(n_);
        started_ = true;
    }

    // Stops injecting (allocations after this succeed) and tells whether the
    // chosen allocation was reached, that is, whether one failed.
    bool Stop()
    {
        if (started_ && !stopped_) {
            counted_ = _ZT_FaultInjectAfter(0);
            stopped_ = true;
        }
        return Failed();
    }
    bool Failed() const { return stopped_ && counted_ >= n_; }
    bool Started() const { return started_; }
    ZTInt64 n() const { return n_; }

private:
    ZTInt64 n_;
    ZTInt64 counted_ = 0;
    bool started_ = false;
    bool stopped_ = false;
};

// True when no memory is lost (always true without the leak checker).
inline bool NoLeaks()
{
#ifdef ZOTA_TEST_LEAK_CHECK
    return __lsan_do_recoverable_leak_check() == 0;
#else
    return true;
#endif
}

// Runs body(run) for n = 1, 2, ... with the n-th allocation failing. The
// body prepares, calls run.Start(), makes the calls under test, calls
// run.Stop() as soon as they return, checks the outcome and releases what
// was made. Returns the number of failure points covered (runs in which an
// allocation failed).
template <typename Body>
int Sweep(const char *what, Body body, int limit = 2000)
{
    int points = 0;
    for (ZTInt64 n = 1; n <= limit; n++) {
        bool failed;
        {
            Attempt run(n);
            body(run);
            if (!run.Started()) {
                ADD_FAILURE() << what << ": the body never started injecting";
                return points;
            }
            failed = run.Stop();
        }
        if (::testing::Test::HasFatalFailure())
            return points;
        EXPECT_TRUE(NoLeaks()) << what << ": memory lost when allocation " << n << " failed";
        if (!failed) {
            std::printf("[ sweep    ] %s: %d failure points\n", what, points);
            return points;
        }
        points++;
    }
    ADD_FAILURE() << what << ": more than " << limit << " allocations";
    return points;
}

}  // namespace zt_faults

#endif  // ZOTA_TESTS_RELIABILITY_FAULT_SWEEP_H
