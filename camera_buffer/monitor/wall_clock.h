// The wall-clock times of the monitor's records and dumps.
#ifndef CAMERA_BUFFER_MONITOR_WALL_CLOCK_H
#define CAMERA_BUFFER_MONITOR_WALL_CLOCK_H

#include <cstdint>
#include <ctime>

namespace HalCamera {

// Seconds since the epoch; 0 when the clock cannot be read.
time_t WallClockSeconds();
// Whole seconds from `since` to `now`, at most UINT32_MAX; 0 when the clock
// was set back in between.
uint32_t AgeSeconds(time_t now, time_t since);

}  // namespace HalCamera

#endif
