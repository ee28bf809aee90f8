// Installs clock hooks into the OS-adaptation layer so a test decides what
// time it is.
#ifndef CAMBUF_TESTS_FAKE_CLOCK_H
#define CAMBUF_TESTS_FAKE_CLOCK_H

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "log/osa.h"

namespace CambufTest {

// Puts its own functions behind the clock_gettime and gettimeofday hooks while an instance lives,
// and removes them when it goes. The hooks are static functions without an object, so the time
// they report sits in static atomics that all instances share. A new instance therefore goes on
// from the time the last one left; only the failure flag is cleared. Instances must not overlap,
// because the first to be destroyed removes the hooks for both.
class FakeClock {
public:
    FakeClock()
    {
        m_hooks.clockGettime = &FakeClock::ClockGettime;
        m_hooks.gettimeofday = &FakeClock::GetTimeOfDay;
        HalCamera::Os::InstallSyscallHooks(&m_hooks);
    }
    ~FakeClock()
    {
        HalCamera::Os::InstallSyscallHooks(nullptr);
        s_monotonicFails = false;
    }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void AdvanceNs(uint64_t ns) { s_monotonicNs += ns; }
    // Any value, also one before the current time.
    void SetMonotonicNs(uint64_t ns) { s_monotonicNs = ns; }
    // While set, every monotonic read fails as clock_gettime does.
    void FailMonotonicReads(bool fail) { s_monotonicFails = fail; }
    void SetWallClock(int64_t seconds, int64_t microseconds)
    {
        s_wallSeconds = seconds;
        s_wallMicros = microseconds;
    }

private:
    // The clock id is ignored, so every clock reads the same time. 1500000000 ns comes out as 1 s
    // and 500000000 ns.
    static int ClockGettime(clockid_t, timespec* ts)
    {
        if (s_monotonicFails.load()) {
            errno = EINVAL;
            return -1;
        }
        uint64_t now = s_monotonicNs.load();
        ts->tv_sec = static_cast<time_t>(now / 1000000000ULL);
        ts->tv_nsec = static_cast<long>(now % 1000000000ULL);
        return 0;
    }
    static int GetTimeOfDay(timeval* tv)
    {
        tv->tv_sec = static_cast<time_t>(s_wallSeconds.load());
        tv->tv_usec = static_cast<suseconds_t>(s_wallMicros.load());
        return 0;
    }

    // Starts at one second, so the first reading is not zero.
    static inline std::atomic<uint64_t> s_monotonicNs{1000000000ULL};
    static inline std::atomic<bool> s_monotonicFails{false};
    static inline std::atomic<int64_t> s_wallSeconds{0};
    static inline std::atomic<int64_t> s_wallMicros{0};
    HalCamera::Os::SyscallHooks m_hooks{};
};

}  // namespace CambufTest

#endif
