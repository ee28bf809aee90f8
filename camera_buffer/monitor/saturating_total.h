// The monitor's byte total is changed under two different locks, so each
// subtraction checks and updates in one atomic step.
#ifndef CAMERA_BUFFER_MONITOR_SATURATING_TOTAL_H
#define CAMERA_BUFFER_MONITOR_SATURATING_TOTAL_H

#include <atomic>
#include <cstdint>

namespace HalCamera {

// Subtracts size when the total holds at least that much; returns the total afterwards.
inline uint64_t SubtractIfCovered(std::atomic<uint64_t>& total, uint64_t size)
{
    uint64_t current = total.load();
    while (current >= size) {
        if (total.compare_exchange_weak(current, current - size)) {
            return current - size;
        }
    }
    return current;
}

}  // namespace HalCamera

#endif
