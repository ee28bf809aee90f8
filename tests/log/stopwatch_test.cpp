/*
 * Checks how Stopwatch turns two monotonic clock reads into microseconds, with FakeClock supplying
 * both times and failures. Each case sets the start, constructs the stopwatch, sets the end and
 * reads the result.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

#include "fake_clock.h"
#include "log/stopwatch.h"

namespace {

using CambufTest::FakeClock;
using HalCamera::Stopwatch;

constexpr uint64_t NS_PER_US = 1000;
constexpr uint64_t START_NS = 500000000000;  // any point on the monotonic clock

struct StopwatchCase {
    const char* name;
    bool startFails;
    bool endFails;
    uint64_t endNs;
    // nullopt means a clock read failed; 0 is a valid reading.
    std::optional<uint32_t> elapsedUs;
};

TEST(StopwatchTest, ReadsElapsedMicrosecondsOnlyFromTwoGoodClockReads)
{
    constexpr uint32_t MAX_US = std::numeric_limits<uint32_t>::max();
    // Part microseconds are dropped, so 1500 us and 999 ns read as 1500. One microsecond beyond
    // the 32-bit range stays at MAX_US instead of wrapping to 0.
    const StopwatchCase cases[] = {
        {"step", false, false, START_NS + 1500 * NS_PER_US + 999, 1500},
        {"no time", false, false, START_NS, 0},
        {"clock set back", false, false, START_NS - NS_PER_US, 0},
        {"longest", false, false, START_NS + MAX_US * NS_PER_US, MAX_US},
        {"longer than 32 bits hold", false, false, START_NS + (MAX_US + uint64_t{1}) * NS_PER_US, MAX_US},
        {"start not read", true, false, START_NS + NS_PER_US, std::nullopt},
        {"end not read", false, true, START_NS + NS_PER_US, std::nullopt},
    };
    FakeClock clock;
    for (const StopwatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        clock.SetMonotonicNs(START_NS);
        clock.FailMonotonicReads(c.startFails);
        Stopwatch stopwatch;
        // The constructor has already read the start, so this affects the end read alone.
        clock.FailMonotonicReads(c.endFails);
        clock.SetMonotonicNs(c.endNs);
        EXPECT_EQ(stopwatch.ElapsedUs(), c.elapsedUs);
        clock.FailMonotonicReads(false);
    }
}

}  // namespace
