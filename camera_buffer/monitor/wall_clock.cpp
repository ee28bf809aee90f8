/*
 * Reads the wall clock and measures ages between readings, clamping both so that a failed read or
 * a clock set back gives 0.
 */
#include "monitor/wall_clock.h"

#include <limits>

#include "log/osa.h"

namespace HalCamera {

time_t WallClockSeconds()
{
    const time_t now = Os::Osa::EpochSeconds();
    return (now < 0) ? 0 : now;
}

uint32_t AgeSeconds(time_t now, time_t since)
{
    // Must precede the unsigned subtraction, where 5 - 8 would wrap and end up as LIMIT.
    if (now <= since) {
        return 0;
    }
    constexpr uint64_t LIMIT = std::numeric_limits<uint32_t>::max();
    uint64_t age = static_cast<uint64_t>(now) - static_cast<uint64_t>(since);
    return static_cast<uint32_t>(age < LIMIT ? age : LIMIT);
}

}  // namespace HalCamera
