/*
 * Derives elapsed microseconds from two monotonic clock reads, one at construction and one at each
 * query. A query changes nothing, so one object can be asked repeatedly, always from the same
 * start.
 */
#include "log/stopwatch.h"

#include <ctime>
#include <limits>

#include "log/osa.h"

namespace HalCamera {
namespace {
constexpr uint64_t NS_PER_SECOND = 1000000000;
constexpr uint64_t NS_PER_US = 1000;

std::optional<uint64_t> ReadMonotonicNs()
{
    timespec now{};
    if (Os::Osa::ClockGettime(CLOCK_MONOTONIC, &now) != 0) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(now.tv_sec) * NS_PER_SECOND + static_cast<uint64_t>(now.tv_nsec);
}
}  // namespace

Stopwatch::Stopwatch() : m_startNs(ReadMonotonicNs()) {}

std::optional<uint32_t> Stopwatch::ElapsedUs() const
{
    std::optional<uint64_t> nowNs = ReadMonotonicNs();
    if (!m_startNs.has_value() || !nowNs.has_value()) {
        return std::nullopt;
    }
    if (*nowNs < *m_startNs) {
        return 0;
    }
    uint64_t elapsedUs = (*nowNs - *m_startNs) / NS_PER_US;
    constexpr uint64_t LIMIT = std::numeric_limits<uint32_t>::max();
    // Saturates instead of wrapping: 4294967296 us, about 71.6 minutes, would become 0 in a plain
    // cast.
    return static_cast<uint32_t>(elapsedUs < LIMIT ? elapsedUs : LIMIT);
}

}  // namespace HalCamera
